// soak_driver: runs cases of whole passes under random faults and prints a
// table of what it did and what the checker found.
//
//   soak_driver --programs DIR [--sessions N] [--seed S] [--case SEED]
//               [--jobs J] [--root DIR] [--keep] [--fill-by-limit]
//
// Cases are drawn from the seed (printed, or taken from the clock); each
// case has a seed of its own, which --case replays alone, keeping its
// directory. Exit status 1 when the checker found a violation.
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/soak/soak.h"

namespace soak {
namespace {

// Far beyond what a case takes; reached only when one hangs.
constexpr auto kCaseLimit = std::chrono::seconds{900};
// 8 << 20 is 8,388,608 bytes. print_table spells the same size out as "8 MiB", so the two must
// change together.
constexpr std::uintmax_t kOwnFileSystemSize = 8 << 20;

// An empty root makes run create a temporary directory of its own. A value in one_case takes the
// place of both seed and sessions, so exactly one case is drawn.
struct Options {
  Programs programs;
  long sessions = 100;
  std::uint64_t seed = 0;
  bool seed_given = false;
  std::optional<std::uint64_t> one_case;
  int jobs = 4;
  fs::path root;
  bool keep = false;
  bool fill_by_limit = false;  // RLIMIT_FSIZE even where a mount is allowed
};

// Exits with 2, which keeps a bad call apart from the 1 that run returns for violations. It never
// returns, so callers need no way out of their own after it.
[[noreturn]] void usage(const std::string& why) {
  std::cerr << "soak_driver: " << why
            << "\nusage: soak_driver --programs DIR [--sessions N] [--seed S] [--case SEED] "
               "[--jobs J] [--root DIR] [--keep] [--fill-by-limit]\n";
  std::exit(2);
}

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // The two flags are taken before the check for a following value, so either may stand last on
    // the command line.
    if (option == "--keep" || option == "--fill-by-limit") {
      (option == "--keep" ? options.keep : options.fill_by_limit) = true;
      continue;
    }
    if (i + 1 >= argc) {
      usage(option + " needs a value");
    }
    const std::string value = argv[++i];
    // std::stol and its relatives throw both on text that is no number and on one out of range,
    // and both end in the catch below. usage exits instead of throwing, so the message for an
    // unknown option is not replaced by the one in the catch.
    try {
      if (option == "--programs") {
        options.programs.directory = fs::absolute(value);
      } else if (option == "--sessions") {
        options.sessions = std::stol(value);
      } else if (option == "--seed") {
        options.seed = std::stoull(value);
        options.seed_given = true;
      } else if (option == "--case") {
        options.one_case = std::stoull(value);
      } else if (option == "--jobs") {
        // At least one job is needed: with 0 the loop in run would never start a worker and never
        // end, and a negative count would turn into a huge one in the cast to size_t there.
        options.jobs = std::max(1, std::stoi(value));
      } else if (option == "--root") {
        // Made absolute because the control files carry paths built from this root.
        options.root = fs::absolute(value);
      } else {
        usage("unknown option " + option);
      }
    } catch (const std::exception&) {
      usage("not a number for " + option + ": " + value);
    }
  }
  if (options.programs.directory.empty()) {
    usage("--programs is needed");
  }
  return options;
}

// Reports a refused mount as false instead of throwing, so that the caller can fall back on the
// file size limit.
bool mount_own(const fs::path& directory) {
  const std::string data = "size=" + std::to_string(kOwnFileSystemSize) + ",mode=0755";
  return mount("soak", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) == 0;
}

// Tries a real mount once, under the root the cases will use, and lets the result decide for the
// whole run. run calls it before any worker starts, so all cases get the same method and the table
// can name it.
FillMethod probe_fill_method(const fs::path& root) {
  const fs::path probe = root / "mount-probe";
  fs::create_directories(probe);
  const bool own = mount_own(probe);
  if (own) {
    // Has to come before the remove below: a directory that is still a mount point cannot be
    // removed.
    umount2(probe.c_str(), MNT_DETACH);
  }
  fs::remove(probe);
  return own ? FillMethod::kOwnFileSystem : FillMethod::kFileSizeLimit;
}

