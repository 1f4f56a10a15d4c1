// Values from the control file and the command tail go into command lines
// without quoting. A control byte or one of " % & < > ^ | in such a value
// would let it change what the interpreter runs (redirect, pipe, expand), as
// would ; $ and ` under a POSIX shell given as the interpreter, so
// the command is refused with 5 "Illegal function call", as an over-long line
// is, and the guards of the pass take it from there.
#pragma once

#include <initializer_list>

#include "platform/text.h"

namespace bridge {

bool is_plain_value(const platform::Text& value);

// Fails with 5 at the caller when one of the values is not plain.
void require_plain_values(std::initializer_list<platform::Text> values,
                          platform::Where where = platform::Where::current());

}  // namespace bridge
