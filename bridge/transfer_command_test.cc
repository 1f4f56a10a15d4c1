/*
 * Checks the whole text of the transfer command for two profiles, for sending, for receiving and
 * for directions that give no command. Each case fills a run state, has the command built from it
 * and compares the result as one string; nothing is launched.
 */
#include "bridge/transfer_command.h"

#include <gtest/gtest.h>

#include "profiles/profiles.h"

namespace bridge {
namespace {

// Port, prefix and receive directory stay fixed, so commands differ only through the profile,
// direction, option and baud of the case.
RunState prepared(const char* direction, const char* option, const char* baud) {
  RunState state;
  state.port_word = "port 1";
  state.baud = baud;
  state.environment_prefix = "@C:\\OPUS\\";
  state.receive_directory = "C:\\UPLOAD\\";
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

}  // namespace
}  // namespace bridge
