// The receive report: any work log is reported or fails with a code; every
// line not marked failed becomes one "Got" line of the result log.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bridge/run_state.h"
#include "bridge/write_report.h"
#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "platform/text_files.h"
#include "profiles/profiles.h"
#include "testing/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Comes before the writes because the file names below are relative to the current directory.
  fuzz::enter_scratch_directory();
  platform::write_whole_file("DSZWORK.LOG", fuzz::bytes_of(data, size));
  // The scratch directory outlasts this call, so the result log is emptied for each input; lines
  // of an earlier input would upset the count below.
  platform::write_whole_file("RESULT.LOG", "");
  bridge::RunState state;
  state.transfer_direction = "u";
  state.control_file_name = "RESULT.CTL";  // the result log is RESULT.LOG
  state.control_file_path = state.control_file_name;
  try {
    bridge::write_report(state, profiles::kQuentrax);
  } catch (const platform::Failure& failure) {
    // The exception may leave write_report's files open, and the next input runs in the same
    // process under the same names.
    platform::close_all_files();
    const auto code = failure.code;
    fuzz::require(code == platform::FailureCode::kOverflow ||
                      code == platform::FailureCode::kTypeMismatch ||
                      code == platform::FailureCode::kIllegalFunctionCall,
                  "a work-log line that cannot be read fails with 5, 6 or 13");
    return 0;
  }
  const std::vector<platform::Text> work_log = fuzz::lines_of("DSZWORK.LOG");
  const std::vector<platform::Text> result = fuzz::lines_of("RESULT.LOG");
  // Only the first byte decides, so an empty line counts as reported: a Z line, an E line and an
  // empty line need two result lines.
  const auto reported = std::count_if(work_log.begin(), work_log.end(), [](const auto& line) {
    return !line.starts_with('E') && !line.starts_with('L');
  });
  fuzz::require(static_cast<std::size_t>(reported) == result.size(),
                "one result line for each work-log line not marked failed");
  // Holds for an empty result too, as when each work-log line is marked failed.
  fuzz::require(std::all_of(result.begin(), result.end(),
                            [](const auto& line) { return line.starts_with("Got "); }),
                "every result line tells of a file got");
  return 0;
}
