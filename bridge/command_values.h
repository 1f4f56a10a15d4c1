// Values from the control file and the command tail go into command lines.
// A control byte or a byte the interpreter acts on (platform/host_paths.h:
// DOS's " % & < > ^ |, on POSIX also ; $ and `) would let such a value
// change what the interpreter runs (redirect, pipe, expand), so the command
// is refused with 5 "Illegal function call", as an over-long line is, and
// the guards of the pass take it from there.
//
// Where a value needs it, it is carried in a form that the interpreter and
// DSZ read back as the value: blanks inside it (not those around it, which
// the command line drops as it always has) put it between double quotes, as
// cmd.exe reads quotes; a DSZ word beginning with "-" is given as "./-Z"
// (".\-Z"), which no program takes for an option. A value that needs none of
// this is placed as it is, byte for byte.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/text.h"

namespace bridge {

enum class ValuePlace {
  kSetting,       // the port and the speed: placed as they are
  kDszWord,       // the receive directory, one word of DSZ's command line
  kAppendedFile,  // the system log path, the file after ">>"
};

// Why the value cannot be carried there (a few words), empty when it can.
platform::Text value_refusal(const platform::Text& value, ValuePlace place);

// The value as it goes into the command line.
platform::Text placed_value(const platform::Text& value, ValuePlace place);

struct CommandValue {
  std::string_view field;  // what the value is, for the line that refuses it
  const platform::Text& value;
  ValuePlace place;
};

// Fails with 5 at the caller when a value cannot be carried. With `say_why`
// it first says on standard error which value and why (the pass says it
// once, not again while a failure is pending).
void require_carried_values(std::initializer_list<CommandValue> values, bool say_why,
                            platform::Where where = platform::Where::current());

}  // namespace bridge
