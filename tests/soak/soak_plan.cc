// Drawing a case from its seed: the same seed gives the same case.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "tests/soak/soak.h"

namespace soak {
namespace {

using Random = std::mt19937_64;

// Each call takes from the case's generator, as do the other helpers here. Adding, dropping or
// moving a call therefore changes what a known seed gives from that point on.
bool chance(Random& random, double p) {
  return std::uniform_real_distribution<double>(0, 1)(random) < p;
}

// Both ends are included, so callers that pick from a list pass its size less one.
long long between(Random& random, long long low, long long high) {
  return std::uniform_int_distribution<long long>(low, high)(random);
}

// Even on a logarithmic scale, so small values come up as often as large ones: between 300 and
// 115,200 half the draws lie below about 5,900. low must be above zero.
double log_between(Random& random, double low, double high) {
  return std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(random));
}

// Names a caller may choose that the host must not take as they are: the
// bytes a console, the interpreter or a command line acts on, names the
// pass itself reads or runs, paths that reach out, the longest name.
const std::vector<std::string> kHostileNames = {"read me.txt",
                                                "back\\slash.txt",
                                                "semi;colon.txt",
                                                "pipe|name.txt",
                                                "amp&name.txt",
                                                "less<name.txt",
                                                "more>name.txt",
                                                "caret^name.txt",
                                                "per%cent%.txt",
                                                "dollar$HOME.txt",
                                                "star*.txt",
                                                "what?.txt",
                                                "quote\"name.txt",
                                                "back`tick`.txt",
                                                ".hidden",
                                                "-rf",
                                                "\xe9t\xe9.txt",
                                                "\xc3\xa9t\xc3\xa9.txt",
                                                "esc\x1b[31m.txt",
                                                "csi\xc2\x9b.txt",
                                                "bidi\xe2\x80\xae.txt",
                                                "line\nbreak.txt",
                                                "tab\tname.txt",
                                                "FOSSIL.CAP",
                                                "fossil.rel",
                                                "DSZWORK.LOG",
                                                "@QUENTRA.LST",
                                                "@tormave.lst",
                                                "QUENTR01.CTL",
                                                "xTORMAV01.LOG",
                                                "dsz-stranded",
                                                "DSZ-Stranded",
                                                ".dsz-receiving-9",
                                                "sub/inner.txt",
                                                "../up.txt",
                                                "game.zip",
                                                std::string(251, 'n') + ".txt"};

// Plain names; the upload areas hold game.zip before the case.
// Nodes that share an area draw from the first three, which clash.
const std::vector<std::string> kPlainNames = {"GAME.ZIP", "game.zip",   "NEWS.TXT",
                                              "data.bin", "Readme.1st", "notes.doc"};

// Draws once for each byte from the case's own generator, so the size of a file shifts every later
// draw.
std::string random_bytes(Random& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

// Small files, smaller on a slow line: a session stays short.
std::size_t draw_size(Random& random, long bits_per_second) {
  std::size_t most = 60'000;
  if (bits_per_second > 0) {
    // At ten bits a byte this is what the line carries in two seconds: 60 bytes at 300 bits per
    // second, 23,040 at 115,200.
    most = static_cast<std::size_t>(std::max(40L, bits_per_second / 10 * 2));
  }
  // One file in four is empty, one in four is short, and the other half range up to the full
  // limit.
  switch (between(random, 0, 3)) {
    case 0:
      return 0;
    case 1:
      // On a slow line the limit can lie below 600, as with 60 bytes at 300 bits per second, so
      // the smaller of the two holds.
      return static_cast<std::size_t>(
          between(random, 1, std::min(600LL, static_cast<long long>(most))));
    default:
      return static_cast<std::size_t>(between(random, 1, static_cast<long long>(most)));
  }
}

// Draws each kind of fault by itself, so a session may have several. Where in the session they
// strike is left to place_fault_points, since that depends on the files, which are drawn later.
Faults draw_faults(Random& random, bool upload, bool shared) {
  Faults faults;
  faults.shared_area = shared;
  if (chance(random, 0.22)) {
    faults.bits_per_second = static_cast<long>(log_between(random, 300, 115'200));
  }
  if (chance(random, 0.15)) {
    faults.noise = log_between(random, 1e-5, 3e-3);
  }
  if (chance(random, 0.12)) {
    for (long long n = between(random, 1, 3); n > 0; --n) {
      // The position is only provisional here: place_fault_points pulls it back to the session's
      // length.
      faults.delays.emplace_back(between(random, 0, 20'000),
                                 static_cast<int>(between(random, 100, 2500)));
    }
  }
  // Of ten equal draws two cut the line, two hang up, one goes silent and five leave the line
  // alone.
  switch (between(random, 0, 9)) {
    case 0:
    case 1:
      faults.line_end = LineEnd::kCut;
      break;
    case 2:
    case 3:
      faults.line_end = LineEnd::kHangUp;
      break;
    case 4:
      faults.line_end = LineEnd::kSilent;
      break;
    default:
      break;
  }
  if (chance(random, 0.15)) {
    const int signals[] = {SIGHUP, SIGTERM, SIGINT};
    faults.signal_number = signals[between(random, 0, 2)];
    faults.signal_delay_ms = static_cast<int>(between(random, 0, 600));
  }
  if (chance(random, 0.15)) {
    const KillTarget targets[] = {KillTarget::kDsz, KillTarget::kComshell, KillTarget::kPass};
    faults.kill = targets[between(random, 0, 2)];
    faults.kill_delay_ms = static_cast<int>(between(random, 0, 600));
  }
  // At most one of the two places fills up. For an upload it is the upload area in 70 of 100 such
  // draws, otherwise the node. A download takes the node, without a second draw.
  if (chance(random, 0.12)) {
    if (upload && chance(random, 0.7)) {
      faults.fill_upload = true;
    } else {
      faults.fill_node = true;
    }
  }
  // Only in an upload does the caller choose the names, so downloads keep to the plain ones.
  faults.hostile_names = upload && chance(random, 0.2);
  // Drawn last, so that it can wipe whatever was drawn above. A shared case is left out because
  // sharing the area is itself counted as a fault. The draw is made either way, as it stands first
  // in the condition.
  if (chance(random, 0.15) && !shared) {
    faults = Faults{};  // a session with nothing wrong: it must simply work
  }
  return faults;
}

// Byte counts within what the session moves, drawn once the files are known.
void place_fault_points(Random& random, Faults& faults, const std::vector<CallerFile>& files) {
  // About what the handshakes and the files take on the line.
  long long total = 400;
  for (const CallerFile& file : files) {
    // The 100 goes on top for an empty file as well. Files of 1000 and 0 bytes give 400 + 1100 +
    // 100 = 1600.
    total += static_cast<long long>(file.bytes.size()) + 100;
  }
  if (faults.line_end != LineEnd::kNone) {
    faults.line_end_at = between(random, 0, total);
  }
  if (faults.signal_number != 0) {
    faults.signal_at = between(random, 0, total);
  }
  if (faults.kill != KillTarget::kNone) {
    faults.kill_at = between(random, 0, total);
  }
  for (auto& delay : faults.delays) {
    // Positions were drawn up to 20,000 before the sizes were known. In a shorter session they
    // would never be reached, so they move to its estimated end.
    delay.first = std::min(delay.first, total);
  }
  if (faults.fill_upload || faults.fill_node) {
    // Anything from no room at all to about enough for the whole session, so the space can run out
    // at any stage or hardly at all.
    faults.room = between(random, 0, total);
  }
}

// Draws one to three files with different names. It needs the faults first, as they decide on
// hostile names and on the line speed that limits the sizes.
std::vector<CallerFile> draw_files(Random& random, const Faults& faults, bool shared_names) {
  std::vector<CallerFile> files;
  const long long count = between(random, 1, 3);
  std::vector<std::string> names;
  for (long long i = 0; i < count; ++i) {
    std::string name;
    // Draws again until the name is new to this session. This can end because there are at most
    // three files and even the shared choice has three names. The comparison is exact, so GAME.ZIP
    // and game.zip can both occur in one session.
    do {
      // Even a session marked hostile gets a plain name in three draws of ten, so both sorts can
      // meet in one batch.
      if (faults.hostile_names && chance(random, 0.7)) {
        name = kHostileNames[static_cast<std::size_t>(
            between(random, 0, static_cast<long long>(kHostileNames.size()) - 1))];
      } else if (shared_names) {
        name = kPlainNames[static_cast<std::size_t>(between(random, 0, 2))];
      } else {
        name = kPlainNames[static_cast<std::size_t>(
            between(random, 0, static_cast<long long>(kPlainNames.size()) - 1))];
      }
    } while (std::find(names.begin(), names.end(), name) != names.end());
    names.push_back(name);
    files.push_back({name, random_bytes(random, draw_size(random, faults.bits_per_second))});
  }
  return files;
}

}  // namespace

// Decides which sessions draw_case follows up and which ones run_case counts as "none". It must
// cover the same fields as fault_kinds, or a session could be missing from the table or be listed
// under both.
bool any_fault(const Faults& f) {
  return f.line_end != LineEnd::kNone || f.signal_number != 0 || f.kill != KillTarget::kNone ||
         f.fill_upload || f.fill_node || f.noise > 0 || f.bits_per_second > 0 ||
         !f.delays.empty() || f.hostile_names || f.shared_area;
}

// The texts become keys in the report, which has one entry a line, so they may hold blanks but no
// line break.
std::vector<std::string> fault_kinds(const Faults& f) {
  std::vector<std::string> kinds;
  switch (f.line_end) {
    case LineEnd::kCut:
      kinds.emplace_back("line drops at a byte");
      break;
    case LineEnd::kHangUp:
      kinds.emplace_back("caller hangs up (SIGHUP) at a byte");
      break;
    case LineEnd::kSilent:
      kinds.emplace_back("line goes silent at a byte");
      break;
    case LineEnd::kNone:
      break;
  }
  if (f.signal_number != 0) {
    // Any number other than the first two is shown as SIGINT, which fits the three that
    // draw_faults picks from. A new signal there needs a branch here.
    kinds.push_back(std::string(f.signal_number == SIGHUP    ? "SIGHUP"
                                : f.signal_number == SIGTERM ? "SIGTERM"
                                                             : "SIGINT") +
                    " to the pass's group");
  }
  switch (f.kill) {
    case KillTarget::kDsz:
      kinds.emplace_back("SIGKILL to dsz");
      break;
    case KillTarget::kComshell:
      kinds.emplace_back("SIGKILL to comshell");
      break;
    case KillTarget::kPass:
      kinds.emplace_back("SIGKILL to the pass");
      break;
    case KillTarget::kNone:
      break;
  }
  if (f.fill_upload) {
    kinds.emplace_back("upload area fills up");
  }
  if (f.fill_node) {
    kinds.emplace_back("node fills up");
  }
  if (f.noise > 0) {
    kinds.emplace_back("noisy line");
  }
  if (f.bits_per_second > 0) {
    kinds.emplace_back("slow line");
  }
  if (!f.delays.empty()) {
    kinds.emplace_back("bursts of delay");
  }
  if (f.hostile_names) {
    kinds.emplace_back("hostile names");
  }
  if (f.shared_area) {
    kinds.emplace_back("shared upload area, clashing names");
  }
  return kinds;
}

std::uint64_t case_seed(std::uint64_t soak_seed, std::uint64_t index) {
  // splitmix64: neighbouring indices give unrelated seeds.
  std::uint64_t z = soak_seed + (index + 1) * 0x9E3779B97F4A7C15ULL;
  // With a fixed soak seed, each step from index to result can be undone, so different indices
  // never give the same case seed. That matters because case directories and reports are named by
  // the seed alone. The index + 1 above keeps soak seed 0 with index 0 from giving 0.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Draws the sessions that run first, one for each node, and then a faultless follow-up for each
// that had a fault. Everything comes from one generator, so the order of the statements is part of
// what a seed means.
Case draw_case(std::uint64_t seed) {
  Random random(seed);
  Case c;
  c.seed = seed;
  c.shared = chance(random, 0.2);
  c.nodes = c.shared ? static_cast<int>(between(random, 2, 3)) : 1;
  const bool tormavel_for_all = chance(random, 0.4);
  // Nodes that share an area always upload, since only uploads can clash there.
  const bool upload = c.shared || chance(random, 0.6);
  for (int node = 1; node <= c.nodes; ++node) {
    Session s;
    s.node = node;
    // In a shared case each node draws for itself, so both settings can meet in one area.
    s.tormavel = c.shared ? chance(random, 0.4) : tormavel_for_all;
    s.upload = upload;
    // These three steps depend on each other: the files need the line speed and the hostile flag,
    // and the fault points need the file sizes.
    s.faults = draw_faults(random, s.upload, c.shared);
    s.files = draw_files(random, s.faults, c.shared);
    place_fault_points(random, s.faults, s.files);
    // Case 42 gives node 2 the marker "42-2" and its follow-up "42-2-next", so the download files
    // of the two waves lie in separate directories.
    s.marker = std::to_string(seed) + "-" + std::to_string(node);
    c.first.push_back(s);
  }
  for (const Session& first : c.first) {
    // A shared area counts as a fault, so in a shared case every node gets a follow-up.
    if (!any_fault(first.faults)) {
      continue;
    }
    Session s;
    s.node = first.node;
    s.tormavel = first.tormavel;
    s.upload = first.upload;
    s.follow_up = true;
    // s.faults still has its defaults, which means plain names and full speed. With false for
    // shared names, the follow-up draws from all six even in a shared case.
    s.files = draw_files(random, s.faults, false);
    s.marker = first.marker + "-next";
    c.next.push_back(s);
  }
  return c;
}

}  // namespace soak
