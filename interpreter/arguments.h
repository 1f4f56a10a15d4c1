// Splitting a program's argument text the way the Microsoft C runtime splits
// its command line into argv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace interpreter {

// Blanks and tabs separate words; double quotes group and are removed, and
// an unbalanced quote runs to the end. 2n backslashes before a quote give n
// backslashes and the quote groups; 2n+1 give n backslashes and a literal
// quote; other backslashes are literal. Inside quotes, "" is one literal quote.
std::vector<std::string> split_arguments(std::string_view text);

}  // namespace interpreter
