/*
 * Carries out one transfer from the parsed command to the exit status. run_transfer first settles
 * whether messages may be written at all, then Transfer::run builds the program and its arguments
 * and goes on to send() or receive(). Both go through over_port(), which opens the port and the
 * work log, runs the transfer and keeps its report in report_; they then turn that report into
 * work-log entries, which finish() appends. A receive works in a staging directory, and its files
 * are settled from there after the run. The status is 0 only when the run succeeded and each entry
 * carries the letter of a whole file.
 */
#include "dsz/transfer.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "dos/file_names.h"
#include "dsz/outcomes.h"
#include "dsz/path_names.h"
#include "dsz/received_files.h"
#include "dsz/run_lrzsz.h"
#include "dsz/upload_names.h"
#include "dsz/ymodem_port.h"
#include "posix/files.h"
#include "posix/program_search.h"
#include "posix/serial_port.h"
#include "posix/stream_files.h"

namespace dsz {
namespace {

using std::chrono::seconds;

constexpr seconds kSpareTime{600};
constexpr seconds kTimeWithoutEstimate{7200};
constexpr seconds kIdleLimit{60};
constexpr long long kBitsPerByte = 10;  // with start and stop bit
constexpr std::string_view kDefaultWorkLog = "DSZWORK.LOG";

// Set when our standard error is the port itself (a console that is the
// caller's line): there, anything written would reach the caller's program
// as part of the transfer, so dsz says nothing.
bool console_is_line = false;

// console_is_line must be set before the first call; run_transfer does so before it makes the
// Transfer.
void say(const std::string& message) {
  if (!console_is_line) {
    posix::write_stream(posix::kStandardError, "dsz: " + message + "\n");
  }
}

// A positive whole number of seconds.
std::optional<seconds> seconds_setting(const std::optional<std::string>& setting) {
  if (!setting) {
    return std::nullopt;
  }
  long long value = 0;
  const char* end = setting->data() + setting->size();
  // from_chars skips no blanks and takes no plus sign, and stopping short of the end counts as a
  // failure. \"90\" gives 90 seconds; \"90s\", \" 90\", \"0\", \"-5\" and a number too large for
  // the type give nothing, and the caller falls back to its own value.
  const auto [stop, error] = std::from_chars(setting->data(), end, value);
  if (error != std::errc{} || stop != end || value <= 0) {
    return std::nullopt;
  }
  return seconds{value};
}

posix::FlowControl flow_of(Handshake handshake) {
  switch (handshake) {
    case Handshake::kOn:
    case Handshake::kBoth:
      return posix::FlowControl::kHardware;
    case Handshake::kOff:
      return posix::FlowControl::kNone;
    default:
      // Terminal settings have no CTS-only or slow handshake: the port keeps
      // what it has.
      return posix::FlowControl::kUnchanged;
  }
}

// `streaming` is looked at only when `program` is empty; lrzsz gets its options through
// `arguments`.
struct PreparedRun {
  std::string program;     // empty: dsz receives Ymodem itself
  bool streaming = false;  // and asks for Ymodem-G
  std::vector<std::string> arguments;
};

// How the run over the port went; all false when there was none.
struct PortRun {
  bool started = false;
  bool succeeded = false;  // it ran to its end and exited with 0
  bool line_lost = false;  // the line went, or a stop signal came
};

// What the work log's lines take from the command and the run, told once.
// The protocol alone decides the letter of a file that went across whole.
LineFacts line_facts(const TransferCommand& command, const PortRun& run) {
  const bool zmodem = command.transfer->protocol == Protocol::kZmodem;
  const bool sending = command.transfer->direction == Direction::kSend;
  LineFacts facts;
  // A send gives 'z' for Zmodem and 'S' for the rest, a receive 'Z' and 'R'. finish() compares
  // each entry with this letter, so a whole file must carry exactly it.
  facts.whole_letter = sending ? (zmodem ? 'z' : 'S') : (zmodem ? 'Z' : 'R');
  facts.lrzsz_succeeded = run.succeeded;
  facts.line_lost = run.line_lost;
  // The estimate's speed stands in when the command gives none.
  facts.bps = command.speed.value_or(command.estimate_speed);
  facts.block_size = command.transfer->block_size;
  return facts;
}

// The transfer itself, over an opened port; the caller closes it.
LrzszRun run_over(const PreparedRun& prepared, const LrzszLine& line, const std::string& directory,
                  const std::string& word, LrzszReportReader::KnownNames known_names) {
  // known_names serves lrzsz's report reader alone; dsz's own Ymodem receiver takes `say` for its
  // messages instead.
  LrzszRun run = prepared.program.empty() ? receive_ymodem(line, directory, prepared.streaming, say)
                                          : run_lrzsz(prepared.program, prepared.arguments, line,
                                                      directory, std::move(known_names));
  if (!run.started) {
    say("cannot start " + prepared.program + ": " + run.error);
    return run;
  }
  // Comes before the messages below, so that they start on a line of their own. It is written
  // directly because say() would put \"dsz: \" in front.
  if (run.stop != posix::RelayStop::kNone && run.ended_within_line && !console_is_line) {
    posix::write_stream(posix::kStandardError, "\n");  // lrzsz was cut off within a line
  }
  const auto in_seconds = [](std::chrono::milliseconds limit) {
    return std::to_string(std::chrono::duration_cast<seconds>(limit).count());
  };
  switch (run.stop) {
    case posix::RelayStop::kOverall:
      say(word + " did not end within " + in_seconds(line.limits.overall) +
          " seconds and was stopped");
      break;
    case posix::RelayStop::kIdle:
      // In a send either direction counts as activity, so the message speaks of the line; in a
      // receive only the caller's bytes do.
      say((line.limits.caller_receives ? "nothing crossed the line for "
                                       : "the caller sent nothing for ") +
          in_seconds(line.limits.idle) + " seconds: " + word + " was stopped");
      break;
    case posix::RelayStop::kLineLost:
      say("the line was lost: " + word + " was stopped");
      break;
    // A stop by signal is told by over_port(), once this returns.
    default:
      break;
  }
  return run;
}

// State of a single transfer. The command and the settings are held by reference and must outlive
// it. run() fills prepared_ and work_log_name_ before send() or receive() is called, and
// over_port() fills report_, which they read afterwards.
class Transfer {
 public:
  Transfer(const TransferCommand& command, const Settings& settings)
      : command_(command), settings_(settings), word_(command.transfer->word) {}

