#include "dsz/received_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "dos/file_names.h"
#include "dsz/path_field.h"
#include "dsz/path_names.h"
#include "dsz/upload_names.h"
#include "dsz/work_log.h"
#include "posix/directory_handles.h"
#include "posix/files.h"

namespace dsz {
namespace {

constexpr int kAttempts = 1000;
constexpr std::string_view kStagingPrefix = ".dsz-receiving-";
constexpr std::string_view kStartingPrefix = ".dsz-starting-";
// Starts made again when another dsz took the staging name meanwhile.
constexpr int kStagingAttempts = 100;
// Only dsz's own account may enter a staging directory or the folder.
constexpr unsigned kPrivateDirectory = 0700;

// kTaken sends the caller on to its next candidate name; kFailed ends the search.
enum class Link { kPlaced, kTaken, kFailed };

struct Move {
  Link link = Link::kPlaced;
  std::string error;  // why it failed (kFailed)
};

// The rename that refuses a taken name, or else a hard link, never
// replaces the target. A file system with neither (FAT on an older system)
// gets a rename after a check, which leaves only a narrow race.
Move move_without_replacing(const posix::FileMoves& moves, posix::StreamHandle from_directory,
                            const std::string& from, posix::StreamHandle to_directory,
                            const std::string& to) {
  const int renamed = moves.rename_new(from_directory, from, to_directory, to);
  if (renamed == 0) {
    return {Link::kPlaced, {}};
  }
  if (renamed == EEXIST) {
    return {Link::kTaken, {}};
  }
  const int linked = moves.link(from_directory, from, to_directory, to);
  if (linked == EEXIST) {
    return {Link::kTaken, {}};
  }
  if (linked == 0) {
    posix::remove_at(from_directory, from);
    return {Link::kPlaced, {}};
  }
  if (posix::entry_facts(to_directory, to).kind != posix::EntryKind::kMissing) {
    return {Link::kTaken, {}};
  }
  if (const int renamed_over = moves.rename(from_directory, from, to_directory, to);
      renamed_over != 0) {
    return {Link::kFailed, std::strerror(renamed_over)};
  }
  return {Link::kPlaced, {}};
}

// A directory files are placed in, and what is known of its names for the
// case-blind check. Each spelling of a name is looked for while that costs
// less than reading the directory; once the looks have cost about one
// reading, it is read instead, once, and kept: each name placed is added.
// It is read again when a name it did not hold turns out taken, and when
// the directory's change time has moved on since the reading or the last
// placing (another program made or removed a name). A change made within
// the file system's timestamp granularity of the last placing goes unseen,
// as one made between a look and the move always could; the placing turn
// keeps other dsz's out meanwhile.
struct Destination {
  posix::StreamHandle handle = posix::kInheritStream;
  std::string as_given;  // as the work log writes it; empty for the current directory
  std::string shown;     // as messages name it
  bool indexed = false;
  std::unordered_set<std::string> folded_names;
  long long changed = 0;     // the change time the names were known at
  long long looks_cost = 0;  // of spellings looked for, in bytes of reading
};

// Reads the names; false when the directory cannot be read.
bool read_names(Destination& to) {
  to.changed = posix::handle_facts(to.handle).changed;
  const posix::Result<std::vector<std::string>> names = posix::entry_names(to.handle);
  to.indexed = names.system_error == 0;
  to.folded_names.clear();
  for (const std::string& name : names.value) {
    to.folded_names.insert(dos::name_folded(name));
  }
  return to.indexed;
}

// Taken in any case of letters: the host finds files without regard to
// case.
bool taken_in_any_case(Destination& to, const std::string& name) {
  if (to.indexed && posix::handle_facts(to.handle).changed == to.changed) {
    return to.folded_names.contains(dos::name_folded(name));
  }
  const auto exists = [&](const std::string& spelling) {
    return posix::entry_facts(to.handle, spelling).kind != posix::EntryKind::kMissing;
  };
  const long long size = posix::handle_facts(to.handle).size;
  if (!to.indexed && dos::few_spellings(name, size - to.looks_cost)) {
    to.looks_cost +=
        static_cast<long long>(1ULL << dos::letter_positions(name).size()) * dos::kLookBytes;
    return exists(name) || dos::first_spelling(name, exists).has_value();
  }
  if (read_names(to)) {
    return to.folded_names.contains(dos::name_folded(name));
  }
  return exists(name) || dos::first_spelling(name, exists).has_value();
}

// What is known of the names after the move's outcome for one of them.
void moved(Destination& to, const std::string& name, Link link) {
  if (!to.indexed) {
    return;
  }
  if (link == Link::kPlaced) {
    to.folded_names.insert(dos::name_folded(name));
    to.changed = posix::handle_facts(to.handle).changed;
  } else if (link == Link::kTaken) {
    to.indexed = false;
  }
}

// The path the work log shows for a file of that safe name there.
std::string shown_in(const std::string& as_given, const std::string& safe) {
  return shown_path(joined_path(as_given, safe));
}

// The one way a file comes to lie among the uploads or in the folder: under
// a name that is safe, free in every case of letters and none the pass uses.
Placement place_file(posix::StreamHandle from_directory, const std::string& from, Destination& to,
                     const std::vector<std::string>& pass_files, const posix::FileMoves& moves) {
  const std::string name = last_component(from);
  const std::string safe = safe_upload_name(name);
  const bool fits_log = fits_path_field(joined_path(to.as_given, name));
  const bool name_fits = fits_log && safe == name;
  const std::size_t room = room_for_name(to.as_given);
  // A directory the field holds leaves room for any name that arrives in
  // it: its staging directory, inside it, takes more.
  const bool can_rename = room > 0;

  Placement placement;
  placement.shown = shown_in(to.as_given, safe);
  if (const int error = posix::make_plain_file_at(from_directory, from); error != 0) {
    placement.error =
        "cannot set the mode of \"" + console_form(name) + "\": " + std::strerror(error);
    return placement;
  }
  std::string reason = !fits_log    ? "its name does not fit the work log"
                       : !name_fits ? "its name holds bytes a command line would act on"
                                    : "";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = safe;
    if (!name_fits && can_rename) {
      candidate = fitting_name(safe, room, attempt);
    } else if (attempt > 0) {
      candidate = fitting_name(safe, name_fits ? room : kLongestName, attempt);
    }
    // The folder's name is kept for dsz: an upload of that name would
    // leave later rescues nowhere to go.
    if (is_pass_file(candidate, pass_files) ||
        dos::names_equal_ignoring_case(candidate, kStrandedFolder) ||
        (attempt == 0 && holds_pass_marker(candidate))) {
      reason = "the pass itself uses that name";
      continue;
    }
    Move move{Link::kTaken, {}};
    if (!taken_in_any_case(to, candidate)) {
      move = move_without_replacing(moves, from_directory, from, to.handle, candidate);
      moved(to, candidate, move.link);
    }
    if (move.link == Link::kTaken) {
      if (reason.empty()) {
        reason = "the name was taken";
      }
      continue;
    }
    if (move.link == Link::kFailed) {
      placement.error =
          "cannot move \"" + console_form(name) + "\" into " + to.shown + ": " + move.error;
      return placement;
    }
    placement.placed = true;
    placement.path = joined_path(to.as_given, candidate);
    placement.shown = shown_path(placement.path);
    if (fits_path_field(placement.path)) {
      placement.field = placement.path;
    }
    if (!placement.field) {
      placement.notice = "received \"" + console_form(name) + "\" as " + placement.path +
                         ", a path the work log cannot carry; it is not reported as received";
    } else if (candidate != name) {
      placement.notice =
          "received \"" + console_form(name) + "\" as " + *placement.field + ": " + reason;
    }
    return placement;
  }
  placement.error = "no free name for \"" + console_form(name) + "\" in " + to.shown;
  return placement;
}

// A directory dsz made for itself: its own, private, and the one the name
// stood for when it was opened.
bool is_own_directory(posix::StreamHandle handle, const posix::EntryFacts& named) {
  const posix::EntryFacts facts = posix::handle_facts(handle);
  return facts.kind == posix::EntryKind::kDirectory && facts.ours &&
         facts.permissions == kPrivateDirectory && facts.device == named.device &&
         facts.inode == named.inode;
}

// Opens what the name holds when it is such a directory; none otherwise.
std::optional<posix::StreamHandle> open_own_directory(posix::StreamHandle parent,
                                                      const std::string& name) {
  const posix::EntryFacts named = posix::entry_facts(parent, name);
  if (named.kind != posix::EntryKind::kDirectory || !named.ours) {
    return std::nullopt;
  }
  const posix::Result<posix::StreamHandle> opened = posix::open_directory_at(parent, name);
  if (opened.system_error != 0) {
    return std::nullopt;
  }
  if (!is_own_directory(opened.value, named)) {
    posix::close_stream(opened.value);
    return std::nullopt;
  }
  return opened.value;
}

// The name still stands for the directory held.
bool still_names(posix::StreamHandle parent, const std::string& name, posix::StreamHandle held) {
  const posix::EntryFacts named = posix::entry_facts(parent, name);
  const posix::EntryFacts facts = posix::handle_facts(held);
  return named.kind == posix::EntryKind::kDirectory && named.device == facts.device &&
         named.inode == facts.inode;
}

// Removes the name only while it still stands for the directory held.
void remove_held_directory(posix::StreamHandle parent, const std::string& name,
                           posix::StreamHandle held) {
  if (still_names(parent, name, held)) {
    posix::remove_directory_at(parent, name);
  }
}

// One rescue: the staging directories of dsz's that were stopped outright,
// walked through handles, and what of them dsz made moved into the folder.
class Rescue {
 public:
  Rescue(const ReceiveDirectory& directory, posix::StreamHandle home)
      : directory_(directory), home_(home) {
    folder_.as_given =
        joined_path(joined_path(directory.as_given, std::string(kStrandedFolder)), "");
    folder_.shown = folder_.as_given.empty() ? std::string(kStrandedFolder) : folder_.as_given;
  }
  ~Rescue() { posix::close_stream(folder_.handle); }
  Rescue(const Rescue&) = delete;
  Rescue& operator=(const Rescue&) = delete;

