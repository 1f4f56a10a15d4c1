// The checker. It knows what each caller sent (its files) and received (its
// directory), and what the host can see: the result logs, the upload areas,
// the system logs, the work logs, the node's files and the messages on the
// host's standard error. It never looks inside the programs.
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "tests/soak/soak.h"

namespace soak {
namespace {

// The filler is left out when an upload area or a node is compared. The other two names are looked
// for at the top of an upload area, where each has its own rule in check_wave.
const std::string kFiller = "soak-filler";
const std::string kStranded = "dsz-stranded";
const std::string kStagingPrefix = ".dsz-receiving-";

// A node's own files: what a pass writes in its directory.
const std::set<std::string> kNodeFiles = {"DSZWORK.LOG",  "@QUENTRA.LST", "@TORMAVE.LST",
                                          "QUENTRAX.LCK", "order.txt",    kFiller};

using Skip = std::function<bool(const fs::path&)>;

// Maps each path below root, relative to it, to "d", "l:" and the target, or "f:" and the bytes,
// so two states compare with ==. A root that does not exist gives an empty state, just as an empty
// directory does.
TreeState tree_of(const fs::path& root, const Skip& skip) {
  TreeState state;
  std::error_code error;
  if (!fs::exists(root, error)) {
    return state;
  }
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(root);
    if (skip(relative)) {
      // Skipping a directory prunes all that lies below it, so skip is not asked about its
      // contents. A link needs no pruning, as the iterator does not follow links into directories.
      if (it->is_directory(error) && !it->is_symlink(error)) {
        it.disable_recursion_pending();
      }
      continue;
    }
    // The link test has to come first: is_directory follows links, so a link to a directory would
    // be recorded as "d" and a changed target would go unseen.
    if (it->is_symlink(error)) {
      state[relative.string()] = "l:" + fs::read_symlink(it->path(), error).string();
    } else if (it->is_directory(error)) {
      state[relative.string()] = "d";
    } else {
      state[relative.string()] = "f:" + read_file(it->path());
    }
  }
  return state;
}

// One line of a result log in its three parts, as in "Got", a path and "512". The count stays
// text, so it is compared exactly as the host reads it.
struct ResultLine {
  std::string word;
  std::string path;
  std::string count;
};

// Splits at the first and the last blank, so a path keeps its own blanks: "Sent two words.zip 1"
// gives "Sent", "two words.zip" and "1". Lines that cannot be split go to odd, which the caller
// reports as violations.
std::vector<ResultLine> result_lines(const std::string& text, std::vector<std::string>& odd) {
  std::vector<ResultLine> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline has taken the LF off, so a line that ended in CR LF still has its CR here. An empty
    // line, or one ended by a bare LF, is odd.
    if (line.empty() || line.back() != '\r') {
      odd.push_back(line);
      continue;
    }
    line.pop_back();
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    // With a single blank, first and last are the same position and there is no path field. Two
    // blanks in a row pass, and give an empty path.
    if (first == std::string::npos || last <= first) {
      odd.push_back(line);
      continue;
    }
    // In "Got a b 7" the blanks that count are at 3 and 7, so the path starts at 4 and is 7 - 3 -
    // 1 = 3 bytes long: "a b".
    lines.push_back(
        {line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1)});
  }
  return lines;
}

// Looks for a file by its content alone, so a match does not depend on the name the file was
// stored under.
bool any_of_bytes(const std::vector<CallerFile>& files, const std::string& bytes) {
  return std::any_of(files.begin(), files.end(),
                     [&](const CallerFile& file) { return file.bytes == bytes; });
}

// Makes names and log lines fit for a one-line message: a line feed shows as \x0a. Text longer
// than 120 characters after escaping is cut to 117 and "...", which is 120 again.
std::string printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    // Without the cast, a byte such as 0xE9 could be a negative char: it would count as below 0x20
    // and print as ffffffe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown.size() > 120 ? shown.substr(0, 117) + "..." : shown;
}

// The exact path a "Sent" line must carry for this file. The marker in it keeps the sessions'
// files apart, even where names are the same.
fs::path download_path(const Layout& layout, const Session& s, const CallerFile& file) {
  return layout.files() / s.marker / file.name;
}

// In a shared case this is the same path for every session, so the maps and sets keyed by it hold
// that area once.
fs::path upload_of(const Layout& layout, const Case& c, const Session& s) {
  return layout.upload(s.node, c.shared);
}

}  // namespace

