// The Ymodem receiver, fed any bytes as the sender's: it ends, keeps no more
// of a file than its header announces, calls a file whole only when it is
// as long as announced, keeps no name that reaches out of the receive
// directory, and puts nothing on the line but its own answers.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsz/ymodem_receive.h"
#include "fuzz/fuzz_support.h"

namespace {

using std::chrono::milliseconds;

bool reaches_out(const std::string& name) {
  if (name.starts_with('/')) {
    return true;
  }
  for (const std::string& part : fuzz::pieces_of(name, '/')) {
    if (part == "..") {
      return true;
    }
  }
  return false;
}

// The input arrives in pieces, cut where a byte of the first part says;
// time passes only while the receiver waits for more.
class FedLink : public dsz::YmodemLink {
 public:
  explicit FedLink(std::string bytes) : bytes_(std::move(bytes)) {}

  dsz::LineRead read(milliseconds wait) override {
    if (at_ == bytes_.size()) {
      clock_ += wait;
      return {{},
              clock_ >= milliseconds{600'000} ? posix::RelayStop::kIdle : posix::RelayStop::kNone};
    }
    const std::size_t piece = 1 + std::size_t{static_cast<unsigned char>(bytes_[at_])} * 7 % 1500;
    dsz::LineRead read;
    read.bytes = bytes_.substr(at_, piece);
    at_ += read.bytes.size();
    return read;
  }

  posix::RelayStop write(std::string_view bytes) override {
    for (const char byte : bytes) {
      fuzz::require(std::string_view("CG\x06\x15\x18\b").find(byte) != std::string_view::npos,
                    "only answers go on the line");
    }
    return posix::RelayStop::kNone;
  }

  dsz::YmodemClock::time_point now() override { return dsz::YmodemClock::time_point{} + clock_; }

  Started start_file(const std::string& name) override {
    fuzz::require(!reaches_out(name), "no name that reaches out is kept");
    written_.emplace_back(name, 0);
    return {name, {}};
  }
  std::string write_file(std::string_view bytes) override {
    fuzz::require(!written_.empty(), "bytes go only to a started file");
    written_.back().second += static_cast<long long>(bytes.size());
    return {};
  }
  void end_file() override {}
  void say(const std::string&) override {}

  // Each file started, in order, with the bytes written to it.
  const std::vector<std::pair<std::string, long long>>& written() const { return written_; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  milliseconds clock_{0};
  std::vector<std::pair<std::string, long long>> written_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  FedLink link(fuzz::bytes_of(data + 1, size - 1));
  const dsz::YmodemBatch batch = dsz::receive_ymodem_batch(link, (data[0] & 1) != 0);
  std::size_t started = 0;
  for (const dsz::YmodemFile& file : batch.files) {
    if (file.length >= 0) {
      fuzz::require(file.bytes <= file.length, "no more is kept than announced");
    }
    if (file.whole && file.length >= 0) {
      fuzz::require(file.bytes == file.length, "a whole file is as long as announced");
    }
    if (!file.kept_as.empty()) {
      fuzz::require(started < link.written().size() &&
                        link.written()[started].first == file.kept_as &&
                        link.written()[started].second == file.bytes,
                    "a file's count is what was written to it");
      ++started;
    }
  }
  return 0;
}