// Leaves `room` bytes free on the file system of the directory.
void fill_up(const fs::path& directory, long long room) {
  struct statvfs facts {};
  statvfs(directory.c_str(), &facts);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
  const long long free_bytes =
      static_cast<long long>(facts.f_bavail) * static_cast<long long>(facts.f_frsize);
  // Rounds the filler down to whole blocks of 4096, so up to 4095 bytes more than the room may
  // stay free. With 8,388,608 bytes free and a room of 1000, the filler is 2047 * 4096 = 8,384,512
  // bytes and 4096 stay free. A room beyond the free space gives an empty filler.
  const long long filler = std::max(0LL, (free_bytes - room) / 4096 * 4096);
  write_file(directory / "soak-filler", std::string(static_cast<std::size_t>(filler), '\0'));
}

// Has a generator of its own, seeded by the caller, so the same seed and size give the same bytes
// wherever it is called.
std::string random_text(std::uint64_t seed, std::size_t size) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

// The control file as Maximus writes it, LF line ends, absolute paths.
std::string control_file(const Layout& layout, const Case& c, const Session& s) {
  // Joining with an empty last part leaves a slash at the end, which marks the path as a
  // directory. The Uploads and Get lines share this string and so cannot differ.
  const std::string upload = (layout.upload(s.node, c.shared) / "").string();
  std::string text = "Port 1\nBaud 57600\nModem 1 e100 3 80 e100\nTime 60\n";
  text += "Log " + layout.system_log(s.node).string() + "\n";
  text += "Messages " + (layout.bbs() / "msgbase/private").string() + "\n";
  text += "Uploads " + upload + "\n";
  text += "Downloads " + (layout.files() / "").string() + "\n";
  text += "Help " + (layout.bbs() / "Hlp").string() + "\n";
  text += "FilesBbs " + (layout.bbs() / "files.bbs").string() + "\n";
  // An upload needs one Get line with the directory, since the caller brings the names. A download
  // lists each file by its full path, in the order of s.files.
  if (s.upload) {
    text += "Get " + upload + "\n";
  } else {
    for (const CallerFile& file : s.files) {
      text += "Send " + (layout.files() / s.marker / file.name).string() + "\n";
    }
  }
  return text;
}

// Puts the files on the side that sends: in the caller's directory for an upload, in the host's
// directory under the session's marker for a download. The marker keeps equal names of different
// sessions apart.
void prepare_session(const Layout& layout, const Case& c, const Session& s) {
  const fs::path caller = layout.caller(s);
  fs::create_directories(caller);
  for (const CallerFile& file : s.files) {
    const fs::path path = s.upload ? caller / file.name : layout.files() / s.marker / file.name;
    // Made for each file, because a name may hold a directory of its own, such as sub/inner.txt.
    fs::create_directories(path.parent_path());
    write_file(path, file.bytes);
  }
  write_file(layout.control(s), control_file(layout, c, s));
  fs::remove(layout.result_log(s));  // as the host does before it starts the protocol
}

// Holds one case's counts in a worker and the sum of all cases in the parent. Between the two
// processes it travels as the text of write_report.
struct Report {
  long sessions = 0;
  std::map<std::string, long> faults;
  std::map<std::string, long> outcomes;
  std::vector<std::string> violations;
};

