/*
 * Checks the command parser from a line of text to its result, once for lines it accepts and once
 * for lines it refuses. Each line is split at blanks and parsed. An accepted command is turned
 * back into one line of text, so that a single comparison covers its settings, options and names;
 * for a refused one the exact error text is compared.
 */
#include "dsz/command_words.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace dsz {
namespace {

// Stream extraction skips runs of blanks, so no empty word arises and "sz - " gives just "sz" and
// "-". Quotes have no special meaning here.
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

// The command in one line of text, to compare whole.
std::string described(const TransferCommand& command) {
  // The handshake is shown as its enum value, from 0 for unchanged to 5 for slow, so reordering
  // the enum changes the expected texts. A speed that was not given shows as "-", whereas an
  // estimate that was not given shows as 0/0. The transfer pointer must be set, as it is in a
  // parsed command.
  std::string text = "port " + std::to_string(command.port) + " handshake " +
                     std::to_string(static_cast<int>(command.handshake)) + " estimate " +
                     std::to_string(command.estimate_length) + "/" +
                     std::to_string(command.estimate_speed) + " speed " +
                     (command.speed ? std::to_string(*command.speed) : "-") + " " +
                     std::string(command.transfer->word);
  for (const OptionRule* option : command.options) {
    text += " " + std::string(option->option);
  }
  // The brackets tell names from options: "sz a -m" gives "sz [a] [-m]", while -m taken as an
  // option would appear without them.
  for (const std::string& name : command.names) {
    text += " [" + name + "]";
  }
  return text;
}

TEST(CommandWords, TheHostProgramsCommandsAndTheirVariants) {
  struct Case {
    const char* words;
    const char* command;
  };
  // In "speed 19200 ; handshake off port 3 rz" the number is taken first, then the lone ";" is
  // stripped to nothing and skipped, so "handshake" is read as the next setting. Of the three
  // handshakes in a row the last one holds, which gives 5.
  const Case cases[] = {
      // As QUENTRAX and TORMAVEL send them (handshake on is 1).
      {"port 1 handshake on; estimate 0 2400 sz -m @/srv/bbs/@QUENTRA.LST",
       "port 1 handshake 1 estimate 0/2400 speed - sz -m [@/srv/bbs/@QUENTRA.LST]"},
      {"port 2 handshake on; estimate 0 2400 rz -Z UPLOAD/",
       "port 2 handshake 1 estimate 0/2400 speed - rz -Z [UPLOAD/]"},
      {"port 1 handshake on; estimate 0 38400 sb -g @/srv/bbs/@TORMAVE.LST",
       "port 1 handshake 1 estimate 0/38400 speed - sb -g [@/srv/bbs/@TORMAVE.LST]"},
      {"port 1 handshake on; estimate 0 2400 rb -g UPLOAD/",
       "port 1 handshake 1 estimate 0/2400 speed - rb -g [UPLOAD/]"},
      // The host's baud was empty: the estimate has no speed.
      {"port 1 handshake on; estimate 0 sz -m @LIST",
       "port 1 handshake 1 estimate 0/0 speed - sz -m [@LIST]"},
      // Settings in any order, a ";" standing alone, and none at all.
      {"speed 19200 ; handshake off port 3 rz", "port 3 handshake 2 estimate 0/0 speed 19200 rz"},
      {"handshake both; handshake cts; handshake slow sz a b",
       "port 1 handshake 5 estimate 0/0 speed - sz [a] [b]"},
      {"sz a.zip @list b.zip",
       "port 1 handshake 0 estimate 0/0 speed - sz [a.zip] [@list] [b.zip]"},
      {"estimate 123456 9600; rb", "port 1 handshake 0 estimate 123456/9600 speed - rb"},
      // The highest port DSZ takes (256 is refused), and the highest number.
      {"port 255 rz", "port 255 handshake 0 estimate 0/0 speed - rz"},
      {"speed 999999999 estimate 999999999 rz",
       "port 1 handshake 0 estimate 999999999/0 speed 999999999 rz"},
      // Every ";" at the end of a setting word goes.
      {"port 3;; handshake off;;; rz", "port 3 handshake 2 estimate 0/0 speed - rz"},
      // After the first name everything is a name.
      {"sz a -m", "port 1 handshake 0 estimate 0/0 speed - sz [a] [-m]"},
      {"sz - ", "port 1 handshake 0 estimate 0/0 speed - sz [-]"},
  };
  for (const Case& c : cases) {
    const ParsedCommand parsed = parse_command_words(words_of(c.words));
    // The test has to stop here on a refusal, because the next line dereferences the command.
    ASSERT_TRUE(parsed.command) << c.words << ": " << parsed.error;
    EXPECT_EQ(described(*parsed.command), c.command) << c.words;
  }
}

TEST(CommandWords, BadWordsAreRefusedWithTheReason) {
  struct Case {
    const char* words;
    const char* error;
  };
  // Setting and transfer words are matched exactly, so "ON" and "SZ" are refused. In "port
  // handshake on; sz a" the word after "port" is no number, and the parse ends there without
  // looking further. 1000000000 is one above the highest number taken, and "-m2400" fails because
  // an option is looked up as a whole word.
  const Case cases[] = {
      {"", "no transfer named (sz, rz, sb or rb)"},
      {"port 1 handshake on;", "no transfer named (sz, rz, sb or rb)"},
      {"port handshake on; sz a", "port needs a number from 1 to 255"},
      {"port 0 sz a", "port needs a number from 1 to 255"},
      {"port 256 sz a", "port needs a number from 1 to 255"},
      {"port -1 sz a", "port needs a number from 1 to 255"},
      {"port 1x sz a", "port needs a number from 1 to 255"},
      {"handshake maybe sz a", "handshake needs on, off, both, cts or slow"},
      {"handshake", "handshake needs on, off, both, cts or slow"},
      {"handshake ON sz a", "handshake needs on, off, both, cts or slow"},
      {"estimate sz a", "estimate needs a length and may have a speed"},
      {"speed fast sz a", "speed needs a number of bits per second"},
      {"speed 0 sz a", "speed needs a number of bits per second"},
      {"speed -9600 sz a", "speed needs a number of bits per second"},
      {"speed 1234567890 sz a", "speed needs a number of bits per second"},
      {"speed 1000000000 sz a", "speed needs a number of bits per second"},
      {"estimate 1000000000 sz a", "estimate needs a length and may have a speed"},
      {"baud 2400 sz a", "unknown word \"baud\""},
      {"SZ a", "unknown word \"SZ\""},
      {"sz", "sz needs files or an @list to send"},
      {"sb -g", "sb needs files or an @list to send"},
      {"sz -y a", "sz does not take the option -y (it takes -m, -Z)"},
      {"sz -m2400 a", "sz does not take the option -m2400 (it takes -m, -Z)"},
      {"rz -g UPLOAD", "rz does not take the option -g (it takes -m, -Z)"},
      {"sb -k a", "sb does not take the option -k (it takes -g)"},
      {"rb -m UPLOAD", "rb does not take the option -m (it takes -g)"},
      {"rz UPLOAD OTHER", "rz takes one receive directory, not 2 words"},
  };
  for (const Case& c : cases) {
    const ParsedCommand parsed = parse_command_words(words_of(c.words));
    // Nothing is dereferenced in this loop, so a failed expectation lets the remaining cases run.
    EXPECT_FALSE(parsed.command) << c.words;
    EXPECT_EQ(parsed.error, c.error) << c.words;
  }
}

}  // namespace
}  // namespace dsz