  void staging_directory(const std::string& name, const StagingHook& before_moving) {
    const std::optional<posix::StreamHandle> held = open_own_directory(home_, name);
    if (!held) {
      left_.push_back(name);
      return;
    }
    if (posix::try_lock(*held) != 0) {
      posix::close_stream(*held);
      return;  // its dsz is receiving
    }
    if (before_moving) {
      before_moving(joined_path(home_path(), name));
    }
    kept_.clear();
    error_.clear();
    const bool emptied = move_files(*held, name + "/");
    if (!error_.empty()) {
      messages_.push_back("files left in " + joined_path(directory_.as_given, name) +
                          " by a dsz that was stopped outright stay there: " + error_);
    } else if (!kept_.empty()) {
      std::string names;
      for (const std::string& file : kept_) {
        // Appended, not " " + text, which GCC 12 takes for an overlapping copy.
        names += ' ';
        names += console_form(file);
      }
      messages_.push_back(std::to_string(kept_.size()) +
                          " file(s) left by a dsz that was stopped outright moved to " +
                          folder_.shown + ", not reported as received:" + names);
    }
    if (emptied) {
      remove_held_directory(home_, name, *held);
    }
    posix::close_stream(*held);
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> all = messages_;
    if (!left_.empty()) {
      std::string names;
      for (const std::string& name : left_) {
        names += ' ';
        names += console_form(name);
      }
      all.push_back("left alone in " + joined_path(directory_.as_given, "") +
                    ", as no dsz of this account made them:" + names);
    }
    return all;
  }