// Runs in a worker process. It builds the case's tree, then takes each wave through preparing,
// filling, looking, running and checking. The second wave works in the tree the first one left
// behind, which shows whether a fault spoils the next session.
Report run_case(const Options& options, const fs::path& root, const Case& c, FillMethod fill) {
  Report report;
  Layout layout{root / ("case-" + std::to_string(c.seed))};
  // A replay under the same root meets the directory of the earlier run, and its files must not
  // count as results of this one.
  fs::remove_all(layout.root);
  for (const fs::path& directory :
       {layout.bbs() / "log", layout.bbs() / "Hlp", layout.files(), layout.root / "out"}) {
    fs::create_directories(directory);
  }
  write_file(layout.bbs() / "files.bbs", "GAME.ZIP  The host's own game\n");
  std::vector<fs::path> mounted;
  // Mounts a directory at most once. Nodes may share an upload area, and a second mount on it
  // would hide what the first one holds.
  const auto own_file_system = [&](const fs::path& directory) {
    if (fill == FillMethod::kOwnFileSystem &&
        std::find(mounted.begin(), mounted.end(), directory) == mounted.end() &&
        mount_own(directory)) {
      mounted.push_back(directory);
    }
  };
  for (int node = 1; node <= c.nodes; ++node) {
    for (const fs::path& directory : {layout.node(node), layout.upload(node, c.shared)}) {
      fs::create_directories(directory);
    }
    // The mounts come before the files written below, because a mount hides whatever its directory
    // held until then.
    for (const Session& s : c.first) {
      if (s.node == node && s.faults.fill_node) {
        own_file_system(layout.node(node));
      }
      if (s.node == node && s.faults.fill_upload) {
        own_file_system(layout.upload(node, c.shared));
      }
    }
    write_file(layout.node(node) / "FOSSIL.CAP", "echo captured >> order.txt\r\n");
    write_file(layout.system_log(node), "earlier entry\r\n");
    // Nodes with a shared area write this file once each. The bytes come from the case's seed, so
    // each write leaves the same content.
    write_file(layout.upload(node, c.shared) / "game.zip", random_text(c.seed, 3000));
  }
  // Lives outside the loop so that the checks of both waves are given the same list.
  std::vector<std::string> credited;
  for (const std::vector<Session>* wave : {&c.first, &c.next}) {
    if (wave->empty()) {
      continue;
    }
    for (const Session& s : *wave) {
      prepare_session(layout, c, s);
      const fs::path filled =
          s.faults.fill_node ? layout.node(s.node) : layout.upload(s.node, c.shared);
      // A follow-up session must have room again, so the filler goes from both places. Removing
      // one that is not there is no error.
      if (s.follow_up) {
        fs::remove(layout.node(s.node) / "soak-filler");
        fs::remove(layout.upload(s.node, c.shared) / "soak-filler");
      } else if (fill == FillMethod::kOwnFileSystem &&
                 (s.faults.fill_node || s.faults.fill_upload) &&
                 !fs::exists(filled / "soak-filler")) {
        // Comes after prepare_session, so the session's own files are written while there is still
        // room. If two sessions fill one shared area, the first one's room holds, since the filler
        // then exists.
        fill_up(filled, s.faults.room);
      }
      ++report.sessions;
      for (const std::string& kind : fault_kinds(s.faults)) {
        ++report.faults[kind];
      }
      if (!any_fault(s.faults)) {
        ++report.faults[s.follow_up ? "none (the next session after a fault)" : "none"];
      }
    }
    // Has to stand between the preparation of all sessions and run_wave: taken earlier it would
    // miss the prepared files, taken later it would include the wave's own changes.
    const WaveBefore before = look_before(layout, c, *wave);
    const std::vector<LineEndState> ends = run_wave(options.programs, layout, *wave, fill);
    const Verdict verdict = check_wave(layout, c, *wave, ends, before, credited);
    for (const auto& [outcome, count] : verdict.outcomes) {
      report.outcomes[outcome] += count;
    }
    for (std::size_t i = 0; i < wave->size(); ++i) {
      // ends runs parallel to the wave, so index i means the same session in both. A planned kill
      // that hit nothing is counted, so the table does not suggest that it tested something.
      if ((*wave)[i].faults.kill != KillTarget::kNone && !ends[i].kill_landed) {
        ++report.outcomes["kill found no target"];
      }
    }
    report.violations.insert(report.violations.end(), verdict.violations.begin(),
                             verdict.violations.end());
  }
  // The mounts must go before the tree is removed, as a mount point cannot be deleted.
  for (const fs::path& directory : mounted) {
    umount2(directory.c_str(), MNT_DETACH);
  }
  if (!options.keep && !options.one_case && report.violations.empty()) {
    fs::remove_all(layout.root);
  }
  return report;
}

