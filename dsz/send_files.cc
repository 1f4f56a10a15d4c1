#include "dsz/send_files.h"

#include "platform/file_names.h"
#include "platform/file_system.h"
#include "platform/stream_files.h"

namespace dsz {
namespace {

std::vector<std::string> list_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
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
    if (byte == '\x1A') {
      break;
    }
    if (byte == '\r' || byte == '\n') {
      finish();
    } else {
      line += byte;
    }
  }
  finish();
  return lines;
}

bool can_read(const std::string& name) {
  const platform::OpenedStream opened = platform::open_stream(name, platform::StreamMode::kRead);
  if (opened.system_error != 0) {
    return false;
  }
  platform::close_stream(opened.handle);
  return true;
}

SendFile send_file(const std::string& name) {
  SendFile file;
  file.listed = platform::resolve_existing_name(name);
  const platform::FileKind kind = platform::file_kind(file.listed);
  if (kind == platform::FileKind::kMissing) {
    file.problem = "no such file";
  } else if (kind != platform::FileKind::kRegular) {
    file.problem = "not a file";
  } else if (!can_read(file.listed)) {
    file.problem = "cannot be read";
  } else {
    file.size = platform::file_size(file.listed);
  }
  return file;
}

}  // namespace

SendList list_send_files(const std::vector<std::string>& names) {
  SendList list;
  for (const std::string& name : names) {
    if (name.size() < 2 || name[0] != '@') {
      list.files.push_back(send_file(name));
      continue;
    }
    const std::string list_name = platform::resolve_existing_name(name.substr(1));
    const std::optional<std::string> bytes = platform::read_file_bytes(list_name);
    if (!bytes) {
      list.error = "cannot read the list " + name.substr(1);
      return list;
    }
    for (const std::string& line : list_lines(*bytes)) {
      list.files.push_back(send_file(line));
    }
  }
  return list;
}

}  // namespace dsz
