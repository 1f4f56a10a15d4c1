// The soak: many whole passes (quentrax or tormavel, comshell, dsz, lrzsz)
// with the caller's lrzsz on the far end of a pseudo-terminal line of the
// soak's own, each under faults drawn from a seed; after every wave of
// sessions one checker looks at what the caller sent and received and at
// what the host can see.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace soak {

namespace fs = std::filesystem;

struct Programs {
  fs::path directory;  // quentrax, tormavel, comshell and dsz, side by side
};

// How the file system of an upload area or a node is made to fill up.
enum class FillMethod { kOwnFileSystem, kFileSizeLimit };

struct CallerFile {
  std::string name;   // as the caller names it (sz -f sends it whole)
  std::string bytes;  // unique within a case, but for empty files
};

enum class LineEnd { kNone, kCut, kHangUp, kSilent };
enum class KillTarget { kNone, kDsz, kComshell, kPass };

// What happens to one session; -1 for a byte count that never comes.
struct Faults {
  LineEnd line_end = LineEnd::kNone;
  long long line_end_at = -1;
  int signal_number = 0;
  long long signal_at = -1;
  int signal_delay_ms = 0;
  KillTarget kill = KillTarget::kNone;
  long long kill_at = -1;
  int kill_delay_ms = 0;
  bool fill_upload = false;                       // the upload area's file system fills up
  bool fill_node = false;                         // the node's file system fills up
  long long room = 0;                             // what is left on it
  double noise = 0;                               // per byte: flipped, dropped or doubled
  long bits_per_second = 0;                       // 0: as fast as the pseudo-terminal goes
  std::vector<std::pair<long long, int>> delays;  // at a byte count, milliseconds
  bool hostile_names = false;
  bool shared_area = false;  // set for every session of a shared wave
};

bool any_fault(const Faults& faults);
// The kinds present, as the table names them.
std::vector<std::string> fault_kinds(const Faults& faults);

struct Session {
  int node = 1;  // 1..3
  bool tormavel = false;
  bool upload = true;
  bool follow_up = false;  // the next session on a node after a fault
  std::vector<CallerFile> files;
  Faults faults;
  std::string marker;  // in the environment of every process of the session
};

// One case: a first wave of sessions side by side (several nodes into one
// upload area when shared), then the next session on each node a fault hit.
struct Case {
  std::uint64_t seed = 0;
  std::vector<Session> first;
  std::vector<Session> next;
  int nodes = 1;
  bool shared = false;
};

Case draw_case(std::uint64_t seed);
std::uint64_t case_seed(std::uint64_t soak_seed, std::uint64_t index);

// Where a case lives.
struct Layout {
  fs::path root;
  fs::path bbs() const { return root / "bbs"; }
  fs::path node(int n) const { return root / ("node" + std::to_string(n)); }
  fs::path upload(int n, bool shared) const {
    return root / (shared ? std::string("upload") : "upload" + std::to_string(n));
  }
  fs::path files() const { return root / "files"; }
  fs::path system_log(int n) const { return bbs() / "log" / ("node" + std::to_string(n) + ".log"); }
  fs::path control(const Session& s) const;
  fs::path result_log(const Session& s) const;
  fs::path caller(const Session& s) const { return root / ("caller-" + s.marker) / "work"; }
  fs::path output(const Session& s, const std::string& what) const {
    return root / "out" / (s.marker + "." + what);
  }
};

// What a session ended with, as the line saw it.
struct LineEndState {
  int host_status = -1;    // -1: a signal ended it
  int caller_status = -1;  // -1: killed
  bool kill_landed = false;
  bool leftovers = false;  // processes of the session outlived their bound
  std::vector<std::string> leftover_names;
};

// Runs the sessions side by side over lines of their own and waits for all.
std::vector<LineEndState> run_wave(const Programs& programs, const Layout& layout,
                                   const std::vector<Session>& sessions, FillMethod fill);

// The processes whose environment holds the marker: process id and name.
std::vector<std::pair<pid_t, std::string>> processes_of(const std::string& marker);

// The files of a tree by relative path: "d" for a directory, "l:" and the
// target for a link, else "f:" and the bytes.
using TreeState = std::map<std::string, std::string>;
TreeState tree_state(const fs::path& root);

// The checker: what it saw of one wave.
struct WaveBefore {
  TreeState outside;                           // what no session may change
  std::map<fs::path, TreeState> upload_areas;  // each area as it was
  std::map<int, std::string> system_logs;
};

struct Verdict {
  std::vector<std::string> violations;
  std::map<std::string, int> outcomes;
};

WaveBefore look_before(const Layout& layout, const Case& c, const std::vector<Session>& wave);
Verdict check_wave(const Layout& layout, const Case& c, const std::vector<Session>& wave,
                   const std::vector<LineEndState>& ends, const WaveBefore& before,
                   std::vector<std::string>& credited_so_far);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);

}  // namespace soak
