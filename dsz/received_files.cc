#include "dsz/received_files.h"

#include <cerrno>
#include <cstring>

#include "dsz/path_field.h"
#include "dsz/path_names.h"
#include "platform/directory.h"
#include "platform/file_system.h"

namespace dsz {
namespace {

// Below this, a renamed file would keep too little of its name to be found.
constexpr std::size_t kLeastRoom = 8;
constexpr int kAttempts = 1000;

enum class Link { kPlaced, kTaken, kFailed };

// A hard link never replaces its target. A file system without links (FAT)
// gets a rename after a check, which leaves only a narrow race.
Link move_without_replacing(const std::string& from, const std::string& to, std::string& error) {
  const int linked = platform::link_file(from, to);
  if (linked == EEXIST) {
    return Link::kTaken;
  }
  if (linked == 0) {
    platform::remove_file(from);
    return Link::kPlaced;
  }
  if (platform::file_kind(to) != platform::FileKind::kMissing) {
    return Link::kTaken;
  }
  if (const int renamed = platform::rename_file(from, to); renamed != 0) {
    error = std::strerror(renamed);
    return Link::kFailed;
  }
  return Link::kPlaced;
}

}  // namespace

std::optional<std::string> make_staging_directory(const ReceiveDirectory& directory,
                                                  std::string& error) {
  const platform::FreshDirectory staging = platform::make_fresh_directory(
      joined_path(joined_path(directory.current_directory, directory.as_given), ".dsz-receiving-"));
  if (staging.path.empty()) {
    error = staging.system_error == EEXIST ? "no free name" : std::strerror(staging.system_error);
    return std::nullopt;
  }
  return staging.path;
}

Placement place_received_file(const std::string& staged, const ReceiveDirectory& directory) {
  const std::string name = last_component(staged);
  const std::string home = joined_path(directory.current_directory, directory.as_given);
  const bool name_fits =
      path_field_form(joined_path(directory.as_given, name), directory.current_directory)
          .has_value();
  const std::size_t room = room_for_name(directory.as_given, directory.current_directory);
  const bool can_rename = room >= kLeastRoom;

  Placement placement;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = name;
    if (!name_fits && can_rename) {
      candidate = fitting_name(name, room, attempt);
    } else if (attempt > 0) {
      candidate = fitting_name(name, name_fits ? room : name.size() + 8, attempt);
    }
    std::string error;
    const Link link = move_without_replacing(staged, joined_path(home, candidate), error);
    if (link == Link::kTaken) {
      continue;
    }
    if (link == Link::kFailed) {
      placement.message = "cannot move \"" + name + "\" into " + home + ": " + error;
      return placement;
    }
    placement.placed = true;
    placement.path = joined_path(directory.as_given, candidate);
    placement.field = path_field_form(placement.path, directory.current_directory);
    if (!placement.field) {
      placement.message = "received \"" + name + "\" as " + placement.path +
                          ", a path the work log cannot carry; it is not reported as received";
    } else if (candidate != name) {
      placement.message =
          "received \"" + name + "\" as " + *placement.field +
          (name_fits ? ": the name was taken" : ": its name does not fit the work log");
    }
    return placement;
  }
  placement.message = "no free name for \"" + name + "\" in " + home;
  return placement;
}

}  // namespace dsz