  int run() {
    const posix::Result<std::string> current = posix::current_directory();
    if (current.system_error != 0) {
      say("cannot tell the current directory: " + std::string(std::strerror(current.system_error)));
      return 1;
    }
    current_directory_ = current.value;
    // An empty program name means that dsz receives Ymodem itself, so there is nothing to look
    // for.
    if (!command_.transfer->program.empty()) {
      const std::optional<std::string> program =
          posix::find_lrzsz(command_.transfer->program, settings_.program_path);
      if (!program) {
        say("lrzsz's " + std::string(command_.transfer->program) +
            " is not installed (Debian: apt-get install lrzsz)");
        return 1;
      }
      prepared_.program = *program;
    }
    for (const std::string_view argument : command_.transfer->arguments) {
      prepared_.arguments.emplace_back(argument);
    }
    for (const OptionRule* option : command_.options) {
      // An option may have no lrzsz counterpart; it is then accepted without adding an argument.
      if (!option->lrzsz.empty()) {
        prepared_.arguments.emplace_back(option->lrzsz);
      }
      // Noted whichever way the protocol is run; the flag stays set once any option has set it.
      prepared_.streaming = prepared_.streaming || option->option == "-g";
    }
    if (!settings_.work_log) {
      say("DSZLOG is not set: the work log is " + std::string(kDefaultWorkLog) + " in " +
          current_directory_);
    }
    // The name is fixed here, but the log is opened only when over_port() or finish() needs it.
    work_log_name_ =
        dos::resolve_name_for_create(settings_.work_log.value_or(std::string(kDefaultWorkLog)));
    const int status = command_.transfer->direction == Direction::kSend ? send() : receive();
    // Closed here, after send() or receive(), so that none of their many returns has to do it.
    posix::close_stream(work_log_);
    return status;
  }

