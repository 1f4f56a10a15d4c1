// One transfer as DSZ runs it: the port opened and set, the lrzsz program
// run over it within a time limit, and one work-log line per file.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "dsz/command_words.h"

namespace dsz {

// What DSZ takes from the environment.
struct Settings {
  std::optional<std::string> port_device;  // DSZPORT<N>
  std::optional<std::string> work_log;     // DSZLOG; DSZWORK.LOG without it
  std::optional<std::string> time_limit;   // DSZLIMIT, in seconds
  std::optional<std::string> idle_limit;   // DSZIDLE, in seconds
  std::string program_path;                // PATH, where lrzsz is found
};

// DSZLIMIT when it is a number of seconds. Else, with a length (the
// estimate's, or what a send sends) and a speed (speed, else the
// estimate's), ten minutes plus twice the time the bytes take at ten bits
// each; else two hours. A hung lrzsz is killed when the limit runs out.
std::chrono::seconds time_limit(const TransferCommand& command, long long bytes_to_send,
                                const std::optional<std::string>& setting);

// DSZIDLE when it is a number of seconds, else a minute: a transfer that
// hears no byte from the caller for that long (in a send: nor sees the port
// take one) is stopped, and its files count as failed.
std::chrono::seconds idle_limit(const std::optional<std::string>& setting);

// The exit status: 0 when every file went across whole, 1 otherwise.
int run_transfer(const TransferCommand& command, const Settings& settings);

}  // namespace dsz
