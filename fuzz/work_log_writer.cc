// The work-log writer: a line dsz writes for any file it can name in the
// path field is read by the host's receive report as that path and count.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bridge/run_state.h"
#include "bridge/write_report.h"
#include "dsz/path_field.h"
#include "dsz/work_log.h"
#include "fuzz/fuzz_support.h"
#include "platform/text.h"
#include "posix/stream_files.h"
#include "profiles/profiles.h"
#include "testing/test_support.h"

namespace {

constexpr char kLetters[] = {'Z', 'R', 'z', 'S', 'E', 'L'};

// Eight columns, read back within the rounding of the exponent form: five
// significant digits up to E9, four from E10.
void check_count_field(long long bytes) {
  const std::string field = dsz::count_field(bytes);
  fuzz::require(field.size() == 8, "a count fills eight columns");
  const double read = platform::number_from_text(field);
  fuzz::require(std::fabs(read - static_cast<double>(bytes)) <= 5e-4 * static_cast<double>(bytes),
                "a count reads back as itself");
  if (bytes <= 99'999'999) {
    fuzz::require(read == static_cast<double>(bytes), "a count of eight digits reads exactly");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kFixed = 1 + 5 * sizeof(std::uint64_t);
  if (size < kFixed) {
    return 0;
  }
  std::uint64_t numbers[5];
  std::memcpy(numbers, data + 1, sizeof numbers);
  dsz::WorkLogEntry entry;
  entry.letter = kLetters[data[0] % sizeof kLetters];
  // Counts up to 2^53, beyond any file a line carries.
  entry.bytes = static_cast<long long>(numbers[0] >> 11);
  entry.bps = static_cast<long long>(numbers[1]);
  entry.cps = static_cast<long long>(numbers[2]);
  entry.errors = static_cast<long long>(numbers[3]);
  entry.block_size = static_cast<long long>(numbers[4]);
  entry.path = fuzz::bytes_of(data + kFixed, size - kFixed);
  check_count_field(entry.bytes);

  const std::string line = dsz::work_log_line(entry);
  fuzz::require(line.front() == entry.letter, "the letter stands in column 1");
  if (!dsz::fits_path_field(entry.path) || entry.path.empty()) {
    return 0;
  }
  const std::string field = dsz::field_form(entry.path);
  fuzz::require(line.substr(dsz::kPathColumn - 1, field.size() + 1) == field + " ",
                "the path (between quotes when it holds a blank) and a blank stand from column 51");

  fuzz::enter_scratch_directory();
  const posix::OpenedStream log = posix::open_stream("DSZWORK.LOG", posix::StreamMode::kCreate);
  fuzz::require(log.system_error == 0 && dsz::append_work_log(log.value, {entry}) == 0,
                "the work log is written");
  posix::close_stream(log.value);
  bridge::RunState state;
  state.transfer_direction = "u";
  state.control_file_name = "RESULT.CTL";  // the result log is RESULT.LOG
  state.control_file_path = state.control_file_name;
  bridge::write_report(state, profiles::kQuentrax);
  const std::string result = platform::read_whole_file("RESULT.LOG");
  if (entry.letter == 'E' || entry.letter == 'L') {
    fuzz::require(result.empty(), "a failed transfer is not reported");
    return 0;
  }
  const std::string count = platform::number_to_text(
      platform::single_from_double(platform::number_from_text(dsz::count_field(entry.bytes))));
  fuzz::require(result == "Got " + entry.path + count + "\r\n",
                "the report reads the path and the count dsz wrote");
  return 0;
}
