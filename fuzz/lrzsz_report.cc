// lrzsz's report: any output reads as a report of files it names, the same
// whether its lines end at CR or at LF.
#include <algorithm>
#include <cstdint>
#include <string>

#include "dsz/lrzsz_report.h"
#include "fuzz/fuzz_support.h"

namespace {

// Serves as the element test of std::equal below, so two reports match only when name, flags,
// sizes, rate and retries all agree.
bool same_files(const dsz::FileReport& a, const dsz::FileReport& b) {
  return a.name == b.name && a.closed == b.closed && a.skipped == b.skipped &&
         a.removed == b.removed && a.unreadable == b.unreadable && a.bytes == b.bytes &&
         a.total == b.total && a.cps == b.cps && a.retries == b.retries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output = fuzz::bytes_of(data, size);
  const dsz::LrzszReport report = dsz::read_lrzsz_report(output);
  for (const dsz::FileReport& file : report.files) {
    // find gives 0 for an empty name, so only a name whose bytes do not stand together in the
    // output fails here.
    fuzz::require(output.find(file.name) != std::string::npos, "a file is named as lrzsz named it");
  }
  std::string with_lf = output;
  // A CR LF pair becomes LF LF, so the second reading meets an empty line there, which must not
  // alter the report.
  std::replace(with_lf.begin(), with_lf.end(), '\r', '\n');
  const dsz::LrzszReport again = dsz::read_lrzsz_report(with_lf);
  // With both ends given, std::equal also compares the lengths, so a file lost or gained fails
  // too.
  fuzz::require(again.transfer_complete == report.transfer_complete &&
                    std::equal(again.files.begin(), again.files.end(), report.files.begin(),
                               report.files.end(), same_files),
                "lines ending at CR read as lines ending at LF");
  return 0;
}
