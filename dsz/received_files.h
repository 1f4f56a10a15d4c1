// Received files: lrzsz receives into a fresh directory of its own inside
// the receive directory, so that nothing that arrives writes over a file
// already there and a partial file never lies among the uploads. Each whole
// file then moves into the receive directory under a name that is free and
// that the work log can carry.
#pragma once

#include <optional>
#include <string>

namespace dsz {

struct ReceiveDirectory {
  std::string as_given;  // as the command named it; empty for none
  std::string current_directory;
};

// None, with the reason in `error`, when it cannot be made.
std::optional<std::string> make_staging_directory(const ReceiveDirectory& directory,
                                                  std::string& error);

struct Placement {
  bool placed = false;               // the file lies in the receive directory
  std::string path;                  // where, written as the directory was given
  std::optional<std::string> field;  // its path for the work log; none when it has no form there
  std::string message;               // for standard error; empty when there is nothing to say
};

// Never replaces a file: a name that is taken, or that the work log cannot
// carry, gives way to a fitting name (path_field.h).
Placement place_received_file(const std::string& staged, const ReceiveDirectory& directory);

}  // namespace dsz
