// The host programs' receive report reads every line dsz writes: long
// counts, paths that fill the field, paths made from awkward names, and the
// lines of failed transfers, which it passes over.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "bridge/run_state.h"
#include "bridge/write_report.h"
#include "dsz/path_field.h"
#include "dsz/work_log.h"
#include "posix/files.h"
#include "posix/stream_files.h"
#include "profiles/profiles.h"
#include "testing/test_support.h"

namespace dsz {
namespace {

namespace fs = std::filesystem;

// Only the letter, the count and the path vary between tests. The rates and block size are fixed,
// since the expected "Got" lines show nothing but path and count.
WorkLogEntry entry(char letter, long long bytes, std::string path) {
  WorkLogEntry made;
  made.letter = letter;
  made.bytes = bytes;
  made.bps = 115200;
  made.cps = 11520;
  made.block_size = 1024;
  made.path = std::move(path);
  return made;
}

// Gives each test its own current directory, because the work log, control file and result log are
// all opened by bare relative names.
class ReceiveReport : public ::testing::Test {
 protected:
  ReceiveReport() : previous_(posix::current_directory().value) {
    posix::change_directory(directory_.path().string());
  }
  // The destructor body runs before the members are destroyed, so the process has left the
  // directory by the time directory_ goes.
  ~ReceiveReport() override { posix::change_directory(previous_); }

  // The result log the host gets from these work-log lines.
  std::string result_of(const std::vector<WorkLogEntry>& entries) {
    // Append mode means a second call within one test would add to the first call's lines. The
    // stream is closed before write_report runs, so the lines are in the file by then.
    const posix::OpenedStream log = posix::open_stream("DSZWORK.LOG", posix::StreamMode::kAppend);
    EXPECT_EQ(append_work_log(log.value, entries), 0);
    posix::close_stream(log.value);
    bridge::RunState state;
    state.transfer_direction = "u";
    state.control_file_name = "QUENTR01.CTL";
    state.control_file_path = state.control_file_name;
    bridge::write_report(state, profiles::kQuentrax);
    return platform::read_whole_file("QUENTR01.LOG");
  }

  platform::TestDirectory directory_;
  std::string previous_;
};

TEST_F(ReceiveReport, ReadsLongCountsAndFullPaths) {
  const std::string full(kLongestPath, 'p');
  // 5242880 is expected in full, while longer counts come out rounded in exponent form: 99999999
  // as 1E+08, 123456789 with five digits, 12345678901 with four.
  EXPECT_EQ(result_of({entry('Z', 0, "UPLOAD/empty.bin"), entry('R', 5242880, "UPLOAD/five.bin"),
                       entry('Z', 99999999, "a"), entry('Z', 123456789, "b"),
                       entry('Z', 12345678901, "c"), entry('Z', 1, full)}),
            "Got UPLOAD/empty.bin 0\r\n"
            "Got UPLOAD/five.bin 5242880\r\n"
            "Got a 1E+08\r\n"
            "Got b 1.2346E+08\r\n"
            "Got c 1.235E+10\r\n"
            "Got " +
                full + " 1\r\n");
}

TEST_F(ReceiveReport, ReadsThePathsMadeForAwkwardNames) {
  const fs::path here = fs::current_path();
  fs::create_directory("UPLOAD");
  const std::size_t room = room_for_name("UPLOAD/");
  const std::string blank = "UPLOAD/" + fitting_name("with blank.zip", room, 0);
  const std::string control = "UPLOAD/" + fitting_name("line\rend\x1A.zip", room, 0);
  const std::string slash = "UPLOAD/" + fitting_name("back\\slash.zip", room, 1);
  // The name is four characters over kLongestName. Number 12 adds "-12" before ".zip", seven
  // characters together, so kLongestName - 7 of the x's remain.
  const std::string cut =
      "UPLOAD/" + fitting_name(std::string(kLongestName, 'x') + ".zip", room, 12);
  for (const std::string& path : {blank, control, slash, cut}) {
    ASSERT_TRUE(fits_path_field(path)) << path;
  }
  EXPECT_EQ(result_of({entry('Z', 1, blank), entry('Z', 2, control), entry('Z', 3, slash),
                       entry('Z', 4, cut)}),
            "Got " + blank + " 1\r\nGot " + control + " 2\r\nGot " + slash + " 3\r\nGot " + cut +
                " 4\r\n");
  // The report check above is built from these same variables and would accept other spellings, so
  // the exact names are pinned here. Blank, carriage return, 0x1A and backslash each become one
  // underscore; number 0 adds no suffix, 1 adds "-1".
  EXPECT_EQ(blank, "UPLOAD/with_blank.zip");
  EXPECT_EQ(control, "UPLOAD/line_end_.zip");
  EXPECT_EQ(slash, "UPLOAD/back_slash-1.zip");
  EXPECT_EQ(cut, "UPLOAD/" + std::string(kLongestName - 7, 'x') + "-12.zip");
}

// The lines of files that did not arrive whole, even with the forms kept
// for names that cannot be written in full, leave the report going.
TEST_F(ReceiveReport, PassesOverFailedTransfers) {
  // Both too long for the field and containing a blank.
  const std::string long_path = "/srv/bbs/" + std::string(kLongestPath, 'q') + "/with blank.zip";
  EXPECT_EQ(result_of({entry('E', 100, shown_path(long_path)), entry('Z', 5, "UPLOAD/a.zip"),
                       entry('L', 2000000, shown_path("UPLOAD/cut off.zip")),
                       entry('Z', 6, "UPLOAD/b.zip")}),
            "Got UPLOAD/a.zip 5\r\nGot UPLOAD/b.zip 6\r\n");
}

}  // namespace
}  // namespace dsz