 private:
  int send() {
    const SendList list = list_send_files(command_.names);
    if (!list.error.empty()) {
      say(list.error + "; nothing sent");
      return 1;
    }
    // Counts only files that are offered, as the time limit is worked out from it; a file left out
    // must not lengthen it.
    long long bytes = 0;
    std::vector<std::string> offered;
    for (const SendFile& file : list.files) {
      if (!file.error.empty()) {
        say(file.listed + ": " + file.error + "; not sent");
        continue;
      }
      bytes += file.size;
      // An absolute path is never read as an option.
      offered.push_back(joined_path(current_directory_, file.listed));
      // Added after the options that run() put in, so the paths come last.
      prepared_.arguments.push_back(offered.back());
    }
    // With nothing to offer the port is not opened and the run stays all false, so finish()
    // returns 1.
    PortRun run;
    if (!offered.empty()) {
      // Holds the absolute paths just as they are passed to lrzsz. The callback refers to this
      // set, which lives until over_port() has returned.
      const std::unordered_set<std::string> offered_names(offered.begin(), offered.end());
      run = over_port(
          current_directory_, time_limit(command_, bytes, settings_.time_limit),
          [&](std::string_view name) { return offered_names.contains(std::string(name)); });
    }
    const LineFacts facts = line_facts(command_, run);
    return finish(send_entries(list.files, report_, facts), facts);
  }

  int receive() {
    ReceiveDirectory directory{"", current_directory_};
    if (!command_.names.empty()) {
      directory.as_given = dos::resolve_existing_name(command_.names.front());
    }
    // Checked before anything is made on the disk or the port is touched.
    if (posix::file_kind(joined_path(current_directory_, directory.as_given)) !=
        posix::FileKind::kDirectory) {
      say("no receive directory " + directory.as_given + "; nothing received");
      return 1;
    }
    // Done before this run has a staging directory, so its own cannot be among those looked at.
    for (const std::string& message : rescue_stranded_files(directory)) {
      say(message);
    }
    const StagingMade made = make_staging_directory(directory);
    if (!made.staging) {
      say("cannot receive into " + directory.as_given + ": " + made.error);
      return 1;
    }
    const Staging& staging = *made.staging;
    StagedNames staged_names(staging);
    // The program runs inside the staging directory, so relative names it creates land there. The
    // length of a receive is not known from files, hence the 0: the limit rests on the command's
    // estimate or the two-hour default.
    const PortRun run =
        over_port(staging.path, time_limit(command_, 0, settings_.time_limit),
                  [&](std::string_view name) { return staged_names.contains(name); });
    const LineFacts facts = line_facts(command_, run);
    std::vector<WorkLogEntry> entries;
    // Without a started run there is nothing to settle: the staging directory is removed and the
    // status is 1.
    if (run.started) {
      // The trust boundary: only what really lies in the staging directory
      // is a file, and lrzsz's words are matched against it.
      const std::vector<std::string> staged = staged_entries(staging.path);
      Settling settling(directory, {last_component(work_log_name_)}, say);
      for (const Arrival& arrival : arrivals(report_, staged, facts.lrzsz_succeeded)) {
        // A file lrzsz named that never lay there gets no line: its name
        // may be the tail of a caller's name that held a line break.
        if (!arrival.entry.empty()) {
          entries.push_back(settle(arrival, settling, staging.lock, facts));
        }
      }
    }
    // Must follow the loop, since settle() reaches the files through this directory's handle.
    remove_staging_directory(staging);
    // A run that started but left no entries still goes to finish(), where the program's success
    // alone decides.
    return run.started ? finish(entries, facts) : 1;
  }

