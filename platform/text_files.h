// Sequential text files under file numbers 1 to 255.
//
// Lines are written with CR LF. A read line ends at CR (an LF after it
// belongs to the line end) and, on POSIX, at a lone LF too; 1Ah ends a
// file, NUL is dropped. Names are matched without regard
// to the case of a to z (dos/file_names.h). The table is program-wide; its first
// successful open registers close_all_files as an end action.
//
// The runtime's rule: a failure raises Failure (platform/failure.h).
#pragma once

#include "platform/text.h"

namespace platform {

using FileNumber = Integer;

void open_for_reading(FileNumber number, const Text& name, Where where = Where::current());
void open_for_writing(FileNumber number, const Text& name, Where where = Where::current());
void open_for_appending(FileNumber number, const Text& name, Where where = Where::current());
bool at_end(FileNumber number, Where where = Where::current());
Text read_line(FileNumber number, Where where = Where::current());
void write_line(FileNumber number, const Text& text, Where where = Where::current());
void close_file(FileNumber number, Where where = Where::current());
void close_all_files(Where where = Where::current());

}  // namespace platform
