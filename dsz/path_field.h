// Paths in the work log's path field, which the readers take from column 51
// up to the first blank, or between double quotes when the field begins with
// one, and open from the host's current directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dsz {

// At most kLongestPath bytes, no control byte (a CR ends a line, 1Ah the
// file), no "\" (the host turns it into "/") and no double quote (it would
// end the quotes a path with blanks stands between).
bool fits_path_field(std::string_view path);

// The room a file name has in the path field when it lies in the directory
// (as given; empty for the current one): what the directory leaves of the
// field, at most the longest name the file system takes; 0 when the
// directory itself cannot be written there.
std::size_t room_for_name(const std::string& directory);

// A name for a received file that fits `room` bytes, made from the name it
// was sent under: unfit bytes and blanks become "_", the stem is cut (the extension kept
// when there is room), and for attempt N > 0 "-N" stands before the
// extension.
std::string fitting_name(std::string_view name, std::size_t room, int attempt);

// The path as the field shows it: the path itself when it fits; else unfit
// bytes as "_", and a path longer than the field cut at the front to "..."
// and its last bytes, for a line whose file cannot be named in full.
std::string shown_path(std::string_view path);

// The same for a sent file's path as listed, which the send report compares
// by its last component only: a "\" or a tab in it stays.
std::string shown_sent_path(std::string_view path);

// The path as the line holds it: between double quotes when it holds a
// blank or a tab, else as it is.
std::string field_form(const std::string& path);

}  // namespace dsz