 private:
  std::string home_path() const {
    return joined_path(directory_.current_directory, directory_.as_given);
  }

  // Moves the regular files of this account out of the directory and its
  // own subdirectories; true when nothing is left in it.
  bool move_files(posix::StreamHandle directory, const std::string& shown) {
    bool emptied = true;
    for (const std::string& name : posix::entry_names(directory).value) {
      if (!error_.empty()) {
        return false;
      }
      const posix::EntryFacts facts = posix::entry_facts(directory, name);
      if (facts.kind == posix::EntryKind::kRegular && facts.ours) {
        if (!open_folder()) {
          return false;
        }
        const Placement placement = place_file(directory, name, folder_, {}, {});
        if (!placement.placed) {
          error_ = placement.error;
          return false;
        }
        kept_.push_back(last_component(placement.path));
      } else if (facts.kind == posix::EntryKind::kDirectory && facts.ours) {
        const posix::Result<posix::StreamHandle> sub = posix::open_directory_at(directory, name);
        const posix::EntryFacts opened = posix::handle_facts(sub.value);
        const bool same = sub.system_error == 0 && opened.ours && opened.inode == facts.inode &&
                          opened.device == facts.device;
        const bool sub_emptied = same && move_files(sub.value, shown + name + "/");
        if (sub_emptied) {
          remove_held_directory(directory, name, sub.value);
        } else if (!same) {
          left_.push_back(shown + name);
        }
        posix::close_stream(sub.value);
        emptied = emptied && sub_emptied;
      } else {
        left_.push_back(shown + name);
        emptied = false;
      }
    }
    return emptied && error_.empty();
  }

