#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process_system.h"
#include "platform/system_file.h"
#include "tests/scenarios/host.h"

namespace scenarios {
namespace {

struct RefusedTransfer {
  const char* name;
  Header header;
  std::string baud;
  std::string echoed;
  std::string body = "Get UPLOAD/*.*";
};

// Returns what the run wrote on standard error.
std::string expect_refused(const RefusedTransfer& c) {
  Host host;
  host.write("QUENTR01.CTL", control_file({c.body}, c.header));
  host.write("A.TXT", "contents\r\n");
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B" + c.baud + " QUENTR01.CTL"),
            banner(kQuentrax) + c.echoed +
                lines({"",
                       "Illegal function call in line 5000 of module QUENTRAX at address "
                       "UUUU:PPPP"}));
  EXPECT_FALSE(host.has("dsz-record.txt"));
  EXPECT_FALSE(host.has("QUENTR01.LOG"));
  EXPECT_EQ(host.order(), "rel1\nrel2\n");
  return host.read("stderr.out");
}

// A transfer command that cannot be run is tried once more from the opening
// of the control file; the second refusal is reported. DSZ never starts and
// the port is not captured again.
TEST(TransferCommand, ACommandThatCannotBeRunIsReportedAfterTheSecondTry) {
  // The command is 50 characters and the baud: over the longest command
  // line by one, or more where that is short.
  const std::string long_baud(std::max<std::size_t>(90, platform::kLongestCommand - 49), '9');
  const RefusedTransfer cases[] = {
      // Over the longest command line. The baud passes column 80 after its
      // label.
      {"over-long",
       {},
       long_baud,
       lines({"-T1 -B" + long_baud + " QUENTR01.CTL", "Tasknumber 1", "Baud ", long_baud,
              "Directory ", "Ctl File QUENTR01.CTL", "Log File QUENTR01.LOG", ""})},
      // Values the interpreter would act on.
      {"pipe in the receive directory",
       {.receive = "Upload  UPLOAD|del *.*"},
       "2400",
       echo_of_tail(kQuentrax, "2400")},
      {"redirection as the port", {.port = "Port <"}, "2400", echo_of_tail(kQuentrax, "2400")},
      {"command separator in the baud", {}, "2400&DEL", echo_of_tail(kQuentrax, "2400&DEL")},
      // A POSIX shell's command separator; cmd.exe ends a name there.
      {"command separator in the receive directory",
       {.receive = "Upload  UPLOAD/;touch X;"},
       "2400",
       echo_of_tail(kQuentrax, "2400")},
      {"tab in the receive directory",
       {.receive = "Upload  UP\tLOAD/"},
       "2400",
       echo_of_tail(kQuentrax, "2400")},
      // A send is checked the same, its port and baud.
      {"redirection as the port of a send",
       {.port = "Port >"},
       "2400",
       echo_of_tail(kQuentrax, "2400"),
       "Send A.TXT"},
      {"command separator in the baud of a send",
       {},
       "2400|DEL",
       echo_of_tail(kQuentrax, "2400|DEL"),
       "Send A.TXT"},
  };
  // What the pass says on standard error of each, before it is tried.
  const std::string port = "The port of the control file's line 1 holds ";
  const std::string baud = "The speed of the command tail (-B) holds ";
  const std::string receive = "The receive directory of the control file's line 7 holds ";
  const std::string acted_on = ", which the interpreter acts on";
  const std::string said[] = {
      "",
      receive + "|" + acted_on,
      port + "<" + acted_on,
      baud + "&" + acted_on,
      receive + ";" + acted_on,
      receive + "a control byte",
      port + ">" + acted_on,
      baud + "|" + acted_on,
  };
  static_assert(std::size(said) == std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string errors = expect_refused(cases[i]);
    const std::string line = "QUENTRAX: " + said[i] + ": the command is not run.\n";
    EXPECT_EQ(errors.find("QUENTRAX: The ") != std::string::npos, !said[i].empty()) << errors;
    if (!said[i].empty()) {
      EXPECT_NE(errors.find(line), std::string::npos) << errors;
    }
  }
}

struct ShellValue {
  const char* name;
  Header header;
  std::string baud;
  std::string recorded;  // DSZ's words, where no shell may be the interpreter
};

// Values a POSIX shell given as the interpreter would act on: refused where
// COMSPEC may name one (POSIX), run where cmd.exe gives them no meaning.
TEST(TransferCommand, ShellBytesAreRefusedOnlyWhereAShellMayRunTheCommand) {
  const std::string words = "port 1 handshake on; estimate 0 ";
  const ShellValue cases[] = {
      {"shell expansion in the baud", {}, "2400$(ID)", words + "2400$(ID) rz -m UPLOAD/"},
      {"shell command substitution as the port",
       {.port = "Port `"},
       "2400",
       "port ` handshake on; estimate 0 2400 rz -m UPLOAD/"},
      {"an administrative share as the receive directory",
       {.receive = "Upload  \\\\SERVER\\C$\\UPLOAD\\"},
       "2400",
       words + "2400 rz -m \\\\SERVER\\C$\\UPLOAD\\"},
  };
  for (const ShellValue& c : cases) {
    SCOPED_TRACE(c.name);
    const RefusedTransfer refused{c.name, c.header, c.baud, echo_of_tail(kQuentrax, c.baud)};
    if (platform::line_feed_ends_lines()) {
      expect_refused(refused);
      continue;
    }
    Host host;
    host.write("QUENTR01.CTL", control_file({refused.body}, c.header));
    EXPECT_EQ(host.run(kQuentrax, "-T1 -B" + c.baud + " QUENTR01.CTL"),
              banner(kQuentrax) + refused.echoed);
    EXPECT_EQ(host.read("dsz-record.txt"),
              arguments_recorded(c.recorded) + "DSZWORK.LOG: absent\n");
  }
}

// A receive directory is one word to DSZ, never an option: "-Z" is a
// directory of that name, not DSZ's option, and a directory with a blank
// goes between quotes where DSZ reads them. A DOS DSZ ends a word at every
// blank: there the pass refuses the directory, and says why.
TEST(TransferCommand, TheReceiveDirectoryReachesDszAsOneWord) {
  const std::string words = "port 1 handshake on; estimate 0 2400 rz -m ";
  {
    Host host;
    host.write("QUENTR01.CTL", control_file({"Get *.*"}, {.receive = "Upload  -Z"}));
    EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
              banner(kQuentrax) + echo_of_tail(kQuentrax));
    EXPECT_EQ(host.read("dsz-record.txt"),
              arguments_recorded(words + host_path(".~-Z")) + "DSZWORK.LOG: absent\n");
  }
  if (!platform::line_feed_ends_lines()) {
    const std::string errors = expect_refused({"a blank in the receive directory",
                                               {.receive = "Upload  up load/  "},
                                               "2400",
                                               echo_of_tail(kQuentrax)});
    // Said once, though the preparation is tried twice.
    const std::string why =
        "QUENTRAX: The receive directory of the control file's line 7 holds a blank, at which "
        "DSZ ends a word: the command is not run.\n";
    EXPECT_NE(errors.find(why), std::string::npos) << errors;
    EXPECT_EQ(errors.find(why, errors.find(why) + 1), std::string::npos) << errors;
    return;
  }
  Host host;
  host.write("QUENTR01.CTL", control_file({"Get *.*"}, {.receive = "Upload  up load/  "}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  EXPECT_EQ(host.read("dsz-record.txt"),
            arguments_recorded(words).insert(arguments_recorded(words).size() - 3, "[up load/]\n") +
                "DSZWORK.LOG: absent\n");
}

// A line 7 padded with blanks to column 90 gives the command it gave when
// the field was cut at column 58: within 124 characters on Windows.
TEST(TransferCommand, BlanksPaddingTheLinePastTheOldFieldAreDropped) {
  const std::string directory = "UPLOAD/" + std::string(40, 'u') + "/";
  Host host;
  host.write("QUENTR01.CTL",
             control_file({"Get *.*"}, {.receive = "Upload  " + directory + std::string(40, ' ')}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  EXPECT_EQ(host.read("dsz-record.txt"),
            arguments_recorded("port 1 handshake on; estimate 0 2400 rz -m " + directory) +
                "DSZWORK.LOG: absent\n");
}

// A system log path the interpreter would act on: everything up to the
// append runs, the append is refused and reported.
TEST(WorkLogAppend, ASystemLogPathWithARedirectionIsRefused) {
  Host host;
  host.write("QUENTR01.CTL",
             control_file({"Get UPLOAD/*.*"}, {.system_log = "Log SYSTEM.LOG>COPY"}));
  host.write("standin-work.log",
             lines({work_log_line('Z', "512", foreign_path("UPLOAD~B.ZIP 0"))}));
  EXPECT_EQ(
      host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
      banner(kQuentrax) + echo_of_tail(kQuentrax, "2400") +
          lines(
              {"", "Illegal function call in line 9900 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.read("QUENTR01.LOG"), lines({"Got " + host_path("UPLOAD~B.ZIP") + " 512"}));
  EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
  EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n");
  EXPECT_FALSE(host.has("COPY"));
}

// A system log path with blanks goes between quotes, which both
// interpreters read after ">>"; a "$" is a byte like any other where no
// POSIX shell may run the append.
TEST(WorkLogAppend, ASystemLogPathIsAppendedToWhateverItHolds) {
  std::vector<std::string> paths = {"my log~SYSTEM.LOG", "-LOG~SYSTEM.LOG"};
  if (!platform::line_feed_ends_lines()) {
    paths.emplace_back("LOGS$~SYSTEM.LOG");
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Host host;
    const std::string log = host_path(path);
    std::filesystem::create_directory(host.main_directory() +
                                      log.substr(0, log.find_first_of("/\\")));
    host.write(log, "earlier\r\n");
    host.write("QUENTR01.CTL", control_file({"Get UPLOAD/*.*"}, {.system_log = "Log " + log}));
    const std::string work_log = lines({work_log_line('Z', "512", foreign_path("UPLOAD~B.ZIP 0"))});
    host.write("standin-work.log", work_log);
    EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
              banner(kQuentrax) + echo_of_tail(kQuentrax));
    EXPECT_EQ(host.read(log), "earlier\r\n" + work_log);
  }
}

}  // namespace
}  // namespace scenarios
