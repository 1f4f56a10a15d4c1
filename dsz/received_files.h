// Received files: lrzsz receives into a fresh directory of its own inside
// the receive directory, so that nothing that arrives writes over a file
// already there and a partial file never lies among the uploads. Each whole
// file then moves into the receive directory under a name that is free and
// that the work log can carry.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "posix/child_process.h"
#include "posix/directory_handles.h"

namespace dsz {

struct ReceiveDirectory {
  std::string as_given;  // as the command named it; empty for none
  std::string current_directory;
};

// A staging directory, locked for as long as its dsz lives, so that one
// whose dsz was killed outright is told from one that is in use. It is
// reached through the handle that holds the lock: `path` leads there even
// when another account that may write the receive directory renames it
// and puts a link in its place.
struct Staging {
  std::string path;                                  // for every use, lrzsz's included
  posix::StreamHandle lock = posix::kInheritStream;  // the directory, held open
  std::string home;                                  // the receive directory
  std::string name;                                  // its name there
};

struct StagingMade {
  std::optional<Staging> staging;  // none when it cannot be made
  std::string error;               // why there is none
};

// Release what it makes with remove_staging_directory.
StagingMade make_staging_directory(const ReceiveDirectory& directory);
void remove_staging_directory(const Staging& staging);

// Where the files of a staging directory that no dsz holds any more go,
// inside the receive directory: kept, never reported as received.
inline constexpr std::string_view kStrandedFolder = "dsz-stranded";

// Called with the path of a staging directory once it is held, before its
// files move: the moment a test swaps its name for a link.
using StagingHook = std::function<void(const std::string& staging)>;

// Moves the files of every such staging directory into the folder and
// removes the directory; one message per directory that held files. Only
// what this account's dsz made is touched, each directory reached through
// a handle and never through a link: a staging directory of its own, mode
// 0700, and its regular files of its own. The folder is made by dsz and
// refused when it is a link or another account's. Anything else found is
// left alone and named in one message.
std::vector<std::string> rescue_stranded_files(const ReceiveDirectory& directory,
                                               const StagingHook& before_moving = {});

struct Placement {
  bool placed = false;               // the file lies in the receive directory
  std::string path;                  // where, written as the directory was given
  std::optional<std::string> field;  // its path for the work log; none when it has no form there
  std::string error;                 // why it was not placed; empty when it was
  std::string notice;                // a placed file's other name or missing field; else empty
  // Its path as the work log shows it: where it lies, or where its safe
  // name would have put it.
  std::string shown;
};

// Never replaces a file: a name that is taken in any case of letters, that
// is not safe (upload_names.h), that the pass uses (`pass_files` beside the
// fixed ones) or that the work log cannot carry gives way to a fitting name
// (path_field.h). The file gets mode 0644 less the umask first. It moves by
// a rename that refuses a taken name; where the file system has none, by a
// link, and where it has neither, by a rename once the name is seen free.
Placement place_received_file(const std::string& staged, const ReceiveDirectory& directory,
                              const std::vector<std::string>& pass_files = {},
                              const posix::FileMoves& moves = {});

// Placing takes a name in every case of letters at once: a dsz holds a
// lock on the receive directory (flock on it) while it places files, so
// that two nodes receiving into one directory never both keep a
// name in two cases. A receive directory that is dsz's current directory
// belongs to its node alone (whose pass holds that lock) and needs none.
// Any account that may read the directory can hold the lock, so it is
// waited for at most this long; the file is then placed all the same.
inline constexpr std::chrono::seconds kLongestPlacingWait{10};

struct PlacingTurn {
  posix::StreamHandle lock = posix::kInheritStream;  // none when not needed, or not had
  bool waited_out = false;                           // another held it all the time
};

// `waiting` is called once when another holds the lock. Release the turn
// with end_placing_turn once the file is placed.
PlacingTurn take_placing_turn(const ReceiveDirectory& directory,
                              const std::function<void()>& waiting);
void end_placing_turn(const PlacingTurn& turn);

// A receive holds its turn for at most this long at a time, so that
// another dsz waits no longer than that for it.
inline constexpr std::chrono::seconds kLongestTurn{1};

// A file that arrived in the staging directory (`entry`, a path inside it),
// settled: a whole one is placed (place_received_file) in its turn
// (take_placing_turn), a partial one removed. Each message goes to `say` as
// it comes up.
struct SettledFile {
  bool received = false;           // placed, with a path the work log carries
  std::optional<long long> bytes;  // a whole file's size
  std::string shown;               // as Placement.shown
};

// The files of one receive, settled one after another into one receive
// directory: it is opened once and its names read at most once, as long as
// no other program changes it; the turn is taken for the first file placed
// and held, given up and taken again after kLongestTurn, and on release.
class Settling {
 public:
  Settling(const ReceiveDirectory& directory, std::vector<std::string> pass_files,
           std::function<void(const std::string&)> say, posix::FileMoves moves = {});
  ~Settling();
  Settling(const Settling&) = delete;
  Settling& operator=(const Settling&) = delete;

  // `staging` is the staging directory's handle (Staging.lock).
  SettledFile settle(posix::StreamHandle staging, const std::string& entry, bool whole);

 private:
  struct Place;
  std::unique_ptr<Place> place_;
};

// The regular files lrzsz left in the staging directory, as paths inside it
// ("a.zip", "sub/b.txt"). These, and only these, are what a receive reads,
// places or removes: names lrzsz prints are matched against them.
std::vector<std::string> staged_entries(const std::string& staging);

// The size of such a file; -1 when it is none.
long long staged_size(posix::StreamHandle staging, const std::string& entry);

// Whether names are among those, asked of each name alone. The names one
// announcement of lrzsz's could hold come in a row, each a start of the one
// before: once their first component is found to be no directory, the
// longer ones are told apart without asking the system.
class StagedNames {
 public:
  explicit StagedNames(const Staging& staging) : directory_(staging.lock) {}
  bool contains(std::string_view name);

 private:
  posix::StreamHandle directory_;
  std::string longest_in_row_;  // the first name of the row asked about
  std::size_t last_size_ = 0;   // of the name asked about last
  std::string no_directory_;    // a first component found to be none; empty when none is known
};

}  // namespace dsz