  // Made by dsz, or refused: a link there could lead the files anywhere,
  // another account's folder to that account.
  bool open_folder() {
    if (folder_.handle != posix::kInheritStream) {
      return true;
    }
    const std::string name(kStrandedFolder);
    const int made = posix::make_directory_at(home_, name, kPrivateDirectory);
    if (made != 0 && made != EEXIST) {
      error_ = "cannot make " + folder_.shown + ": " + std::strerror(made);
      return false;
    }
    const posix::EntryFacts named = posix::entry_facts(home_, name);
    const posix::Result<posix::StreamHandle> opened =
        named.kind == posix::EntryKind::kDirectory && named.ours
            ? posix::open_directory_at(home_, name)
            : posix::Result<posix::StreamHandle>{posix::kInheritStream, ELOOP};
    const posix::EntryFacts facts = posix::handle_facts(opened.value);
    if (opened.system_error != 0 || !facts.ours || facts.inode != named.inode ||
        facts.device != named.device) {
      posix::close_stream(opened.value);
      error_ = folder_.shown + " is not a folder of this account's dsz (a link, or another's)";
      return false;
    }
    folder_.handle = opened.value;
    return true;
  }

  const ReceiveDirectory& directory_;
  posix::StreamHandle home_;
  Destination folder_;
  std::vector<std::string> messages_;
  std::vector<std::string> left_;  // within the receive directory
  std::vector<std::string> kept_;  // the names in the folder of one staging directory
  std::string error_;              // why one staging directory's files stay
};

// Nothing when the staging name was taken meanwhile (by another dsz that
// drew the same number), so that the start is made again under a new one.
std::optional<StagingMade> start_staging_directory(const ReceiveDirectory& directory) {
  const std::string home = joined_path(directory.current_directory, directory.as_given);
  // Made under a name that no rescue looks at, and given its staging name
  // only once it is locked.
  const posix::FreshDirectory fresh =
      posix::make_fresh_directory(joined_path(home, std::string(kStartingPrefix)));
  if (fresh.value.empty()) {
    return StagingMade{std::nullopt, fresh.system_error == EEXIST
                                         ? "no free name"
                                         : std::strerror(fresh.system_error)};
  }
  const posix::Result<posix::StreamHandle> opened = posix::open_directory(home);
  const std::string starting = last_component(fresh.value);
  Staging staging;
  staging.home = home;
  staging.name = std::string(kStagingPrefix) + starting.substr(kStartingPrefix.size());
  const std::optional<posix::StreamHandle> held =
      opened.system_error == 0 ? open_own_directory(opened.value, starting) : std::nullopt;
  staging.lock = held.value_or(posix::kInheritStream);
  std::string error;
  bool name_taken = false;
  if (!held) {
    error = "it was changed before it could be used";
  } else if (posix::try_lock(*held) != 0) {
    error = "it cannot be locked";
  } else if (const int renamed =
                 posix::rename_at_new_name(opened.value, starting, opened.value, staging.name);
             renamed != 0) {
    error = std::strerror(renamed);
    name_taken = renamed == EEXIST || renamed == ENOTEMPTY;
  } else if (!still_names(opened.value, staging.name, *held)) {
    error = "it was changed before it could be used";
  }
  if (!error.empty()) {
    if (held) {
      posix::empty_directory(*held);
      remove_held_directory(opened.value, starting, *held);
      remove_held_directory(opened.value, staging.name, *held);
    }
    posix::close_stream(staging.lock);
    posix::close_stream(opened.value);
    if (name_taken) {
      return std::nullopt;
    }
    return StagingMade{std::nullopt, error};
  }
  posix::close_stream(opened.value);
  staging.path = posix::held_directory_path(staging.lock);
  if (staging.path.empty()) {
    staging.path = joined_path(home, staging.name);
  }
  return StagingMade{staging, {}};
}

}  // namespace

