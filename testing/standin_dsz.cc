// A stand-in for DSZ in the scenario tests. Started by the interpreter in the
// host directory, it
// - appends what it was given and what it found to dsz-record.txt: its
//   arguments (testing/argument_record.h), whether a DSZWORK.LOG (any letter
//   case) was there, and the bytes of each file named after an "@" argument;
// - appends "dsz" to order.txt, beside the lines the port scripts write;
// - copies standin-work.log, when the test wrote one, to DSZWORK.LOG.
// Standard C++ only, so the same source serves a Windows build.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "testing/argument_record.h"

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

bool work_log_present() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    if (lower_case(entry.path().filename().string()) == "dszwork.log") {
      return true;
    }
  }
  return false;
}

// Line ends shown as \r and \n, so that each finding stays one line.
std::string visible(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  std::string record =
      platform::argument_record(std::span(argv + 1, static_cast<std::size_t>(argc - 1)));
  record += work_log_present() ? "DSZWORK.LOG: present\n" : "DSZWORK.LOG: absent\n";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.size() > 1 && argument[0] == '@') {
      const std::optional<std::string> list = read_file(argument.substr(1));
      record += "list: " + (list ? visible(*list) : std::string("absent")) + '\n';
    }
  }
  std::ofstream("dsz-record.txt", std::ios::binary | std::ios::app) << record;
  std::ofstream("order.txt", std::ios::binary | std::ios::app) << "dsz\n";
  if (const std::optional<std::string> work_log = read_file("standin-work.log")) {
    std::ofstream("DSZWORK.LOG", std::ios::binary | std::ios::trunc) << *work_log;
  }
  return 0;
}