  // lrzsz counts what came over the line, not what reached the disk: on a
  // full one it ends a file well that holds less than its announced length.
  bool written_whole(const Arrival& arrival, posix::StreamHandle staging) {
    // Nothing to compare when the file is already known to be incomplete or no length was
    // announced (a negative total). True here does not mean whole: settle() tests `arrival.whole`
    // itself.
    if (!arrival.whole || arrival.report.total < 0) {
      return true;
    }
    const long long written = staged_size(staging, arrival.entry);
    // With 5000 bytes announced and 4096 on the disk this fails, the shortfall is told and the
    // file counts as not whole.
    if (written == arrival.report.total) {
      return true;
    }
    say(console_form(arrival.entry) + ": " + std::to_string(arrival.report.total) +
        " bytes came, " + std::to_string(written) + " reached the disk (is it full?)");
    return false;
  }

  // The work-log line of one arrival.
  WorkLogEntry settle(const Arrival& arrival, Settling& settling, posix::StreamHandle staging,
                      const LineFacts& facts) {
    // `arrival.whole` is tested first, so a transfer that broke off does not also bring up the
    // message about a full disk.
    const SettledFile file =
        settling.settle(staging, arrival.entry, arrival.whole && written_whole(arrival, staging));
    WorkLogEntry entry;
    // The letter follows what settling made of the file, not what lrzsz said of it.
    entry.letter = file.received ? facts.whole_letter : failed_letter(facts);
    // The settled size is preferred; the count from the report is used only when there is none.
    entry.bytes = file.bytes.value_or(arrival.report.bytes);
    entry.bps = facts.bps;
    entry.cps = arrival.report.cps;
    entry.errors = arrival.report.retries;
    // 0 means the report gave no block size, and the command's is used.
    entry.block_size =
        arrival.report.block_size != 0 ? arrival.report.block_size : facts.block_size;
    entry.path = file.shown;
    return entry;
  }

  // Keeps lrzsz's output.
  PortRun over_port(const std::string& directory, seconds limit,
                    LrzszReportReader::KnownNames known_names) {
    // The steps are in order: port, work log, check for a signal, run. A failure in any of the
    // first three returns an all-false PortRun and leaves report_ empty.
    const std::string device =
        settings_.port_device.value_or(posix::default_port_device(command_.port));
    const posix::PortOpening opening =
        posix::open_serial_port(device, {command_.speed, flow_of(command_.handshake)});
    // kInheritStream stands for \"no handle\" here, as it does for work_log_.
    if (opening.port.handle == posix::kInheritStream) {
      say("cannot use port " + std::to_string(command_.port) + " (" + device + "): " +
          (opening.unsupported_speed ? "no such speed " + std::to_string(*command_.speed)
                                     : std::string(std::strerror(opening.system_error))));
      return {};
    }
    // From here on each return must close the port first.
    posix::SerialPort port = opening.port;
    // Opened before anything can arrive, so that nothing arrives that the
    // log cannot be told of.
    if (!open_work_log()) {
      posix::close_serial_port(port);
      return {};
    }
    // Catches a signal that came while the port and the log were being opened, before a program is
    // started.
    if (const int signal_number = posix::stop_signal(); signal_number != 0) {
      say("stopped by signal " + std::to_string(signal_number) + " before " + word_ + " began");
      posix::close_serial_port(port);
      return {};
    }
    const bool sending = command_.transfer->direction == Direction::kSend;
    // `line` holds a reference to `port`, which therefore has to stay in place until run_over()
    // returns. In a send it is the caller who receives, so `sending` is passed for that.
    const LrzszLine line{port, {limit, idle_limit(settings_.idle_limit), sending}, console_is_line};
    LrzszRun run = run_over(prepared_, line, directory, word_, std::move(known_names));
    if (run.stop == posix::RelayStop::kSignal) {
      say("stopped by signal " + std::to_string(posix::stop_signal()) + ": " + word_ +
          " was ended; what arrived whole is kept");
    }
    posix::close_serial_port(port);
    // Moved out only after the last use of the run's messages; send() and receive() read it once
    // this returns.
    report_ = std::move(run.report);
    // The exit status is looked at only for a run that started. A stop by the overall or idle
    // limit does not count as a lost line.
    return {run.started, run.started && run.end.exited && run.end.status == 0,
            run.stop == posix::RelayStop::kSignal || run.stop == posix::RelayStop::kLineLost};
  }

