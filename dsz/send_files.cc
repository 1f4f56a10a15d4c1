#include "dsz/send_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file_names.h"

namespace dsz {
namespace {

namespace fs = std::filesystem;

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

SendFile send_file(const std::string& name) {
  SendFile file;
  file.listed = platform::resolve_existing_name(name);
  std::error_code error;
  const fs::file_status status = fs::status(file.listed, error);
  if (error || !fs::exists(status)) {
    file.problem = "no such file";
  } else if (!fs::is_regular_file(status)) {
    file.problem = "not a file";
  } else if (!std::ifstream(file.listed, std::ios::binary)) {
    file.problem = "cannot be read";
  } else {
    file.size = static_cast<long long>(fs::file_size(file.listed, error));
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
    std::ifstream in(list_name, std::ios::binary);
    if (!in) {
      list.error = "cannot read the list " + name.substr(1);
      return list;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const std::string& line : list_lines(bytes)) {
      list.files.push_back(send_file(line));
    }
  }
  return list;
}

}  // namespace dsz