// A file that cannot be opened reads as empty, like a file with no bytes. Callers to whom the
// difference matters have to test for the file themselves.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TreeState tree_state(const fs::path& root) {
  return tree_of(root, [](const fs::path&) { return false; });
}

// Node 2 gives QUENTR02.CTL or TORMAV02.CTL. The fixed 0 leaves room for one digit, and the stem
// must stay the same as in result_log.
fs::path Layout::control(const Session& s) const {
  return bbs() / ((s.tormavel ? "TORMAV0" : "QUENTR0") + std::to_string(s.node) + ".CTL");
}

fs::path Layout::result_log(const Session& s) const {
  return bbs() / ((s.tormavel ? "TORMAV0" : "QUENTR0") + std::to_string(s.node) + ".LOG");
}

namespace {

// What no session may change: the whole case but the upload areas, the
// callers' directories, the soak's own outputs, the result and system logs
// and a node's own files.
TreeState outside_state(const Layout& layout) {
  return tree_of(layout.root, [](const fs::path& relative) {
    const std::string first = relative.begin()->string();
    if (first == "out" || first.starts_with("caller-") || first.starts_with("upload")) {
      return true;
    }
    // Exactly two components means an entry directly in bbs. Other entries there, a control file
    // among them, are still compared.
    if (first == "bbs" && std::distance(relative.begin(), relative.end()) == 2) {
      const std::string name = relative.filename().string();
      return name == "log" || name.ends_with(".LOG");
    }
    if (first == "bbs" && std::next(relative.begin())->string() == "log") {
      return true;
    }
    // Only the names in kNodeFiles are exempt, in that exact case and directly in the node's
    // directory. Anything else that appears, changes or goes there counts as a change outside.
    if (first.starts_with("node") && std::distance(relative.begin(), relative.end()) == 2) {
      return kNodeFiles.contains(relative.filename().string());
    }
    return false;
  });
}

TreeState area_state(const fs::path& area) {
  return tree_of(area, [](const fs::path& relative) { return relative.string() == kFiller; });
}

}  // namespace

// Has to run before the wave starts, and with the same wave that check_wave gets later: check_wave
// looks up each upload area and each node's system log with at(), which throws if the entry is
// missing.
WaveBefore look_before(const Layout& layout, const Case& c, const std::vector<Session>& wave) {
  WaveBefore before;
  before.outside = outside_state(layout);
  for (const Session& s : wave) {
    if (s.upload) {
      before.upload_areas[upload_of(layout, c, s)] = area_state(upload_of(layout, c, s));
    }
    before.system_logs[s.node] = read_file(layout.system_log(s.node));
  }
  return before;
}

