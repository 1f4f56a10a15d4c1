// The files a send names: the lines of each @LIST file, and each other name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dsz {

struct SendFile {
  std::string listed;  // as listed, its name's case matched to the disk
  std::string error;   // why it cannot be sent; empty when it can
  long long size = 0;
};

struct SendList {
  std::vector<SendFile> files;
  std::string error;  // an @LIST that cannot be read; then nothing is sent
};

// A list has one path a line, ended by CR, LF or both, up to a 1Ah byte;
// blanks at a line's end are dropped (DOS names hold none) and empty lines
// skipped. Names are matched to the disk without regard to case.
SendList list_send_files(const std::vector<std::string>& names);

}  // namespace dsz
