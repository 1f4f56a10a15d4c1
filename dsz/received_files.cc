/*
 * Takes received files from a locked staging directory to a free name in the receive directory. A
 * receive starts with make_staging_directory, lists what arrived with staged_entries, hands each
 * file to place_received_file and ends with remove_staging_directory. The lock is what
 * rescue_stranded_files goes by: a staging directory it can lock has no living owner, and its
 * files move to a folder of their own. Placing and rescuing share move_without_replacing and try
 * numbered names until one is free.
 */
#include "dsz/received_files.h"

#include <cerrno>
#include <cstring>

#include "dsz/path_field.h"
#include "dsz/path_names.h"
#include "dsz/upload_names.h"
#include "dsz/work_log.h"
#include "platform/file_names.h"
#include "posix/files.h"

namespace dsz {
namespace {

// Bounds the search for a free name: the first name and the suffixes -1 to -999.
constexpr int kAttempts = 1000;
constexpr std::string_view kStagingPrefix = ".dsz-receiving-";
constexpr std::string_view kStartingPrefix = ".dsz-starting-";

// kTaken sends the caller on to its next candidate name; kFailed ends the search.
enum class Link { kPlaced, kTaken, kFailed };

struct Move {
  Link link = Link::kPlaced;
  std::string error;  // why it failed (kFailed)
};

// A hard link never replaces its target. A file system without links (FAT)
// gets a rename after a check, which leaves only a narrow race.
Move move_without_replacing(const std::string& from, const std::string& to) {
  const int linked = posix::link_file(from, to);
  if (linked == EEXIST) {
    return {Link::kTaken, {}};
  }
  if (linked == 0) {
    // The file has both names at this point, so its data stays reachable throughout the move.
    posix::remove_file(from);
    return {Link::kPlaced, {}};
  }
  // Any other link error leads here. The check has to come before the rename, because a rename
  // would replace an existing file.
  if (posix::file_kind(to) != posix::FileKind::kMissing) {
    return {Link::kTaken, {}};
  }
  if (const int renamed = posix::rename_file(from, to); renamed != 0) {
    return {Link::kFailed, std::strerror(renamed)};
  }
  return {Link::kPlaced, {}};
}

}  // namespace

StagingMade make_staging_directory(const ReceiveDirectory& directory) {
  const std::string home = joined_path(directory.current_directory, directory.as_given);
  // Made under a name that no rescue looks at, and given its staging name
  // only once it is locked.
  const posix::FreshDirectory fresh =
      posix::make_fresh_directory(joined_path(home, std::string(kStartingPrefix)));
  if (fresh.path.empty()) {
    return {std::nullopt,
            fresh.system_error == EEXIST ? "no free name" : std::strerror(fresh.system_error)};
  }
  // The lock must be held before the rename. A rescue running in between would otherwise find an
  // unlocked staging directory and clear it away.
  const posix::Result<posix::StreamHandle> lock = posix::lock_directory(fresh.path);
  Staging staging;
  staging.lock = lock.value;
  // Whatever follows the starting prefix is carried over: ".dsz-starting-X" becomes
  // ".dsz-receiving-X".
  staging.path = joined_path(home, std::string(kStagingPrefix) +
                                       last_component(fresh.path).substr(kStartingPrefix.size()));
  const int renamed = posix::rename_file(fresh.path, staging.path);
  if (lock.system_error != 0 || renamed != 0) {
    posix::close_stream(staging.lock);
    // The rename is tried even when locking failed, so the directory is removed under whichever
    // name it has by now.
    posix::remove_tree(renamed != 0 ? fresh.path : staging.path);
    return {std::nullopt, renamed != 0 ? std::strerror(renamed) : "it cannot be locked"};
  }
  return {staging, {}};
}

void remove_staging_directory(const Staging& staging) {
  // Removed while still locked, so that no rescue can take hold of a half-removed directory.
  posix::remove_tree(staging.path);
  posix::close_stream(staging.lock);
}

std::vector<std::string> rescue_stranded_files(const ReceiveDirectory& directory) {
  std::vector<std::string> messages;
  const std::string home = joined_path(directory.current_directory, directory.as_given);
  const std::string folder = joined_path(home, std::string(kStrandedFolder));
  for (const std::string& name : posix::directories_named(home, std::string(kStagingPrefix))) {
    // Getting the lock shows that the owner is gone, and it also keeps a second rescue away from
    // the same files.
    const posix::Result<posix::StreamHandle> lock = posix::lock_directory(joined_path(home, name));
    if (lock.system_error != 0) {
      continue;  // its dsz is receiving, or it cannot be opened
    }
    const Staging stranded{joined_path(home, name), lock.value};
    std::vector<std::string> kept;
    std::string error;
    const std::vector<std::string> entries = staged_entries(stranded.path);
    // The folder is made only when there is something to move. make_directory also fails when the
    // folder already exists, so the kind of what is there decides.
    if (!entries.empty() && posix::make_directory(folder) != 0 &&
        posix::file_kind(folder) != posix::FileKind::kDirectory) {
      error = "cannot make " + folder;
    }
    for (const std::string& entry : entries) {
      if (!error.empty()) {
        break;
      }
      const std::string from = joined_path(stranded.path, entry);
      // Subdirectories are flattened: "sub/b.txt" goes in as "b.txt", and files that then share a
      // name are told apart by the suffix.
      const std::string safe = safe_upload_name(last_component(entry));
      posix::make_plain_file(from);
      for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string candidate =
            attempt == 0 ? safe : fitting_name(safe, kLongestName, attempt);
        const Move move = move_without_replacing(from, joined_path(folder, candidate));
        if (move.link == Link::kPlaced) {
          kept.push_back(candidate);
        }
        if (move.link != Link::kTaken) {
          error = move.error;
          break;
        }
      }
    }
    if (!error.empty()) {
      messages.push_back("files left in " + stranded.path +
                         " by a dsz that was stopped outright stay there: " + error);
      // Only the lock is released. The directory stays with its files, and a later rescue can try
      // again.
      posix::close_stream(stranded.lock);
      continue;
    }
    // A staging directory without files is removed with no message.
    if (!kept.empty()) {
      std::string names;
      for (const std::string& file : kept) {
        // Appended, not " " + text, which GCC 12 takes for an overlapping copy.
        names += ' ';
        names += console_form(file);
      }
      messages.push_back(
          std::to_string(kept.size()) +
          " file(s) left by a dsz that was stopped outright moved to " +
          joined_path(joined_path(directory.as_given, std::string(kStrandedFolder)), "") +
          ", not reported as received:" + names);
    }
    remove_staging_directory(stranded);
  }
  return messages;
}

