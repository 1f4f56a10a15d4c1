// Paths in the work log's path field, which the readers take from column 51
// up to the first blank within 50 bytes, and open from the host's current
// directory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dsz {

// At most 49 bytes (the blank after it must fall within the field), no blank (the readers stop
// there), no control byte (a CR ends a line, 1Ah the file) and no "\" (the host turns it into "/").
bool fits_path_field(std::string_view path);

// The path as given when it fits; else the shorter of the absolute path and
// the path relative to the current directory that fits; none when no form
// fits.
std::optional<std::string> path_field_form(const std::string& as_given,
                                           const std::string& current_directory);

// The room a file name has in the path field when it lies in the directory:
// the field less the shortest way of writing the directory; 0 when the
// directory itself cannot be written there.
std::size_t room_for_name(const std::string& directory_as_given,
                          const std::string& current_directory);

// A name for a received file that fits `room` bytes, made from the name it
// was sent under: unfit bytes become "_", the stem is cut (the extension kept
// when there is room), and for attempt N > 0 "-N" stands before the
// extension.
std::string fitting_name(std::string_view name, std::size_t room, int attempt);

// For a line whose file cannot be named in full: unfit bytes as "_", and a
// path longer than the field cut at the front to "..." and its last bytes.
std::string shown_path(std::string_view path);

}  // namespace dsz
