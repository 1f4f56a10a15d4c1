#include "interpreter/command_line.h"

#include <gtest/gtest.h>

namespace interpreter {
namespace {

// One stage as name|arguments|input|output, ">>" before an appended output.
std::string describe(const Stage& stage) {
  const Redirections& r = stage.redirections;
  return stage.name + "|" + stage.arguments + "|" + r.input + "|" + (r.append ? ">>" : "") +
         r.output;
}

std::vector<std::string> describe(const CommandLine& line) {
  if (line.syntax_error) {
    return {"syntax error"};
  }
  std::vector<std::string> stages;
  for (const Stage& stage : line.stages) {
    stages.push_back(describe(stage));
  }
  return stages;
}

struct LineCase {
  const char* line;
  std::vector<std::string> stages;
};

TEST(ParseCommandLine, TheLinesTheProgramsSend) {
  const LineCase cases[] = {
      {"del @QUENTRA.LST", {"del| @QUENTRA.LST||"}},
      {"del dszwork.log", {"del| dszwork.log||"}},
      {"Type dszwork.log >> /some/dir/SYSTEM.LOG", {"Type| dszwork.log ||>>/some/dir/SYSTEM.LOG"}},
      // The DSZ command is one stage: ";" is no command separator.
      {"dsz port 1 handshake on; estimate 0 2400 sz -m @/x/@QUENTRA.LST",
       {"dsz| port 1 handshake on; estimate 0 2400 sz -m @/x/@QUENTRA.LST||"}},
      // With no system log path the append has no file name.
      {"Type dszwork.log >> ", {"syntax error"}},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(describe(parse_command_line(c.line)), c.stages) << c.line;
  }
}

TEST(ParseCommandLine, NamesRedirectionsAndPipes) {
  const LineCase cases[] = {
      {"", {}},
      {" \t ", {}},
      {"@", {}},
      {"  @echo hi", {"echo| hi||"}},
      {"echo@ hi", {"echo@| hi||"}},
      // The name ends at a blank, tab, ";", ",", "=" or the end, not at "/".
      {"echo;hi", {"echo|;hi||"}},
      {"echo,hi", {"echo|,hi||"}},
      {"echo=hi", {"echo|=hi||"}},
      {"echo\thi", {"echo|\thi||"}},
      {"/usr/bin/prog -x", {"/usr/bin/prog| -x||"}},
      {"cls", {"cls|||"}},
      // Redirections anywhere in a stage, blanks allowed after the operator.
      {"echo hi>out.txt", {"echo| hi||out.txt"}},
      {"echo hi >  out.txt there", {"echo| hi  there||out.txt"}},
      {">out.txt echo hi", {"echo| hi||out.txt"}},
      {"sort < in.txt >> out.txt", {"sort|  |in.txt|>>out.txt"}},
      {"sort<in.txt>out.txt", {"sort||in.txt|out.txt"}},
      {"sort>out.txt<in.txt", {"sort||in.txt|out.txt"}},
      {"echo a > first > second", {"echo| a  ||second"}},
      {"echo a >> first > second", {"echo| a  ||second"}},
      {R"(echo a > "my file" b)", {"echo| a  b||my file"}},
      // Pipes.
      {"echo hello | more", {"echo| hello ||", "more|||"}},
      {"a|b|c", {"a|||", "b|||", "c|||"}},
      {"echo x > f.txt | more", {"echo| x  ||f.txt", "more|||"}},
      // Quotes make "|", "<" and ">" ordinary; an unbalanced one runs to the end.
      {R"(echo "a|b" > c)", {R"(echo| "a|b" ||c)"}},
      {R"(prog "a > b | c)", {R"(prog| "a > b | c||)"}},
      // Errors: an operator without a name, an empty stage.
      {"echo hi >", {"syntax error"}},
      {"echo hi > | more", {"syntax error"}},
      {"echo hi >>>x", {"syntax error"}},
      {"sort <", {"syntax error"}},
      {R"(echo > "")", {"syntax error"}},
      {"echo hi |", {"syntax error"}},
      {"| more", {"syntax error"}},
      {"a || b", {"syntax error"}},
      {"> out.txt", {"syntax error"}},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(describe(parse_command_line(c.line)), c.stages) << c.line;
  }
}

TEST(SplitCommandName, SkipsLeadingBlanksAndKeepsTheRest) {
  NameAndRest split = split_command_name(" \tdsz port 1");
  EXPECT_EQ(split.name, "dsz");
  EXPECT_EQ(split.rest, " port 1");
}

}  // namespace
}  // namespace interpreter