StagingMade make_staging_directory(const ReceiveDirectory& directory) {
  for (int attempt = 1;; ++attempt) {
    if (std::optional<StagingMade> made = start_staging_directory(directory)) {
      return *made;
    }
    if (attempt == kStagingAttempts) {
      return {std::nullopt, "no free name"};
    }
  }
}

void remove_staging_directory(const Staging& staging) {
  posix::empty_directory(staging.lock);
  const posix::Result<posix::StreamHandle> home = posix::open_directory(staging.home);
  if (home.system_error == 0) {
    remove_held_directory(home.value, staging.name, staging.lock);
  }
  posix::close_stream(home.value);
  posix::close_stream(staging.lock);
}

std::vector<std::string> rescue_stranded_files(const ReceiveDirectory& directory,
                                               const StagingHook& before_moving) {
  const posix::Result<posix::StreamHandle> home =
      posix::open_directory(joined_path(directory.current_directory, directory.as_given));
  if (home.system_error != 0) {
    return {};  // the receive that follows says why
  }
  std::vector<std::string> messages;
  {
    Rescue rescue(directory, home.value);
    for (const std::string& name : posix::entry_names(home.value).value) {
      if (name.starts_with(kStagingPrefix)) {
        rescue.staging_directory(name, before_moving);
      }
    }
    messages = rescue.messages();
  }
  posix::close_stream(home.value);
  return messages;
}

namespace {

// The receive directory, opened for placing; the error when it cannot be.
std::string open_destination(const ReceiveDirectory& directory, Destination& to) {
  const std::string home = joined_path(directory.current_directory, directory.as_given);
  const posix::Result<posix::StreamHandle> opened = posix::open_directory(home);
  if (opened.system_error != 0) {
    return "cannot open " + home + ": " + std::strerror(opened.system_error);
  }
  to.handle = opened.value;
  to.as_given = directory.as_given;
  to.shown = home;
  return {};
}

}  // namespace

Placement place_received_file(const std::string& staged, const ReceiveDirectory& directory,
                              const std::vector<std::string>& pass_files,
                              const posix::FileMoves& moves) {
  Destination to;
  Placement placement;
  placement.error = open_destination(directory, to);
  if (placement.error.empty()) {
    placement = place_file(posix::kWorkingDirectory, staged, to, pass_files, moves);
  }
  posix::close_stream(to.handle);
  return placement;
}

PlacingTurn take_placing_turn(const ReceiveDirectory& directory,
                              const std::function<void()>& waiting) {
  const posix::Result<posix::StreamHandle> opened =
      posix::open_directory(joined_path(directory.current_directory, directory.as_given));
  const posix::EntryFacts facts = posix::handle_facts(opened.value);
  const posix::EntryFacts current = posix::entry_facts(posix::kWorkingDirectory, ".");
  if (opened.system_error != 0 ||
      (facts.device == current.device && facts.inode == current.inode)) {
    posix::close_stream(opened.value);
    return {};
  }
  constexpr std::chrono::milliseconds kRetry{20};
  const auto give_up = std::chrono::steady_clock::now() + kLongestPlacingWait;
  for (bool first = true; posix::try_lock(opened.value) != 0; first = false) {
    if (std::chrono::steady_clock::now() >= give_up) {
      posix::close_stream(opened.value);
      return {posix::kInheritStream, true};
    }
    if (first && waiting) {
      waiting();
    }
    std::this_thread::sleep_for(kRetry);
  }
  return {opened.value, false};
}

void end_placing_turn(const PlacingTurn& turn) {
  posix::close_stream(turn.lock);
}

