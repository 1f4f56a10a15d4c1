/*
 * Turns lrzsz's report into a result per file, for both directions. In a send the caller's list
 * leads: each listed file yields one line, and the report's rows go by position to the files
 * without an error. In a receive the report leads: its rows claim staging entries by name, and
 * unclaimed entries follow at the end.
 */
#include "dsz/outcomes.h"

#include <deque>
#include <string>
#include <unordered_map>

#include "dsz/path_field.h"

namespace dsz {
namespace {

// Starts from the failed letter, which send_entries replaces once a row proves the file whole;
// without a row the counts keep their defaults.
WorkLogEntry entry_for(const FileReport* report, const LineFacts& facts) {
  WorkLogEntry entry;
  entry.letter = failed_letter(facts);
  entry.bps = facts.bps;
  entry.block_size = facts.block_size;
  if (report != nullptr) {
    entry.bytes = report->bytes;
    entry.cps = report->cps;
    entry.errors = report->retries;
  }
  return entry;
}

}  // namespace

char failed_letter(const LineFacts& facts) {
  return facts.line_lost ? 'L' : 'E';
}

std::vector<WorkLogEntry> send_entries(const std::vector<SendFile>& files,
                                       const LrzszReport& report, const LineFacts& facts) {
  std::vector<WorkLogEntry> entries;
  std::size_t reported = 0;
  for (const SendFile& file : files) {
    const FileReport* sent = nullptr;
    // A file with an error uses up no row, so the files after it still meet their own.
    if (file.error.empty() && reported < report.files.size()) {
      sent = &report.files[reported++];
    }
    WorkLogEntry entry = entry_for(sent, facts);
    if (!file.error.empty()) {
      entry.letter = 'E';  // never offered: the line has nothing to do with it
    } else if (sent != nullptr && sent->closed && !sent->skipped && !sent->unreadable) {
      entry.letter = facts.whole_letter;
      entry.bytes = file.size;  // sb counts whole blocks
    }
    entry.path = shown_sent_path(file.listed);
    entries.push_back(entry);
  }
  return entries;
}

std::vector<Arrival> arrivals(const LrzszReport& report, const std::vector<std::string>& entries,
                              bool lrzsz_succeeded) {
  std::vector<Arrival> found;
  std::vector<bool> matched(entries.size(), false);
  // The entries not matched yet, by their names, in their order.
  std::unordered_map<std::string, std::deque<std::size_t>> unmatched;
  for (std::size_t entry = 0; entry < entries.size(); ++entry) {
    unmatched[entries[entry]].push_back(entry);
  }
  for (std::size_t index = 0; index < report.files.size(); ++index) {
    const FileReport& file = report.files[index];
    if (file.skipped || file.unreadable) {
      continue;
    }
    Arrival arrival{"", file, false};
    // Each match takes the entry out of the queue, so a second row of the same name cannot claim
    // the same file.
    if (const auto same = unmatched.find(file.name);
        same != unmatched.end() && !same->second.empty()) {
      const std::size_t entry = same->second.front();
      same->second.pop_front();
      matched[entry] = true;
      arrival.entry = entries[entry];
    }
    // A later row counts even if it was skipped: lrzsz had moved past this file.
    const bool went_on = index + 1 < report.files.size();
    // A negative total means no announced length, which proves nothing.
    const bool counted_all = file.total >= 0 && file.bytes == file.total;
    arrival.whole = !arrival.entry.empty() && file.closed && !file.removed &&
                    (went_on || lrzsz_succeeded || counted_all);
    found.push_back(arrival);
  }
  for (std::size_t entry = 0; entry < entries.size(); ++entry) {
    if (!matched[entry]) {
      FileReport file;
      file.name = entries[entry];
      found.push_back({entries[entry], file, lrzsz_succeeded});
    }
  }
  return found;
}

}  // namespace dsz
