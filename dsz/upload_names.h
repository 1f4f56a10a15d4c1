// The names a caller may give an upload. The caller picks every byte of
// them, so before a file is placed its name is made one that the work log,
// the host's result log and a DOS command line carry as plain text, and one
// that the pass does not itself read or run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dsz {

// Text, and text alone: valid UTF-8 in its shortest form, without C0 or C1
// controls (U+0000 to U+001F, U+007F to U+009F) or bidirectional controls
// (U+202A to U+202E, U+2066 to U+2069); no blank, none of
// \ / " % & < > ^ | ; $ ` * ?, and no "." or "-" in front (a hidden file,
// an option). A name in Latin-1 or CP437 is not UTF-8, and is renamed.
bool is_safe_upload_name(std::string_view name);

// Each byte that is not part of such a name becomes "_"; an empty name is
// "_".
std::string safe_upload_name(std::string_view name);

// The files a pass reads or runs in its current directory: the release and
// capture scripts, DSZWORK.LOG, the two batch lists, plus `also` (the file
// DSZLOG names). Letters are compared without regard to case, as the
// programs find these files.
bool is_pass_file(std::string_view name, const std::vector<std::string>& also);

// The control file and the result log: their names always hold QUENTR or
// TORMAV, in any case of letters.
bool holds_pass_marker(std::string_view name);

// The text with each byte that is not printable text (as above, blanks
// allowed) written "\x1b", so that a caller's name can never drive the
// console it is shown on, nor reorder what it shows.
std::string console_form(std::string_view text);

}  // namespace dsz
