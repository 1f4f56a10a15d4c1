/*
 * Runs the serial port services against pseudo-terminals, plain files, a FIFO and /dev/null, so no
 * serial hardware is needed. Most terminal tests set modes through a TerminalPair, open its slave
 * again by name and read the modes back through the pair. That works because the settings belong
 * to the terminal and not to one handle.
 */
#include "posix/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/child_runs.h"
#include "testing/test_support.h"

namespace posix {
namespace {

using platform::Descriptor;
using platform::TerminalPair;
using platform::TestDirectory;
using platform::write_whole_file;

std::string terminal_name(const TerminalPair& pair) {
  // Returning a string copies the name out of ttyname's static buffer, which a later call may
  // overwrite.
  return ttyname(pair.slave());
}

TEST(SerialPort, PortNIsTheNthSerialPort) {
  EXPECT_EQ(default_port_device(1), "/dev/ttyS0");
  EXPECT_EQ(default_port_device(4), "/dev/ttyS3");
}

// What a port's device is, told without changing a terminal's settings.
TEST(SerialPort, ACheckTellsWhatTheDeviceIsAndLeavesATerminalAsItWas) {
  TestDirectory directory;
  write_whole_file(directory.path() / "plain", "");
  ASSERT_EQ(mkfifo(directory.name("fifo").c_str(), 0600), 0);
  TerminalPair pair;
  termios cooked = pair.modes();
  cooked.c_lflag |= ICANON | ECHO;
  pair.set_modes(cooked);
  struct Case {
    std::string device;
    PortFinding finding;
    int system_error;
  };
  // A path below a plain file fails with ENOTDIR instead of ENOENT, and both count as missing.
  // /dev/null is a character device, so it passes the file type checks, is opened, and is told
  // apart only by isatty.
  const Case cases[] = {
      {terminal_name(pair), PortFinding::kTerminal, 0},
      {directory.name("missing"), PortFinding::kMissing, ENOENT},
      {directory.name("plain/below"), PortFinding::kMissing, ENOTDIR},
      {directory.name(""), PortFinding::kDirectory, 0},
      {directory.name("plain"), PortFinding::kPlainFile, 0},
      {directory.name("fifo"), PortFinding::kOtherFile, 0},
      {"/dev/null", PortFinding::kNoTerminal, 0},
  };
  for (const Case& c : cases) {
    const PortCheck check = check_port_device(c.device);
    EXPECT_EQ(check.finding, c.finding) << c.device;
    EXPECT_EQ(check.system_error, c.system_error) << c.device;
  }
  // ICANON was switched on above because make_raw would clear it: finding it still set shows that
  // the check did not go through the raw setup.
  EXPECT_NE(pair.modes().c_lflag & ICANON, 0u);
}

TEST(SerialPort, ATerminalIsMadeRawWithTheSpeedAndFlowControlAndPutBack) {
  TerminalPair pair;
  // These modes are the opposite of what the opening must leave: line editing, echo and XON/XOFF
  // on, hardware flow control off. Both the change and the later restoring therefore show up in
  // the flags.
  termios cooked = pair.modes();
  cooked.c_lflag |= ICANON | ECHO;
  cooked.c_iflag |= IXON | ICRNL;
  cooked.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  pair.set_modes(cooked);

  PortOpening opening = open_serial_port(terminal_name(pair), {19200, FlowControl::kHardware});
  ASSERT_NE(opening.port.handle, kInheritStream) << opening.system_error;
  EXPECT_TRUE(opening.port.terminal);
  const termios raw = pair.modes();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(raw.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B19200));

  close_serial_port(opening.port);
  // The reset handle is what makes a second close_serial_port return at once instead of closing a
  // descriptor number that may since belong to something else.
  EXPECT_EQ(opening.port.handle, kInheritStream);
  const termios back = pair.modes();
  EXPECT_NE(back.c_lflag & ICANON, 0u);
  EXPECT_NE(back.c_iflag & IXON, 0u);
  EXPECT_EQ(back.c_cflag & CRTSCTS, 0u);
}

TEST(SerialPort, FlowControlIsTurnedOffOrLeftAsItWas) {
  TerminalPair pair;
  termios modes = pair.modes();
  modes.c_cflag |= CRTSCTS;
  pair.set_modes(modes);
  // CRTSCTS is set once, before the loop. The kUnchanged round leaves it on, so the kNone round
  // also starts with it on and has something to clear.
  for (const auto& [flow, hardware] :
       {std::pair{FlowControl::kUnchanged, true}, std::pair{FlowControl::kNone, false}}) {
    PortOpening opening = open_serial_port(terminal_name(pair), {std::nullopt, flow});
    ASSERT_NE(opening.port.handle, kInheritStream);
    EXPECT_EQ((pair.modes().c_cflag & CRTSCTS) != 0, hardware);
    close_serial_port(opening.port);
  }
}

TEST(SerialPort, WhatCannotBeOpenedOrSetSaysWhy) {
  TerminalPair pair;
  // 12345 is not in the speed table. The lookup fails before tcsetattr is reached, and the result
  // is a fresh PortOpening whose handle is kInheritStream.
  const PortOpening odd_speed = open_serial_port(terminal_name(pair), {12345, FlowControl::kNone});
  EXPECT_EQ(odd_speed.port.handle, kInheritStream);
  EXPECT_TRUE(odd_speed.unsupported_speed);
  EXPECT_FALSE(is_supported_speed(12345));
  EXPECT_TRUE(is_supported_speed(2400));

  const PortOpening missing = open_serial_port("/nonexistent/ttyS0", {});
  EXPECT_EQ(missing.port.handle, kInheritStream);
  EXPECT_EQ(missing.system_error, ENOENT);
}

TEST(SerialPort, AFileThatIsNoTerminalIsUsedAsItIs) {
  TestDirectory directory;
  write_whole_file(directory.path() / "line", "");
  // tcgetattr fails on a plain file, so the opening succeeds before the speed and flow control are
  // looked at; both are ignored here.
  PortOpening opening = open_serial_port(directory.name("line"), {19200, FlowControl::kHardware});
  ASSERT_NE(opening.port.handle, kInheritStream);
  EXPECT_FALSE(opening.port.terminal);
  EXPECT_FALSE(serial_line_lost(opening.port));
  close_serial_port(opening.port);
}

TEST(SerialPort, AHangupIsALostLine) {
  Descriptor master(posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_GE(master.get(), 0);
  ASSERT_EQ(grantpt(master.get()), 0);
  // The slave side cannot be opened until the master has been unlocked, so this comes before the
  // opening by ptsname.
  ASSERT_EQ(unlockpt(master.get()), 0);
  PortOpening opening = open_serial_port(ptsname(master.get()), {});
  ASSERT_NE(opening.port.handle, kInheritStream);
  ASSERT_EQ(write(master.get(), "waiting", 7), 7);
  EXPECT_FALSE(serial_line_lost(opening.port)) << "bytes waiting are no hangup";
  // A pseudo-terminal has no modem lines, so carrier_watched is false and the loss can only be
  // seen through POLLHUP. The test keeps no other master handle, so this reset is the hangup.
  master.reset();  // the other end goes away
  EXPECT_TRUE(serial_line_lost(opening.port));
  close_serial_port(opening.port);
}

}  // namespace
}  // namespace posix