  // Says once why it cannot be opened.
  bool open_work_log() {
    // Called once before the run and again by finish(): a log already open is used again, and a
    // refusal is remembered without a second message. In a send with nothing to offer, the call
    // from finish() is the first.
    if (work_log_ != posix::kInheritStream || work_log_refused_) {
      return !work_log_refused_;
    }
    const posix::OpenedStream opened =
        posix::open_stream(work_log_name_, posix::StreamMode::kAppend);
    work_log_refused_ = opened.system_error != 0;
    if (work_log_refused_) {
      say("cannot open the work log " + work_log_name_ + ": " + std::strerror(opened.system_error) +
          "; nothing transferred");
      return false;
    }
    work_log_ = opened.value;
    return true;
  }

  int finish(const std::vector<WorkLogEntry>& entries, const LineFacts& facts) {
    // Starts from the program's own success, so a failed exit gives status 1 even when each entry
    // is whole.
    bool all_whole = facts.lrzsz_succeeded;
    for (const WorkLogEntry& entry : entries) {
      all_whole = all_whole && entry.letter == facts.whole_letter;
    }
    // No entries means nothing to write, and the log is not opened for it.
    if (entries.empty()) {
      return all_whole ? 0 : 1;
    }
    if (!open_work_log()) {
      return 1;
    }
    // A log that cannot be written gives status 1 even when all files came whole, because the host
    // learns of them from the log.
    if (const int error = append_work_log(work_log_, entries); error != 0) {
      say("cannot write the work log " + work_log_name_ + ": " + std::strerror(error) +
          "; the host is told of none of these files, and what was received stays where it was "
          "placed");
      return 1;
    }
    return all_whole ? 0 : 1;
  }

  const TransferCommand& command_;
  const Settings& settings_;
  std::string word_;
  std::string current_directory_;
  PreparedRun prepared_;
  LrzszReport report_;
  std::string work_log_name_;
  posix::StreamHandle work_log_ = posix::kInheritStream;
  bool work_log_refused_ = false;
};

}  // namespace

seconds time_limit(const TransferCommand& command, long long bytes_to_send,
                   const std::optional<std::string>& setting) {
  if (const std::optional<seconds> value = seconds_setting(setting)) {
    return *value;
  }
  // The larger of the two is taken, so an estimate that is too small cannot cut short a send of
  // known size.
  const long long length = std::max<long long>(command.estimate_length, bytes_to_send);
  const long long speed = command.speed.value_or(command.estimate_speed);
  // Also keeps a speed of 0 out of the division below.
  if (length <= 0 || speed <= 0) {
    return kTimeWithoutEstimate;
  }
  // For 1,152,000 bytes at 115200 this is 600 + 2 * 1,152,000 * 10 / 115200 = 800 seconds. The
  // multiplication comes first, so only the last fraction of a second is dropped.
  return kSpareTime + seconds{2 * length * kBitsPerByte / speed};
}

seconds idle_limit(const std::optional<std::string>& setting) {
  return seconds_setting(setting).value_or(kIdleLimit);
}

int run_transfer(const TransferCommand& command, const Settings& settings) {
  // Uses the same choice of device as over_port(), so the comparison is about the port that will
  // really be opened. It has to come before run(), whose first messages depend on it.
  console_is_line = posix::names_same_file(
      settings.port_device.value_or(posix::default_port_device(command.port)),
      posix::kStandardError);
  return Transfer(command, settings).run();
}

}  // namespace dsz
