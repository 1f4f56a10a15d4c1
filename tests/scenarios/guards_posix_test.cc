// The guards of the pass where the interpreter fails part way (one that can
// be started once and then is gone), and a run that would never end, as a
// guard that loops makes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/scenarios/host.h"
#include "tests/scenarios/program_run.h"

namespace scenarios {
namespace {

// Without a release script the first deletion is the interpreter's one
// start. The second deletion cannot start it; its own guard takes the pass
// on to the preparation, which writes the batch list afresh, and the
// transfer's failure, with the deletion's pending, is the one reported.
TEST(Guards, TheSecondDeletionsGuardGoesOnToThePreparation) {
  Host host;
  std::filesystem::remove(host.main_directory() + "FOSSIL.REL");
  host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
  host.write("A.TXT", "contents\r\n");
  host.write("@QUENTRA.LST", "STALE.TXT\r\n");
  host.write("DSZWORK.LOG", "stale\r\n");
  const std::string once = host.main_directory() + "once";
  host.write("once", "#!/bin/sh\nrm -f \"$0\"\nexec " + interpreter_program() + " \"$@\"\n");
  std::filesystem::permissions(once, std::filesystem::perms::owner_all);

  EXPECT_EQ(
      host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL", MainDirectory::kUpperCaseName, once),
      banner(kQuentrax) + echo_of_tail(kQuentrax) +
          lines(
              {"", "Illegal function call in line 5000 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_FALSE(host.has("once"));
  EXPECT_EQ(host.read("@QUENTRA.LST"), "A.TXT\r\n");
  EXPECT_EQ(host.read("DSZWORK.LOG"), "stale\r\n");
  EXPECT_FALSE(host.has("dsz-record.txt"));
  EXPECT_EQ(host.order(), "");
}

// A run that loops is stopped at its processor limit and fails the test
// with the program's name, long before the limit on waiting.
TEST(Guards, ARunThatLoopsFailsByName) {
  platform::TestDirectory directory;
  const std::string looping = directory.name("looping");
  platform::write_whole_file(looping, "#!/bin/sh\nwhile :; do :; done\n");
  std::filesystem::permissions(looping, std::filesystem::perms::owner_all);
  ProgramRun run;
  run.program = looping;
  run.directory = directory.path().string();
  run.standard_output = directory.name("out");
  run.standard_error = directory.name("err");
  try {
    run_program(run);
    ADD_FAILURE() << "the run ended";
  } catch (const std::runtime_error& stopped) {
    EXPECT_EQ(
        std::string(stopped.what()),
        looping + " did not end: it used up its 10 s of processor time, so it runs in a loop");
  }
}

// The work log is read under the report's own guard, and only when DSZ
// left a file of that name: one that cannot be read (here a directory,
// which cmd.exe's del would ask about)
// never sends the pass back to the preparation, which would offer the
// caller the batch again.
TEST(Send, AWorkLogThatIsNoFileCreditsNothingAndTheRunGoesOn) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
  host.write("A.TXT", "contents\r\n");
  std::filesystem::create_directory(host.main_directory() + "DSZWORK.LOG");
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  EXPECT_EQ(host.read("dsz-record.txt"),
            arguments_recorded("port 1 handshake on; estimate 0 2400 sz -Z @" +
                               host.main_directory() + "@QUENTRA.LST") +
                "DSZWORK.LOG: present\nlist: A.TXT\\r\\n\n");
  EXPECT_TRUE(host.has("QUENTR01.LOG"));
  EXPECT_EQ(host.read("QUENTR01.LOG"), "");
  EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
}

}  // namespace
}  // namespace scenarios
