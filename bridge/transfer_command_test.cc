#include "bridge/transfer_command.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host_paths.h"
#include "profiles/profiles.h"

namespace bridge {
namespace {

RunState prepared(const char* direction, const char* option, const char* baud,
                  const std::string& receive_directory = "C:\\UPLOAD\\") {
  RunState state;
  state.port_word = "port 1";
  state.baud = baud;
  state.environment_prefix = "@C:\\OPUS\\";
  state.receive_directory = receive_directory;
  state.transfer_direction = direction;
  state.compression_option = option;
  return state;
}

struct Command {
  const VariantProfile* profile;
  const char* direction;
  const char* option;
  const char* baud;
  const char* command;
};

TEST(BuildTransferCommand, JoinsThePiecesPerProfileAndDirection) {
  const Command cases[] = {
      {&profiles::kQuentrax, "d", "-Z", "2400",
       "dsz port 1 handshake on; estimate 0 2400 sz -Z @C:\\OPUS\\@QUENTRA.LST"},
      {&profiles::kQuentrax, "d", "-m", "2400",
       "dsz port 1 handshake on; estimate 0 2400 sz -m @C:\\OPUS\\@QUENTRA.LST"},
      {&profiles::kQuentrax, "u", "-m", "2400",
       "dsz port 1 handshake on; estimate 0 2400 rz -m C:\\UPLOAD\\"},
      {&profiles::kTormavel, "d", "-Z", "2400",
       "dsz port 1 handshake on; estimate 0 2400 sb -g @C:\\OPUS\\@TORMAVE.LST"},
      {&profiles::kTormavel, "u", "-m", "2400",
       "dsz port 1 handshake on; estimate 0 2400 rb -g C:\\UPLOAD\\"},
      // An empty baud leaves two blanks after "estimate 0".
      {&profiles::kQuentrax, "u", "-Z", "",
       "dsz port 1 handshake on; estimate 0  rz -Z C:\\UPLOAD\\"},
      // No direction: nothing to run but the interpreter itself.
      {&profiles::kQuentrax, "", "-m", "2400", ""},
      {&profiles::kTormavel, "D", "-m", "2400", ""},
  };
  for (const Command& c : cases) {
    SCOPED_TRACE(c.command);
    // Each case needs a new state: for a direction other than "d" or "u" the builder leaves
    // transfer_command untouched, and a reused state would still show the previous command.
    RunState state = prepared(c.direction, c.option, c.baud);
    build_transfer_command(state, *c.profile);
    EXPECT_EQ(state.transfer_command, c.command);
  }
}

// A receive directory is one word to DSZ, never an option, whatever it
// holds; blanks around it end the line as they always have.
TEST(BuildTransferCommand, PlacesTheReceiveDirectoryAsOneWord) {
  const std::string dot = "." + platform::host_separator();
  const struct {
    std::string directory;
    std::string words;
  } cases[] = {
      {"-Z", "rz -m " + dot + "-Z"},
      {"-Z/", "rz -m " + dot + "-Z/"},
      {"up load/", "rz -m \"up load/\""},
      {"C:\\UPLOAD\\    ", "rz -m C:\\UPLOAD\\    "},
      {"", "rz -m "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    RunState state = prepared("u", "-m", "2400", c.directory);
    build_transfer_command(state, profiles::kQuentrax);
    EXPECT_EQ(state.transfer_command, "dsz port 1 handshake on; estimate 0 2400 " + c.words);
  }
}

}  // namespace
}  // namespace bridge
