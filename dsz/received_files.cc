#include "dsz/received_files.h"

#include <random>

#include "dsz/path_field.h"

namespace dsz {
namespace {

namespace fs = std::filesystem;

// Below this, a renamed file would keep too little of its name to be found.
constexpr std::size_t kLeastRoom = 8;
constexpr int kAttempts = 1000;

enum class Link { kPlaced, kTaken, kFailed };

// A hard link never replaces its target. A file system without links (FAT)
// gets a rename after a check, which leaves only a narrow race.
Link move_without_replacing(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code code;
  fs::create_hard_link(from, to, code);
  if (code == std::errc::file_exists) {
    return Link::kTaken;
  }
  if (!code) {
    fs::remove(from, code);
    return Link::kPlaced;
  }
  if (fs::exists(to, code)) {
    return Link::kTaken;
  }
  fs::rename(from, to, code);
  if (code) {
    error = code.message();
    return Link::kFailed;
  }
  return Link::kPlaced;
}

}  // namespace

std::optional<fs::path> make_staging_directory(const ReceiveDirectory& directory,
                                               std::string& error) {
  const fs::path parent = directory.current_directory / directory.as_given;
  std::random_device seed;
  std::mt19937 random(seed());
  std::error_code code;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path staging = parent / (".dsz-receiving-" + std::to_string(random() % 1000000));
    if (fs::create_directory(staging, code)) {
      return staging;
    }
    if (code) {
      break;
    }
  }
  error = code ? code.message() : "no free name";
  return std::nullopt;
}

Placement place_received_file(const fs::path& staged, const ReceiveDirectory& directory) {
  const std::string name = staged.filename().string();
  const fs::path home = directory.current_directory / directory.as_given;
  const bool name_fits =
      path_field_form(directory.as_given / name, directory.current_directory).has_value();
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
    const Link link = move_without_replacing(staged, home / candidate, error);
    if (link == Link::kTaken) {
      continue;
    }
    if (link == Link::kFailed) {
      placement.message = "cannot move \"" + name + "\" into " + home.string() + ": " + error;
      return placement;
    }
    placement.placed = true;
    placement.path = directory.as_given / candidate;
    placement.field = path_field_form(placement.path, directory.current_directory);
    if (!placement.field) {
      placement.message = "received \"" + name + "\" as " + placement.path.string() +
                          ", a path the work log cannot carry; it is not reported as received";
    } else if (candidate != name) {
      placement.message =
          "received \"" + name + "\" as " + *placement.field +
          (name_fits ? ": the name was taken" : ": its name does not fit the work log");
    }
    return placement;
  }
  placement.message = "no free name for \"" + name + "\" in " + home.string();
  return placement;
}

}  // namespace dsz
