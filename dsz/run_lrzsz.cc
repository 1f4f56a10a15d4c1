#include "dsz/run_lrzsz.h"

#include <array>
#include <cstring>
#include <string_view>
#include <thread>

#include "dsz/lrzsz_report.h"
#include "platform/failure.h"
#include "platform/stream_files.h"

namespace dsz {
namespace {

// Keeps everything; passes on each finished line unless it is a block
// counter, with the CR or LF that ended it.
class OutputReader {
 public:
  explicit OutputReader(std::string& kept) : kept_(kept) {}

  void read_all(platform::StreamHandle from) {
    std::array<char, 4096> buffer;
    for (;;) {
      const platform::StreamResult got = platform::read_stream(from, buffer);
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

  static void show(const std::string& line) {
    if (!line.empty() && !is_block_counter(line)) {
      platform::write_stream(platform::kStandardError, line);
    }
  }

  std::string& kept_;
  std::string line_;
};

}  // namespace

LrzszRun run_lrzsz(const std::string& program, const std::vector<std::string>& arguments,
                   platform::StreamHandle port, const std::string& directory,
                   std::chrono::seconds limit) {
  LrzszRun run;
  platform::Pipe output;
  try {
    output = platform::make_pipe();
  } catch (const platform::Failure&) {
    run.problem = "no pipe for its messages";
    return run;
  }
  platform::ChildRequest request;
  request.program = program;
  request.arguments = arguments;
  request.standard_input = port;
  request.standard_output = port;
  request.standard_error = output.write_end;
  request.directory = directory;
  const platform::StartedChild child = platform::start_child(request);
  platform::close_stream(output.write_end);
  if (child.outcome != platform::StartOutcome::kStarted) {
    platform::close_stream(output.read_end);
    run.problem = std::strerror(child.system_error);
    return run;
  }
  run.started = true;
  OutputReader reader(run.output);
  std::thread reading([&] { reader.read_all(output.read_end); });
  run.end = platform::wait_child(child.process_id, limit);
  reading.join();
  platform::close_stream(output.read_end);
  return run;
}

}  // namespace dsz
