#include "dsz/run_lrzsz.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <thread>

#include "dsz/lrzsz_report.h"
#include "dsz/upload_names.h"
#include "posix/stream_files.h"

namespace dsz {
namespace {

// Keeps everything; passes on each finished line unless it is a block
// counter, with the CR or LF that ended it.
class OutputReader {
 public:
  explicit OutputReader(std::string& kept) : kept_(kept) {}

  void read_all(posix::StreamHandle from) {
    std::array<char, 4096> buffer;
    for (;;) {
      const posix::StreamResult got = posix::read_stream(from, buffer);
      if (got.bytes == 0) {
        break;
      }
      take(std::string_view(buffer.data(), got.bytes));
    }
    show(line_);
  }

 private:
  void take(std::string_view bytes) {
    kept_.append(bytes);
    for (const char byte : bytes) {
      line_ += byte;
      if (byte == '\r' || byte == '\n') {
        show(line_);
        line_.clear();
      }
    }
  }

  // The caller's names are in these lines: control bytes are shown
  // escaped, all but the CR and LF that lrzsz ends its lines with.
  static void show(const std::string& line) {
    if (line.empty() || is_block_counter(line)) {
      return;
    }
    std::string shown;
    std::size_t start = 0;
    for (std::size_t end = line.find_first_of("\r\n"); start < line.size();
         end = line.find_first_of("\r\n", start)) {
      end = std::min(end, line.size());
      shown += console_form(std::string_view(line).substr(start, end - start));
      if (end < line.size()) {
        shown += line[end];
      }
      start = end + 1;
    }
    posix::write_stream(posix::kStandardError, shown);
  }

  std::string& kept_;
  std::string line_;
};

}  // namespace

LrzszRun run_lrzsz(const std::string& program, const std::vector<std::string>& arguments,
                   posix::StreamHandle port, const std::string& directory,
                   std::chrono::seconds limit) {
  LrzszRun run;
  const posix::Result<posix::Pipe> made = posix::make_pipe();
  if (made.system_error != 0) {
    run.problem = "no pipe for its messages";
    return run;
  }
  const posix::Pipe output = made.value;
  posix::ChildRequest request;
  request.program = program;
  request.arguments = arguments;
  request.standard_input = port;
  request.standard_output = port;
  request.standard_error = output.write_end;
  request.directory = directory;
  // lrzsz's messages are read back: its translations must stay out.
  request.environment_changes = {"LC_ALL=C", "LANGUAGE"};
  request.own_process_group = true;
  const posix::StartedChild child = posix::start_child(request);
  posix::close_stream(output.write_end);
  if (child.outcome != posix::StartOutcome::kStarted) {
    posix::close_stream(output.read_end);
    run.problem = std::strerror(child.system_error);
    return run;
  }
  run.started = true;
  OutputReader reader(run.output);
  std::thread reading([&] { reader.read_all(output.read_end); });
  run.end = posix::wait_group(child.process_id, limit);
  reading.join();
  posix::close_stream(output.read_end);
  return run;
}

}  // namespace dsz
