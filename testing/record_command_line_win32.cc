// Stands in for the command interpreter in the Windows tests: writes the
// command line Windows started it with and the command tail made of it, one
// a line, to the file named by RECORD_COMMAND_LINE_TO, and then writes
// RECORD_COMMAND_LINE_SAY to standard output (no line end added). Not the
// argument record of the other stand-ins (argument_record.h): on Windows a
// program gets one command line, and its quoting, which splitting it into
// arguments would hide, is what the tests check.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

int main(int argc, char** argv) {
  platform::set_program_arguments(argc, argv);
  if (const char* record = std::getenv("RECORD_COMMAND_LINE_TO")) {
    std::FILE* file = std::fopen(record, "wb");
    if (file == nullptr) {
      return 2;
    }
    std::fprintf(file, "%s\n%s\n", ::GetCommandLineA(), platform::command_tail().c_str());
    if (std::fclose(file) != 0) {
      return 2;
    }
  }
  if (const char* say = std::getenv("RECORD_COMMAND_LINE_SAY")) {
    std::fwrite(say, 1, std::strlen(say), stdout);
  }
  return 0;
}