// Writes one entry a line: a word, then for counts the number, then the text. The number stands
// before the kind because kinds contain blanks.
void write_report(const fs::path& path, const Report& report) {
  std::ostringstream out;
  out << "sessions " << report.sessions << "\n";
  for (const auto& [kind, count] : report.faults) {
    out << "fault " << count << " " << kind << "\n";
  }
  for (const auto& [kind, count] : report.outcomes) {
    out << "outcome " << count << " " << kind << "\n";
  }
  for (const std::string& violation : report.violations) {
    out << "violation " << violation << "\n";
  }
  write_file(path, out.str());
}

// Reads back the lines of write_report and adds them to the total. From "fault 3 slow line" the
// word is "fault", the rest "3 slow line", and the count under "slow line" grows by 3.
void add_report(Report& total, const std::string& text, std::uint64_t seed) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = line.substr(blank + 1);
    if (word == "sessions") {
      total.sessions += std::stol(rest);
    } else if (word == "fault" || word == "outcome") {
      const auto second = rest.find(' ');
      (word == "fault" ? total.faults : total.outcomes)[rest.substr(second + 1)] +=
          std::stol(rest.substr(0, second));
    } else if (word == "violation") {
      // print_table cuts the seed out of this prefix again, so its form must stay "case SEED: ".
      total.violations.push_back("case " + std::to_string(seed) + ": " + rest);
    }
  }
}

void print_table(const Options& options, const Report& total, FillMethod fill, long cases,
                 double seconds) {
  std::printf("\nsoak: seed %llu, %ld sessions in %ld cases, %.0f s\n",
              static_cast<unsigned long long>(options.seed), total.sessions, cases, seconds);
  std::printf("  the file systems that fill up: %s\n",
              fill == FillMethod::kOwnFileSystem ? "tmpfs of their own (8 MiB, mounted per case)"
                                                 : "RLIMIT_FSIZE on the pass and what it starts");
  std::printf("%-52s %8s\n", "faults by kind (a session may have several)", "sessions");
  for (const auto& [kind, count] : total.faults) {
    std::printf("  %-50s %8ld\n", kind.c_str(), count);
  }
  std::printf("%-52s %8s\n", "outcomes by kind", "count");
  for (const auto& [kind, count] : total.outcomes) {
    std::printf("  %-50s %8ld\n", kind.c_str(), count);
  }
  std::printf("%-52s %8zu\n", "violations", total.violations.size());
  for (const std::string& violation : total.violations) {
    // Skips the 5 characters of "case " and stops at the first colon. In "case 42: text" the colon
    // is at 7, so 7 - 5 = 2 characters give "42".
    const std::string seed = violation.substr(5, violation.find(':') - 5);
    std::printf("  %s\n    repeat: scripts/soak --case %s\n", violation.c_str(), seed.c_str());
  }
}

