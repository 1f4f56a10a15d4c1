// How a pass reads the host's control file: the header's lines and the body
// lines it acts on. Both the pass and the node check go by these.
#pragma once

#include "bridge/run_state.h"

namespace bridge {

// Port, four fixed lines, the system log, the upload directory and one more.
inline constexpr int kHeaderLines = 8;
inline constexpr int kSystemLogLine = 5;
inline constexpr int kUploadLine = 7;

// A first line "Keyboard": a local session, with no line to transfer over.
bool is_local_session(const Text& first_line);
// The port's number, in column 6 of the first line.
Text port_number(const Text& first_line);
// The header's paths run to the end of their lines, blanks and all, but
// for blanks that pad the line past the field's first 50 columns.
Text system_log_path(const Text& line);
Text upload_directory(const Text& line);

// Lines that hosts of the Opus family write after the eight header lines
// (the help directory, the area's file list); nothing of them is used.
bool is_header_extra(const Text& line);

// A send line names a file to send; a receive line ends the body; any
// other body line abandons the transfer.
enum class BodyLine { kSend, kReceive, kOther };
BodyLine body_line_kind(const Text& line);
// The path of a send or receive line.
Text body_path(const Text& line, BodyLine kind);

}  // namespace bridge
