// The process services on Windows: the command line handed to the
// interpreter, the tail taken from the line Windows holds, the environment
// as Windows stores it, and the console column a command leaves behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/process.h"
#include "testing/test_support.h"

namespace platform {
namespace {

const std::string kRecorder = RECORD_COMMAND_LINE;

std::optional<std::string> variable(const char* name) {
  char value[4096];
  DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    return std::nullopt;
  }
  return std::string(value, length);
}

void set_variable(const char* name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}

// Each test names its interpreter and sees what reaches standard output,
// which goes to a file of its own; both are put back afterwards.
class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_output_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    output_ = ::CreateFileA(directory_.name("output").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                            &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(output_, INVALID_HANDLE_VALUE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, output_);
    // The console column starts at 0 in the file.
    console_write_line("");
    set_variable("RECORD_COMMAND_LINE_TO", directory_.name("record"));
  }
  void TearDown() override {
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_output_);
    ::CloseHandle(output_);
    set_variable("COMSPEC", saved_comspec_);
    set_variable("RECORD_COMMAND_LINE_TO", std::nullopt);
    set_variable("RECORD_COMMAND_LINE_SAY", std::nullopt);
  }

  std::string output() const {
    std::string bytes = read_whole_file(directory_.path() / "output");
    EXPECT_EQ(bytes.substr(0, 2), "\r\n");
    return bytes.substr(2);
  }
  bool recorded() const { return std::filesystem::exists(directory_.path() / "record"); }
  // The interpreter's command line and the tail it made of it.
  std::string record() const { return read_whole_file(directory_.path() / "record"); }

  TestDirectory directory_;
  std::optional<std::string> saved_comspec_ = variable("COMSPEC");
  HANDLE saved_output_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
};

TEST_F(RunCommandTest, TheTextGoesUnchangedAfterSlashC) {
  set_variable("COMSPEC", kRecorder);
  const std::string longest = "echo " + std::string(119, 'x');
  const struct {
    std::string command;
    std::string line;
    std::string tail;
  } cases[] = {
      {"del dszwork.log", " /C del dszwork.log", "/C DEL DSZWORK.LOG"},
      // No trimming, no quoting, no change of case; the interpreter parses.
      {"  Type  dszwork.log >> \"c:\\a b\\sys.log\" ",
       " /C   Type  dszwork.log >> \"c:\\a b\\sys.log\" ",
       "/C   TYPE  DSZWORK.LOG >> \"C:\\A B\\SYS.LOG\""},
      // Blanks only are a text like any other.
      {"   ", " /C    ", "/C"},
      {longest, " /C " + longest, "/C ECHO " + std::string(119, 'X')},
      // The empty text starts the interpreter with nothing after its name.
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    run_command(c.command);
    EXPECT_EQ(record(), kRecorder + c.line + "\n" + c.tail + "\n");
  }
}

// As Windows itself stores the variable.
TEST_F(RunCommandTest, TheSystemsOwnComSpecNamesTheInterpreter) {
  set_variable("COMSPEC", std::nullopt);
  set_variable("ComSpec", kRecorder);
  run_command("del dszwork.log");
  EXPECT_EQ(record(), kRecorder + " /C del dszwork.log\n/C DEL DSZWORK.LOG\n");
}

TEST_F(RunCommandTest, AnInterpreterPathWithABlankIsQuoted) {
  const std::filesystem::path folder = directory_.path() / "command folder";
  std::filesystem::create_directory(folder);
  const std::string interpreter = (folder / "shell.exe").string();
  std::filesystem::copy_file(kRecorder, interpreter);
  set_variable("COMSPEC", interpreter);
  run_command("echo  one");
  EXPECT_EQ(record(), "\"" + interpreter + "\" /C echo  one\n/C ECHO  ONE\n");
}

TEST_F(RunCommandTest, FailsWithIllegalFunctionCallWhenNothingCanStart) {
  const struct {
    const char* title;
    std::optional<std::string> comspec;
    std::string command;
  } cases[] = {
      {"a text of 125 characters", kRecorder, "echo " + std::string(120, 'x')},
      {"an interpreter that is not there", directory_.name("missing.exe"), "echo x"},
      {"a directory as the interpreter", directory_.path().string(), "echo x"},
      // "\COMMAND.COM" is not on this drive.
      {"no COMSPEC", std::nullopt, "echo x"},
      {"an empty COMSPEC", "", "echo x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    set_variable("COMSPEC", c.comspec);
    EXPECT_EQ(failure_code_of([&] { run_command(c.command); }), 5);
    EXPECT_FALSE(recorded());
  }
  EXPECT_EQ(output(), "");
}

// The command writes to the same file; the fit rule then counts from where
// it stopped.
TEST_F(RunCommandTest, ConsoleGoesOnFromWhereTheCommandStopped) {
  set_variable("COMSPEC", kRecorder);
  const std::string wide(75, 'w');
  set_variable("RECORD_COMMAND_LINE_SAY", wide);
  run_command("say");
  console_write("Directory ");
  set_variable("RECORD_COMMAND_LINE_SAY", "narrow");
  run_command("say");
  console_write("Directory ");
  clear_screen();
  sound_bell();
  EXPECT_EQ(output(), wide + "\r\nDirectory narrowDirectory \a");
  EXPECT_FALSE(console_is_interactive());
}

class EnvironmentWin32Test : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"QUENTRAX", "quentrax", "Quentrax"}) {
      set_variable(name, std::nullopt);
    }
  }
};

// Windows looks names up without regard to case; the programs do not.
TEST_F(EnvironmentWin32Test, TheNameMatchesOnlyInTheCaseItIsStoredIn) {
  const struct {
    const char* stored;
    std::string upper, lower;
  } cases[] = {
      {"quentrax", "", "c:\\host\\ "},
      {"QUENTRAX", "c:\\host\\ ", ""},
      {"Quentrax", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    set_variable(c.stored, "c:\\host\\ ");
    EXPECT_EQ(environment_value("QUENTRAX"), c.upper);
    EXPECT_EQ(environment_value("quentrax"), c.lower);
    set_variable(c.stored, std::nullopt);
  }
}

}  // namespace
}  // namespace platform
