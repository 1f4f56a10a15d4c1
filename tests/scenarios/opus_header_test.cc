#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scenarios/host.h"

namespace scenarios {
namespace {

// The header as hosts of the Opus family write it: Help and FilesBbs lines
// stand between the eight header lines and the body.
const std::string kOpusHeader =
    lines({"Port 1", "Baud 2400", "Modem 1 e100 3 80 e100", "Time 60", "Log SYSTEM.LOG",
           "Messages MSGS/", "Uploads UPLOAD/", "Downloads FILES/"});

struct HeaderCase {
  const char* name;
  std::string body;
  const char* list;  // the batch list written; null when DSZ must not start
};

TEST(OpusHeader, HelpAndFilesBbsLinesBeforeTheBodyAreSkipped) {
  const HeaderCase cases[] = {
      {"both", lines({"Help HLP/", "FilesBbs FILES/files.bbs", "Send A.TXT", "Send B.ZIP"}),
       "A.TXT\r\nB.ZIP\r\n"},
      {"help alone", lines({"Help HLP/", "Send A.TXT"}), "A.TXT\r\n"},
      {"several of each", lines({"Help HLP/", "Help X", "FilesBbs F", "Send A.TXT"}), "A.TXT\r\n"},
      // Inside the body they are lines like any other.
      {"help after a send", lines({"Send A.TXT", "Help HLP/", "Send B.ZIP"}), nullptr},
      {"an unknown line after them", lines({"Help HLP/", "Areas X", "Send A.TXT"}), nullptr},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.write("QUENTR01.CTL", kOpusHeader + c.body);
    host.write("A.TXT", "a");
    host.write("B.ZIP", "b");
    host.write("standin-work.log", lines({work_log_line('z', "1", "A.TXT -1")}));
    EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
              banner(kQuentrax) + echo_of_tail(kQuentrax));
    EXPECT_EQ(host.has("dsz-record.txt"), c.list != nullptr);
    if (c.list != nullptr) {
      EXPECT_EQ(host.read("@QUENTRA.LST"), c.list);
      EXPECT_EQ(host.read("QUENTR01.LOG"), "Sent A.TXT 1\r\n");
    } else {
      EXPECT_FALSE(host.has("QUENTR01.LOG"));
    }
    EXPECT_EQ(host.order(),
              c.list != nullptr ? "rel1\nrel2\ndsz\ncap1\ncap2\n" : "rel1\nrel2\ncap1\ncap2\n");
  }
}

// A local session has no line: the transfer is skipped with a message, the
// port scripts still run, and the host finds no result log.
TEST(OpusHeader, AKeyboardSessionSkipsTheTransfer) {
  Host host;
  host.write("QUENTR01.CTL",
             lines({"Keyboard", "Time 60", "Log SYSTEM.LOG", "Messages MSGS/", "Uploads UPLOAD/",
                    "Downloads FILES/", "Help HLP/", "FilesBbs FILES/files.bbs", "Send A.TXT"}));
  host.write("A.TXT", "a");
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax) +
                lines({"Local session (Keyboard): there is no line to transfer over."}));
  EXPECT_FALSE(host.has("dsz-record.txt"));
  EXPECT_FALSE(host.has("QUENTR01.LOG"));
  EXPECT_EQ(host.order(), "rel1\nrel2\ncap1\ncap2\n");
  EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n");
  // Nor is anything appended: the session names no system log, and an
  // append to nothing is a line the interpreter cannot run.
  EXPECT_EQ(host.read("stderr.out").find("Syntax error"), std::string::npos)
      << host.read("stderr.out");
}

// Paths run to the end of their lines, however long, blanks and all.
TEST(OpusHeader, PathsAreTakenToTheEndOfTheirLines) {
  // Each past the old cuts (50 and 90 bytes), and short enough for the
  // command lines and paths of every system.
  const std::string directory(60, 'd');
  const std::string file = directory + "/" + std::string(50, 'f') + ".TXT";
  const std::string system_log = std::string(60, 'l') + ".LOG";
  Host host;
  std::filesystem::create_directory(host.main_directory() + directory);
  host.write(file, "contents");
  host.write(system_log, "earlier\r\n");
  const std::string work_log = lines({work_log_line('z', "8", file + " -1")});
  host.write("standin-work.log", work_log);
  host.write("QUENTR01.CTL",
             control_file({"Send " + file, "Send B.ZIP  "}, {.system_log = "Log " + system_log}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  // The trailing blanks stay part of the path: B.ZIP's last three
  // characters are no listed extension.
  EXPECT_EQ(host.read("@QUENTRA.LST"), lines({file, "B.ZIP  "}));
  EXPECT_NE(host.read("dsz-record.txt").find("[sz]\n[-m]\n[@"), std::string::npos);
  EXPECT_EQ(host.read("QUENTR01.LOG"), lines({"Sent " + file + " 1"}));
  EXPECT_EQ(host.read(system_log), "earlier\r\n" + work_log);
}

TEST(OpusHeader, TheReceiveDirectoryIsTakenToTheEndOfItsLine) {
  const std::string directory = std::string(70, 'u') + "/";
  Host host;
  host.write("QUENTR01.CTL", control_file({"Get *.*"}, {.receive = "Uploads " + directory}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  EXPECT_EQ(host.read("dsz-record.txt"),
            arguments_recorded("port 1 handshake on; estimate 0 2400 rz -m " + directory) +
                "DSZWORK.LOG: absent\n");
}

}  // namespace
}  // namespace scenarios