// Draws the cases, runs each in a forked worker with at most options.jobs at a time, and sums up
// their reports. Returns 1 if there was any violation, else 0.
int run(const Options& given) {
  Options options = given;
  if (!options.seed_given) {
    options.seed =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  }
  // Stays empty when the root was given, so the clean-up at the end removes only a directory made
  // here.
  std::string made_root;
  if (options.root.empty()) {
    // mkdtemp writes the chosen name over the X characters, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "soak.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      usage("cannot make a directory in " + fs::temp_directory_path().string());
    }
    options.root = made_root = pattern;
  }
  // The reports lie beside the case directories, not in them, because run_case deletes the
  // directory of a case without violations.
  fs::create_directories(options.root / "reports");
  const FillMethod fill =
      options.fill_by_limit ? FillMethod::kFileSizeLimit : probe_fill_method(options.root);
  // Set before the first fork so that the workers inherit it: a write to a pipe whose reader is
  // gone then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  std::vector<Case> cases;
  if (options.one_case) {
    cases.push_back(draw_case(*options.one_case));
    std::printf("soak: case %llu alone, in %s\n",
                static_cast<unsigned long long>(*options.one_case),
                (options.root / ("case-" + std::to_string(*options.one_case))).c_str());
  } else {
    std::printf("soak: seed %llu (repeat: scripts/soak %ld --seed %llu)\n",
                static_cast<unsigned long long>(options.seed), options.sessions,
                static_cast<unsigned long long>(options.seed));
    long planned = 0;
    // Follow-up sessions count too, and cases are taken whole, so the total may pass the target:
    // at 99 of 100, a case of 3 first and 3 next sessions makes it 105.
    for (std::uint64_t index = 0; planned < options.sessions; ++index) {
      cases.push_back(draw_case(case_seed(options.seed, index)));
      planned += static_cast<long>(cases.back().first.size() + cases.back().next.size());
    }
  }
  // A forked worker gets a copy of unwritten output and would print it again with its own flush.
  std::fflush(stdout);

  const auto started = std::chrono::steady_clock::now();
  Report total;
  // Maps each live worker's pid to the seed of its case and its start time.
  std::map<pid_t, std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> running;
  std::size_t next = 0;
  long finished = 0;
  const auto take_report = [&](std::uint64_t seed) {
    const fs::path path = options.root / "reports" / std::to_string(seed);
    // Violations from this index on came with the report just read.
    const std::size_t known = total.violations.size();
    add_report(total, read_file(path), seed);
    // Shown as found too: a long soak may be stopped before its table.
    for (std::size_t i = known; i < total.violations.size() && !options.one_case; ++i) {
      std::printf("soak: violation in %s\n", total.violations[i].c_str());
    }
    fs::remove(path);
    ++finished;
    if (!options.one_case && finished % 50 == 0) {
      std::printf("soak: %ld of %zu cases, %zu violations\n", finished, cases.size(),
                  total.violations.size());
      std::fflush(stdout);
    }
  };
  while (next < cases.size() || !running.empty()) {
    while (next < cases.size() && running.size() < static_cast<std::size_t>(options.jobs)) {
      const Case& c = cases[next++];
      const pid_t worker = fork();
      if (worker == 0) {
        Report report;
        // An exception becomes a violation in the report, so it reaches the table and the exit
        // status, and the worker never runs on into the parent's loop.
        try {
          report = run_case(options, options.root, c, fill);
        } catch (const std::exception& error) {
          report.violations.push_back(std::string("the soak itself failed: ") + error.what());
        }
        write_report(options.root / "reports" / std::to_string(c.seed), report);
        // _exit skips the exit handlers inherited from the parent, but it also leaves stdio
        // buffers unwritten, hence the flush first.
        std::fflush(nullptr);
        _exit(0);
      }
      running[worker] = {c.seed, std::chrono::steady_clock::now()};
    }
    int status = 0;
    // Does not block, since the loop must also get to the time limit below.
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done > 0 && running.contains(done)) {
      const std::uint64_t seed = running[done].first;
      running.erase(done);
      // A worker ended by a signal may have left no report or half of one, so none is read. This
      // also covers workers killed for passing kCaseLimit.
      if (!WIFEXITED(status)) {
        total.violations.push_back("case " + std::to_string(seed) +
                                   ": its worker ended by a signal");
        ++finished;
      } else {
        take_report(seed);
      }
      // Goes straight back to fill the free slot and to collect further finished workers without
      // the pause.
      continue;
    }
    for (auto& [worker, what] : running) {
      if (std::chrono::steady_clock::now() - what.second > kCaseLimit) {
        // The worker stays in running until waitpid returns it, so its case is counted once, in
        // the branch above.
        kill(worker, SIGKILL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  print_table(options, total, fill, static_cast<long>(cases.size()), seconds);
  if (!made_root.empty() && total.violations.empty() && !options.keep && !options.one_case) {
    fs::remove_all(made_root);
  } else if (!total.violations.empty() || options.keep || options.one_case) {
    std::printf("soak: the cases are kept in %s\n", options.root.c_str());
  }
  return total.violations.empty() ? 0 : 1;
}

}  // namespace
}  // namespace soak

int main(int argc, char** argv) {
  return soak::run(soak::read_options(argc, argv));
}
