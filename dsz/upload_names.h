// The names a caller may give an upload. The caller picks every byte of
// them, so before a file is placed its name is made one that the work log,
// the host's result log and a DOS command line carry as plain text, and one
// that the pass does not itself read or run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dsz {

// No byte below 20h, no 7Fh, no blank, none of \ / " % & < > ^ | ; $ ` * ?,
// and no "." or "-" in front (a hidden file, an option).
bool is_safe_upload_name(std::string_view name);

// Each unsafe byte becomes "_"; an empty name is "_".
std::string safe_upload_name(std::string_view name);

// The files a pass reads or runs in its current directory: the release and
// capture scripts, DSZWORK.LOG, the two batch lists, plus `also` (the file
// DSZLOG names). Letters are compared without regard to case, as the
// programs find these files.
bool is_pass_file(std::string_view name, const std::vector<std::string>& also);

// The control file and the result log: their names always hold QUENTR or
// TORMAV, in any case of letters.
bool holds_pass_marker(std::string_view name);

// The text with control bytes written "\x1b", so that a caller's name can
// never drive the console it is shown on.
std::string console_form(std::string_view text);

}  // namespace dsz
