#include "platform/text_files.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>

#include "dos/dos_bytes.h"
#include "dos/file_names.h"
#include "platform/end_actions.h"
#include "platform/failure.h"
#include "platform/system_file.h"

namespace platform {

namespace {

constexpr char kCarriageReturn = '\x0D';
constexpr char kLineFeed = '\x0A';
constexpr char kNul = '\x00';

// Writes reach the system in blocks of this size: where a disk-full failure
// surfaces depends on it.
constexpr std::size_t kWriteBlockSize = 512;
// Appending looks for an end marker among this many bytes at the end.
constexpr std::uint64_t kAppendWindow = 128;

// A file shorter than a block is read into a block of its own length and
// one byte over (so that one read meets its end), but not less than this:
// a pass keeps a few short files open at once, and full blocks for them
// spread the heap over pages to fault in and give back to the system.
constexpr std::size_t kSmallestReadBlock = 4 * 1024;

constexpr FileNumber kFirstNumber = 1;
constexpr FileNumber kLastNumber = 255;

struct TextFile {
  FileMode mode = FileMode::kReading;
  FileIdentity identity;
  SystemFile system;
  // Reading: bytes [next, filled) of the block are still to be taken. Left
  // unfilled until read into, so that a short file touches little of it.
  std::unique_ptr<char[]> block;
  std::size_t block_size = 0;
  std::size_t next = 0;
  std::size_t filled = 0;
  bool ended = false;
  // The last byte taken into a text was an LF, under the rule where an LF
  // does not end a line: a CR now is text too. Kept across the pieces of a
  // long line.
  bool after_line_feed = false;
  // Writing: text accepted but not yet handed to the system.
  std::string held;
};

struct FileTable {
  std::array<std::unique_ptr<TextFile>, kLastNumber + 1> files;
};

FileTable& file_table() {
  static FileTable table;
  return table;
}

bool number_in_range(FileNumber number) {
  return number >= kFirstNumber && number <= kLastNumber;
}

TextFile* open_file(FileNumber number) {
  return number_in_range(number) ? file_table().files[static_cast<std::size_t>(number)].get()
                                 : nullptr;
}

TextFile& require_open(FileNumber number, Where where) {
  TextFile* file = open_file(number);
  if (file == nullptr) {
    raise_failure(FailureCode::kBadFileNameOrNumber, where);
  }
  return *file;
}

bool name_acceptable(const Text& name) {
  bool refused_byte = std::any_of(name.begin(), name.end(), [](char c) {
    return c == '*' || c == '?' || static_cast<unsigned char>(c) < 0x20;
  });
  return !refused_byte && system_accepts_name(name);
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return dos::names_equal_ignoring_case(a.full_path, b.full_path) ||
         (a.node_known && b.node_known && a.device == b.device && a.node == b.node);
}

bool open_elsewhere(const FileIdentity& identity) {
  return std::any_of(file_table().files.begin(), file_table().files.end(),
                     [&](const std::unique_ptr<TextFile>& file) {
                       return file != nullptr && same_file(file->identity, identity);
                     });
}

// End actions take no arguments; a failure raised here is the end's to report.
void close_all_files_at_end() {
  close_all_files();
}

void register_end_action_once() {
  static bool registered = false;
  if (!registered) {
    add_end_action(close_all_files_at_end);
    registered = true;
  }
}

// The first end marker among the last bytes, else the end of the file.
void position_for_appending(TextFile& file, Where where) {
  std::uint64_t length = system_size(file.system, where);
  if (length == 0) {
    return;
  }
  std::uint64_t start = length > kAppendWindow ? length - kAppendWindow : 0;
  system_seek(file.system, start, where);
  std::array<char, kAppendWindow> tail{};
  std::size_t got = 0;
  while (got < tail.size()) {
    std::size_t n = system_read(file.system, tail.data() + got, tail.size() - got, where);
    if (n == 0) {
      break;
    }
    got += n;
  }
  const char* marker = std::find(tail.data(), tail.data() + got, dos::kEndMarker);
  system_seek(file.system,
              marker == tail.data() + got
                  ? length
                  : start + static_cast<std::uint64_t>(marker - tail.data()),
              where);
}

void make_block(TextFile& file, std::size_t size, Where where) {
  try {
    file.block = std::make_unique_for_overwrite<char[]>(size);
  } catch (const std::bad_alloc&) {
    raise_failure(FailureCode::kOutOfMemory, where);
  }
  file.block_size = size;
}

void open_file_as(FileNumber number, const Text& name, FileMode mode, Where where) {
  if (name.empty()) {
    raise_failure(FailureCode::kBadFileNameOrNumber, where);
  }
  if (!name_acceptable(name)) {
    raise_failure(FailureCode::kBadFileName, where);
  }
  if (!number_in_range(number)) {
    raise_failure(FailureCode::kBadFileNameOrNumber, where);
  }
  if (open_file(number) != nullptr) {
    raise_failure(FailureCode::kFileAlreadyOpen, where);
  }
  std::unique_ptr<TextFile> file;
  try {
    file = std::make_unique<TextFile>();
    file->mode = mode;
    file->identity = identify_file(name, mode);
  } catch (const std::bad_alloc&) {
    raise_failure(FailureCode::kOutOfMemory, where);
  }
  if (mode != FileMode::kReading && open_elsewhere(file->identity)) {
    raise_failure(FailureCode::kFileAlreadyOpen, where);
  }
  file->system = system_open(file->identity, mode, where);
  if (mode == FileMode::kReading) {
    const std::uint64_t length = file->system.length_at_open;
    try {
      make_block(*file,
                 length < kReadBlockSize
                     ? std::max(static_cast<std::size_t>(length) + 1, kSmallestReadBlock)
                     : kReadBlockSize,
                 where);
    } catch (const Failure&) {
      system_close(file->system);
      throw;
    }
  }
  if (mode == FileMode::kAppending) {
    try {
      position_for_appending(*file, where);
    } catch (const Failure&) {
      system_close(file->system);
      throw;
    }
  }
  file_table().files[static_cast<std::size_t>(number)] = std::move(file);
  register_end_action_once();
}

// Reads the next block once the last is all taken; false at the physical end.
bool fill(TextFile& file, Where where) {
  if (file.next < file.filled) {
    return true;
  }
  // A file that has grown past its first block goes on in full blocks.
  if (file.filled == file.block_size && file.block_size < kReadBlockSize) {
    make_block(file, kReadBlockSize, where);
  }
  file.filled = system_read(file.system, file.block.get(), file.block_size, where);
  file.next = 0;
  return file.filled > 0;
}

// Sets the ended flag at the physical end or an end marker; it stays set.
bool reached_end(TextFile& file, Where where) {
  if (!file.ended) {
    file.ended = !fill(file, where) || file.block[file.next] == dos::kEndMarker;
  }
  return file.ended;
}

// The bytes that are not text as they stand; all of them lie below 20h,
// which most bytes of a text are tested against alone.
bool is_control(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value <= static_cast<unsigned char>(dos::kEndMarker) &&
         (byte == kCarriageReturn || byte == kLineFeed || byte == dos::kEndMarker || byte == kNul);
}

// After a line-ending CR an LF belongs to the line end. The physical end
// or an end marker met here is final, even if the file grows later.
void finish_line_end(TextFile& file, Where where) {
  if (!fill(file, where)) {
    file.ended = true;
  } else if (file.block[file.next] == kLineFeed) {
    ++file.next;
  } else if (file.block[file.next] == dos::kEndMarker) {
    file.ended = true;
  }
}

// Hands the held text to the system. Disk full closes the file and frees its
// number before the failure is raised; other refusals leave it open with the
// text not taken still held.
void write_held(FileNumber number, TextFile& file, Where where) {
  WriteOutcome outcome = system_write(file.system, file.held.data(), file.held.size());
  file.held.erase(0, outcome.written);
  if (!outcome.failure) {
    return;
  }
  if (*outcome.failure == FailureCode::kDiskFull) {
    system_close(file.system);
    file_table().files[static_cast<std::size_t>(number)].reset();
  }
  raise_failure(*outcome.failure, where);
}

}  // namespace

void open_for_reading(FileNumber number, const Text& name, Where where) {
  open_file_as(number, name, FileMode::kReading, where);
}

void open_for_writing(FileNumber number, const Text& name, Where where) {
  open_file_as(number, name, FileMode::kWriting, where);
}

void open_for_appending(FileNumber number, const Text& name, Where where) {
  open_file_as(number, name, FileMode::kAppending, where);
}

bool at_end(FileNumber number, Where where) {
  TextFile& file = require_open(number, where);
  if (file.mode != FileMode::kReading) {
    raise_failure(FailureCode::kBadFileMode, where);
  }
  return reached_end(file, where);
}

Text read_line(FileNumber number, Where where) {
  TextFile& file = require_open(number, where);
  if (file.mode != FileMode::kReading || reached_end(file, where)) {
    raise_failure(FailureCode::kInputPastEndOfFile, where);
  }
  // A line longer than a text can hold is handed out in pieces of the
  // largest text, so that no byte is lost; its line end belongs to the last
  // piece, whose end it is.
  Text line;
  for (;;) {
    if (!fill(file, where)) {
      file.ended = true;
      break;
    }
    const char* begin = file.block.get() + file.next;
    const char* end = file.block.get() + file.filled;
    const char* control = std::find_if(begin, end, [](char byte) { return is_control(byte); });
    const std::size_t run =
        std::min(static_cast<std::size_t>(control - begin), kMaxTextLength - line.size());
    if (run > 0) {
      line.append(begin, run);
      file.next += run;
      file.after_line_feed = false;
    }
    if (begin + run != control) {
      break;
    }
    if (control == end) {
      continue;
    }
    const char byte = *control;
    if (byte == kNul) {
      ++file.next;
      file.after_line_feed = false;
      continue;
    }
    if (byte == dos::kEndMarker) {
      file.ended = true;
      break;
    }
    // Where an LF does not end a line, a run of LFs and one CR after it
    // belong to the text.
    const bool text = byte == kLineFeed ? !line_feed_ends_lines() : file.after_line_feed;
    if (!text) {
      ++file.next;
      file.after_line_feed = false;
      if (byte == kCarriageReturn) {
        finish_line_end(file, where);
      }
      break;
    }
    if (line.size() == kMaxTextLength) {
      break;
    }
    line += byte;
    ++file.next;
    file.after_line_feed = byte == kLineFeed;
  }
  return line;
}

void write_line(FileNumber number, const Text& text, Where where) {
  TextFile& file = require_open(number, where);
  if (file.mode == FileMode::kReading) {
    raise_failure(FailureCode::kBadFileMode, where);
  }
  file.held += text;
  file.held += dos::kLineEnd;
  if (file.held.size() >= kWriteBlockSize) {
    write_held(number, file, where);
  }
}

void close_file(FileNumber number, Where where) {
  std::unique_ptr<TextFile> file;
  if (number_in_range(number)) {
    file = std::move(file_table().files[static_cast<std::size_t>(number)]);
  }
  if (file == nullptr) {
    return;
  }
  std::optional<FailureCode> failure;
  if (!file->held.empty()) {
    failure = system_write(file->system, file->held.data(), file->held.size()).failure;
  }
  std::optional<FailureCode> closed = system_close(file->system);
  if (!failure) {
    failure = closed;
  }
  if (failure) {
    raise_failure(*failure, where);
  }
}

// Every file is closed even when one fails; the first failure is reported.
void close_all_files(Where where) {
  std::optional<Failure> first;
  for (FileNumber number = kFirstNumber; number <= kLastNumber; ++number) {
    try {
      close_file(number, where);
    } catch (const Failure& failure) {
      if (!first) {
        first = failure;
      }
    }
  }
  if (first) {
    throw *first;
  }
}

}  // namespace platform
