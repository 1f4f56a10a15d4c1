// The control file: any file is prepared, abandoned, a local session or
// fails with a code; prepared for a send, the batch list holds the send
// lines' paths, whole, in order.
#include <cstdint>
#include <vector>

#include "bridge/prepare.h"
#include "bridge/run_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "platform/text_files.h"
#include "profiles/profiles.h"
#include "testing/test_support.h"

namespace {

constexpr std::size_t kHeaderLines = 8;

struct Expected {
  bool ready = true;
  platform::Text direction;
  platform::Text batch_list;
};

// What the body lines ask for: the sends in order, up to a receive. The
// help and file-list lines some hosts write after the header come first.
Expected expected_of(const std::vector<platform::Text>& lines) {
  Expected expected;
  std::size_t i = kHeaderLines;
  while (i < lines.size() && (lines[i].starts_with("Help") || lines[i].starts_with("FilesBbs"))) {
    ++i;
  }
  for (; i < lines.size(); ++i) {
    const platform::Text& line = lines[i];
    if (line.starts_with("Send")) {
      expected.direction = "d";
      expected.batch_list += line.substr(std::min<std::size_t>(5, line.size())) + "\r\n";
    } else if (line.starts_with("Get")) {
      expected.direction = "u";
      return expected;
    } else {
      expected.ready = false;
      return expected;
    }
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_directory();
  platform::write_whole_file("CONTROL.CTL", fuzz::bytes_of(data, size));
  const std::vector<platform::Text> lines = fuzz::lines_of("CONTROL.CTL");

  bridge::RunState state;
  state.control_file_name = "CONTROL.CTL";
  state.control_file_path = state.control_file_name;
  const bool local = !lines.empty() && lines.front().starts_with("Keyboard");
  bridge::Preparation preparation{};
  try {
    preparation = bridge::prepare(state, profiles::kQuentrax);
  } catch (const platform::Failure& failure) {
    platform::close_all_files();
    fuzz::require(failure.code == platform::FailureCode::kInputPastEndOfFile &&
                      lines.size() < kHeaderLines && !local,
                  "only a control file short of its header fails, with 62");
    return 0;
  }
  fuzz::require((preparation == bridge::Preparation::kLocalSession) == local,
                "a first line Keyboard, and only that, makes a local session");
  if (local) {
    return 0;
  }
  fuzz::require(lines.size() >= kHeaderLines, "a control file short of its header fails");
  const Expected expected = expected_of(lines);
  fuzz::require((preparation == bridge::Preparation::kReady) == expected.ready,
                "a body line that is neither send nor receive abandons the transfer");
  if (!expected.ready) {
    return 0;
  }
  fuzz::require(state.transfer_direction == expected.direction, "the direction is the last taken");
  fuzz::require(platform::read_whole_file(platform::Text{profiles::kQuentrax.batch_list_name}) ==
                    expected.batch_list,
                "the batch list holds the send paths in order");
  return 0;
}