// Judges each session first, then each upload area, then everything outside; the later steps use
// the credits and kills gathered by the first. ends must run parallel to wave. credited_so_far is
// carried from one wave to the next, so that a path credited again by a later session is noticed.
Verdict check_wave(const Layout& layout, const Case& c, const std::vector<Session>& wave,
                   const std::vector<LineEndState>& ends, const WaveBefore& before,
                   std::vector<std::string>& credited_so_far) {
  Verdict verdict;
  const auto violation = [&](const Session& s, const std::string& text) {
    verdict.violations.push_back("session " + s.marker + " (" +
                                 (s.tormavel ? "tormavel" : "quentrax") + ", " +
                                 (s.upload ? "upload" : "download") + "): " + text);
  };
  // Files of both waves count, so a whole file found in an area is accepted whichever session of
  // the case sent it.
  std::vector<CallerFile> case_files;
  for (const auto* sessions : {&c.first, &c.next}) {
    for (const Session& s : *sessions) {
      case_files.insert(case_files.end(), s.files.begin(), s.files.end());
    }
  }
  std::set<fs::path> areas_with_clean_upload;
  bool kill_in_wave = false;

  for (std::size_t i = 0; i < wave.size(); ++i) {
    const Session& s = wave[i];
    const LineEndState& end = ends[i];
    const Faults& f = s.faults;
    const bool clean = !any_fault(f);
    kill_in_wave = kill_in_wave || end.kill_landed;
    const fs::path result = layout.result_log(s);
    const bool have_result = fs::exists(result);
    std::vector<std::string> odd;
    const std::vector<ResultLine> lines = result_lines(read_file(result), odd);
    for (const std::string& line : odd) {
      violation(s, "the result log holds a line the host cannot read: " + printable(line));
    }
    std::size_t credited = 0;
    std::vector<std::string> credited_bytes;
    if (s.upload) {
      const fs::path area = upload_of(layout, c, s);
      if (clean) {
        areas_with_clean_upload.insert(area);
      }
      for (const ResultLine& line : lines) {
        const fs::path path = line.path;
        std::error_code error;
        // symlink_status does not follow links, so a link in the area is not taken for the
        // uploaded file, even if its target holds the right bytes.
        const bool present = line.word == "Got" && path.parent_path() == area &&
                             fs::is_regular_file(fs::symlink_status(path, error));
        const std::string bytes = present ? read_file(path) : "";
        // The size is compared as plain digits. The host's number text turns to a form such as
        // 1.234568E+07 for large counts, so the files drawn have to stay below that size.
        if (!present || !any_of_bytes(s.files, bytes) ||
            std::to_string(bytes.size()) != line.count) {
          violation(s, "credited " + printable(line.word + " " + line.path + " " + line.count) +
                           ", which is not in the upload area whole as the caller sent it");
          continue;
        }
        const auto area_before = before.upload_areas.at(area);
        if (area_before.contains(path.filename().string())) {
          violation(s, "credited " + printable(line.path) + ", which lay there before");
        }
        if (std::find(credited_so_far.begin(), credited_so_far.end(), line.path) !=
            credited_so_far.end()) {
          violation(s, "credited " + printable(line.path) + ", which another line credits too");
        }
        // Only lines that passed the checks of presence, content and size get here; a path that
        // lay there before or was credited twice is reported but still counted.
        credited_so_far.push_back(line.path);
        credited_bytes.push_back(bytes);
        ++credited;
      }
    } else {
      for (const ResultLine& line : lines) {
        const auto listed =
            std::find_if(s.files.begin(), s.files.end(), [&](const CallerFile& file) {
              return download_path(layout, s, file).string() == line.path;
            });
        if (line.word != "Sent" || line.count != "1" || listed == s.files.end()) {
          violation(s, "the result log says " +
                           printable(line.word + " " + line.path + " " + line.count) +
                           " of no listed file");
          continue;
        }
        const fs::path received = layout.caller(s) / listed->name;
        if (!fs::is_regular_file(received) || read_file(received) != listed->bytes) {
          violation(s, "Sent " + printable(line.path) + ", which the caller did not receive whole");
          continue;
        }
        ++credited;
      }
    }
    // These tallies are not violations: a session hit by a fault may end in any of them.
    if (!have_result) {
      ++verdict.outcomes["no result log"];
    } else if (credited == s.files.size()) {
      ++verdict.outcomes["every file credited"];
    } else if (credited > 0) {
      ++verdict.outcomes["some files credited"];
    } else {
      ++verdict.outcomes["nothing credited"];
    }
    if (clean) {
      bool whole = end.caller_status == 0 && end.host_status == 0 && credited == s.files.size();
      if (s.upload) {
        // Compared as sorted lists, since the order of the credits does not matter. The count
        // alone would not do: for files a and b, crediting a twice gives 2 of 2, but the lists
        // differ.
        std::vector<std::string> sent;
        for (const CallerFile& file : s.files) {
          sent.push_back(file.bytes);
        }
        std::sort(sent.begin(), sent.end());
        std::sort(credited_bytes.begin(), credited_bytes.end());
        whole = whole && sent == credited_bytes;
      } else {
        for (std::size_t n = 0; whole && n < lines.size(); ++n) {
          whole = lines[n].path == download_path(layout, s, s.files[n]).string();
        }
      }
      if (!whole) {
        violation(s, std::string(s.follow_up ? "the next session on the node after a fault"
                                             : "a session with nothing wrong") +
                         " did not go through whole (host status " +
                         std::to_string(end.host_status) + ", caller status " +
                         std::to_string(end.caller_status) + ", " + std::to_string(credited) +
                         " of " + std::to_string(s.files.size()) + " credited)");
      }
    }
    // The work log reaches the system log once, whole; a pass killed or cut
    // off from its interpreter, or a full disk, may leave the append out.
    const std::string work_log = read_file(layout.node(s.node) / "DSZWORK.LOG");
    const std::string& log_before = before.system_logs.at(s.node);
    const std::string log_after = read_file(layout.system_log(s.node));
    // A kill that landed on dsz alone is no excuse, as the pass is still there to append the log.
    const bool may_skip = (end.kill_landed && f.kill != KillTarget::kDsz) || f.fill_node ||
                          f.fill_upload || !have_result;
    // With 15 bytes before and a work log of 40, the log must hold 55, or still 15 where the
    // append may be left out. A partial append fails in either case. This relies on a wave having
    // one session per node.
    if (log_after != log_before + work_log && !(may_skip && log_after == log_before)) {
      violation(s, "the system log does not hold the session's work log once (" +
                       std::to_string(log_before.size()) + " bytes before, " +
                       std::to_string(work_log.size()) + " in the work log, " +
                       std::to_string(log_after.size()) + " after)");
    }
    if (end.leftovers) {
      std::string names;
      for (const std::string& name : end.leftover_names) {
        names += " " + name;
      }
      violation(s, "processes of the session were left:" + names);
    }
  }

  for (const auto& [area, area_before] : before.upload_areas) {
    const TreeState after = area_state(area);
    // The session named is only a label for the message, as a shared area does not show who made a
    // change. One is always found, because look_before records areas of upload sessions only.
    const Session& first = *std::find_if(wave.begin(), wave.end(), [&](const Session& s) {
      return s.upload && upload_of(layout, c, s) == area;
    });
    for (const auto& [name, state] : area_before) {
      const bool top = fs::path(name).parent_path().empty();
      const bool staged = name.starts_with(kStagingPrefix);
      const bool stranded = name.starts_with(kStranded + "/") || name == kStranded;
      const auto now = after.find(name);
      // What lay at the top must be unchanged, except that an old staging directory may go. Below
      // dsz-stranded only a disappearance counts.
      if ((top && !staged && (now == after.end() || now->second != state)) ||
          (stranded && now == after.end())) {
        violation(first, "the upload area's " + printable(name) + " changed or went");
      }
    }
    std::size_t rescued = 0;
    for (const auto& [name, state] : after) {
      if (area_before.contains(name)) {
        continue;
      }
      const fs::path relative = name;
      if (relative.parent_path().empty()) {
        if (state.starts_with("f:")) {
          const std::string bytes = state.substr(2);
          // substr dropped the "f:" that tree_of puts before the bytes. A part of a file under a
          // final name is a violation; a whole file without credit is only tallied, since a
          // session can end between placing and reporting it.
          if (!any_of_bytes(case_files, bytes)) {
            violation(first, "the upload area holds " + printable(name) + " (" +
                                 std::to_string(bytes.size()) +
                                 " bytes), which no caller sent whole");
          } else if (std::find(credited_so_far.begin(), credited_so_far.end(),
                               (area / name).string()) == credited_so_far.end()) {
            ++verdict.outcomes["whole upload placed, not credited"];
          }
        } else if (!(state == "d" && (name.starts_with(kStagingPrefix) || name == kStranded))) {
          violation(first, "the upload area holds " + printable(name) + ", which is no file");
        }
      } else if (name.starts_with(kStranded + "/") && state.starts_with("f:")) {
        ++rescued;
      }
    }
    // One message from any session of the wave is enough, because the area does not tell which of
    // them moved the files.
    if (rescued > 0) {
      verdict.outcomes["files moved to dsz-stranded"] += static_cast<int>(rescued);
      bool told = false;
      for (const Session& s : wave) {
        told = told || read_file(layout.output(s, "host.err")).find(kStranded) != std::string::npos;
      }
      if (!told) {
        violation(first, "files went to " + kStranded + " with no message");
      }
    }
    // This looks at all of after, not just at new entries: a whole upload must also have cleared
    // what an earlier wave left. A kill anywhere in the wave lifts the rule, as the killed session
    // may have left its own directory.
    if (areas_with_clean_upload.contains(area) && !kill_in_wave) {
      for (const auto& [name, state] : after) {
        if (name.starts_with(kStagingPrefix) && fs::path(name).parent_path().empty()) {
          violation(first, "a staging directory is left after a whole upload: " + name);
        }
      }
    }
  }

  const TreeState outside = outside_state(layout);
  if (outside != before.outside) {
    std::string changed;
    for (const auto& [name, state] : outside) {
      const auto was = before.outside.find(name);
      if (was == before.outside.end() || was->second != state) {
        changed += " " + printable(name);
      }
    }
    // The loop above finds what is new or changed; entries that are gone show only from the
    // earlier state.
    for (const auto& [name, state] : before.outside) {
      if (!outside.contains(name)) {
        changed += " " + printable(name) + " (gone)";
      }
    }
    violation(wave.front(),
              "something outside the upload area and the node's files changed:" + changed);
  }
  return verdict;
}

}  // namespace soak