// Tries candidate names in turn and returns at the first that can be taken. On an error the file
// stays in staging and placed is false.
Placement place_received_file(const std::string& staged, const ReceiveDirectory& directory,
                              const std::vector<std::string>& pass_files) {
  const std::string name = last_component(staged);
  const std::string safe = safe_upload_name(name);
  const std::string home = joined_path(directory.current_directory, directory.as_given);
  // Tested with the directory as given, not with home, because that is the form the work log
  // carries.
  const bool fits_log = fits_path_field(joined_path(directory.as_given, name));
  const bool name_fits = fits_log && safe == name;
  const std::size_t room = room_for_name(directory.as_given);
  // A directory the field holds leaves room for any name that arrives in
  // it: its staging directory, inside it, takes more.
  const bool can_rename = room > 0;

  Placement placement;
  // Done before the move, so the file never appears in the receive directory with its old mode.
  if (const int error = posix::make_plain_file(staged); error != 0) {
    placement.error =
        "cannot set the mode of \"" + console_form(name) + "\": " + std::strerror(error);
    return placement;
  }
  std::string reason = !fits_log    ? "its name does not fit the work log"
                       : !name_fits ? "its name holds bytes a command line would act on"
                                    : "";
  // A name that fits is tried as it is, then with suffixes: a.zip, a-1.zip, a-2.zip. One that does
  // not fit goes through fitting_name from the first attempt on.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = safe;
    if (!name_fits && can_rename) {
      candidate = fitting_name(safe, room, attempt);
    } else if (attempt > 0) {
      // An unfit name gets here only when room is 0. The log cannot carry the path anyway, so the
      // file system's limit applies instead.
      candidate = fitting_name(safe, name_fits ? room : kLongestName, attempt);
    }
    // Pass files are checked at every attempt, the marker only on the first, so a name that holds
    // the marker can still be placed with a suffix.
    if (is_pass_file(candidate, pass_files) || (attempt == 0 && holds_pass_marker(candidate))) {
      reason = "the pass itself uses that name";
      continue;
    }
    const std::string target = joined_path(home, candidate);
    // Taken in any case of letters: the host finds files without regard to
    // case.
    const Move move =
        posix::file_kind(platform::resolve_existing_name(target)) != posix::FileKind::kMissing
            ? Move{Link::kTaken, {}}
            : move_without_replacing(staged, target);
    if (move.link == Link::kTaken) {
      // An earlier reason is kept, so a name changed for the work log is not put down to a clash.
      if (reason.empty()) {
        reason = "the name was taken";
      }
      continue;
    }
    if (move.link == Link::kFailed) {
      placement.error =
          "cannot move \"" + console_form(name) + "\" into " + home + ": " + move.error;
      return placement;
    }
    placement.placed = true;
    placement.path = joined_path(directory.as_given, candidate);
    if (fits_path_field(placement.path)) {
      placement.field = placement.path;
    }
    // Comes before the rename notice: a file that goes unreported says so even when its name
    // changed too.
    if (!placement.field) {
      placement.notice = "received \"" + console_form(name) + "\" as " + placement.path +
                         ", a path the work log cannot carry; it is not reported as received";
    } else if (candidate != name) {
      placement.notice =
          "received \"" + console_form(name) + "\" as " + *placement.field + ": " + reason;
    }
    return placement;
  }
  placement.error = "no free name for \"" + console_form(name) + "\" in " + home;
  return placement;
}

std::vector<std::string> staged_entries(const std::string& staging) {
  std::vector<std::string> entries;
  // A walk that ends early gives the files it found; the rest stay unread
  // and go with the staging directory.
  for (const std::string& entry : posix::files_in_tree(staging).value) {
    // The walk gives paths inside the directory; this keeps it so.
    const bool inside = !entry.empty() && entry.front() != '/' &&
                        posix::normal_path(entry) == entry && entry.substr(0, 3) != "../";
    if (inside) {
      entries.push_back(entry);
    }
  }
  return entries;
}

}  // namespace dsz
