/*
 * Turns the names given to a send into a flat list of files in the order given, putting the lines
 * of a list file in the place of its @ name. A file that cannot be sent stays in the list with its
 * reason, while a list that cannot be read ends the work at once with an error for the whole send.
 */
#include "dsz/send_files.h"

#include "dos/dos_bytes.h"
#include "dos/file_names.h"
#include "posix/files.h"
#include "posix/stream_files.h"

namespace dsz {
namespace {

std::vector<std::string> list_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  // Ends the line gathered so far. For \"a.zip  \\r\\n\\r\\nb.zip\" the calls at CR and LF add
  // \"a.zip\" once, as the empty lines between add nothing.
  const auto finish = [&] {
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    if (!line.empty()) {
      lines.push_back(line);
    }
    line.clear();
  };
  for (const char byte : bytes) {
    if (byte == dos::kEndMarker) {
      break;
    }
    if (byte == '\r' || byte == '\n') {
      finish();
    } else {
      line += byte;
    }
  }
  // Takes a last line that no line end or marker closed off.
  finish();
  return lines;
}

bool can_read(const std::string& name) {
  const posix::OpenedStream opened = posix::open_stream(name, posix::StreamMode::kRead);
  if (opened.system_error != 0) {
    return false;
  }
  posix::close_stream(opened.value);
  return true;
}

SendFile send_file(const std::string& name) {
  SendFile file;
  file.listed = dos::resolve_existing_name(name);
  const posix::FileKind kind = posix::file_kind(file.listed);
  if (kind == posix::FileKind::kMissing) {
    file.error = "no such file";
  } else if (kind != posix::FileKind::kRegular) {
    file.error = "not a file";
  } else if (!can_read(file.listed)) {
    file.error = "cannot be read";
  } else {
    file.size = posix::file_size(file.listed).value;
  }
  return file;
}

}  // namespace

SendList list_send_files(const std::vector<std::string>& names) {
  SendList list;
  for (const std::string& name : names) {
    // A lone \"@\" is treated as a file name.
    if (name.size() < 2 || name[0] != '@') {
      list.files.push_back(send_file(name));
      continue;
    }
    const std::string list_name = dos::resolve_existing_name(name.substr(1));
    const posix::Result<std::string> bytes = posix::read_file_bytes(list_name);
    if (bytes.system_error != 0) {
      list.error = "cannot read the list " + name.substr(1);
      return list;
    }
    for (const std::string& line : list_lines(bytes.value)) {
      // Lines are not expanded again: one that starts with @ is a file name here.
      list.files.push_back(send_file(line));
    }
  }
  return list;
}

}  // namespace dsz