namespace {

// A path inside the staging directory, as the walk gives them.
bool is_inside(const std::string& entry) {
  return !entry.empty() && entry.front() != '/' && posix::normal_path(entry) == entry &&
         entry.substr(0, 3) != "../";
}

}  // namespace

std::vector<std::string> staged_entries(const std::string& staging) {
  std::vector<std::string> entries;
  // A walk that ends early gives the files it found; the rest stay unread
  // and go with the staging directory.
  for (const std::string& entry : posix::files_in_tree(staging).value) {
    // The walk gives paths inside the directory; this keeps it so.
    if (is_inside(entry)) {
      entries.push_back(entry);
    }
  }
  return entries;
}

long long staged_size(posix::StreamHandle staging, const std::string& entry) {
  const posix::EntryFacts facts = posix::entry_facts(staging, entry);
  return facts.kind == posix::EntryKind::kRegular ? facts.size : -1;
}

bool StagedNames::contains(std::string_view name) {
  // Each name of a row is a start of the first, which alone is kept.
  const bool in_a_row = name.size() < last_size_ && longest_in_row_.starts_with(name);
  last_size_ = name.size();
  if (!in_a_row) {
    longest_in_row_ = name;
    no_directory_.clear();
  }
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos) {
    return !name.empty() && name != "." && name != ".." &&
           posix::entry_facts(directory_, std::string(name)).kind == posix::EntryKind::kRegular;
  }
  const std::string_view first = name.substr(0, slash);
  if (first == no_directory_) {
    return false;
  }
  if (posix::entry_facts(directory_, std::string(first)).kind != posix::EntryKind::kDirectory) {
    no_directory_ = first;
    return false;
  }
  const std::string entry(name);
  return is_inside(entry) &&
         posix::entry_facts(directory_, entry).kind == posix::EntryKind::kRegular;
}

struct Settling::Place {
  ReceiveDirectory directory;
  std::vector<std::string> pass_files;
  std::function<void(const std::string&)> say;
  posix::FileMoves moves;
  Destination to;
  std::optional<PlacingTurn> turn;
  std::chrono::steady_clock::time_point turn_taken;
};

Settling::Settling(const ReceiveDirectory& directory, std::vector<std::string> pass_files,
                   std::function<void(const std::string&)> say, posix::FileMoves moves)
    : place_(std::make_unique<Place>(
          Place{directory, std::move(pass_files), std::move(say), std::move(moves), {}, {}, {}})) {}

Settling::~Settling() {
  if (place_->turn) {
    end_placing_turn(*place_->turn);
  }
  posix::close_stream(place_->to.handle);
}

SettledFile Settling::settle(posix::StreamHandle staging, const std::string& entry, bool whole) {
  Place& place = *place_;
  if (!whole) {
    if (posix::remove_at(staging, entry) == 0) {
      place.say(console_form(entry) + " arrived in part and was removed");
    }
    return {false, std::nullopt,
            shown_in(place.directory.as_given, safe_upload_name(last_component(entry)))};
  }
  const long long bytes = staged_size(staging, entry);
  const auto now = std::chrono::steady_clock::now();
  if (!place.turn || now - place.turn_taken >= kLongestTurn) {
    if (place.turn) {
      end_placing_turn(*place.turn);
      place.to.indexed = false;  // another dsz may have placed files meanwhile
    }
    const std::string held = joined_path(place.directory.as_given, "");
    place.turn = take_placing_turn(place.directory, [&] {
      place.say("another dsz is placing a file in " + held + ": waiting for it, " +
                std::to_string(kLongestPlacingWait.count()) + " seconds at most");
    });
    place.turn_taken = std::chrono::steady_clock::now();
    if (place.turn->waited_out) {
      place.say(held + " stayed held for " + std::to_string(kLongestPlacingWait.count()) +
                " seconds: placing without waiting further");
    }
  }
  Placement placement;
  if (place.to.handle == posix::kInheritStream) {
    placement.error = open_destination(place.directory, place.to);
  }
  if (placement.error.empty()) {
    placement = place_file(staging, entry, place.to, place.pass_files, place.moves);
  }
  for (const std::string& message : {placement.error, placement.notice}) {
    if (!message.empty()) {
      place.say(message);
    }
  }
  return {placement.placed && placement.field.has_value(), bytes, placement.shown};
}

}  // namespace dsz
