#include "bridge/command_values.h"

#include "platform/failure.h"
#include "platform/host_paths.h"
#include "platform/process.h"

namespace bridge {
namespace {

using platform::Text;

// The value without the blanks before and after it.
struct Core {
  std::size_t start = 0;
  std::size_t length = 0;
};

Core core_of(const Text& value) {
  const std::size_t first = value.find_first_not_of(' ');
  if (first == Text::npos) {
    return {};
  }
  return {first, value.find_last_not_of(' ') - first + 1};
}

Text core_text(const Text& value) {
  const Core core = core_of(value);
  return value.substr(core.start, core.length);
}

bool needs_quotes(const Text& value, ValuePlace place) {
  return place != ValuePlace::kSetting && core_text(value).find(' ') != Text::npos;
}

std::size_t trailing_backslashes(const Text& text) {
  const std::size_t last = text.find_last_not_of('\\');
  return last == Text::npos ? text.size() : text.size() - last - 1;
}

}  // namespace

Text value_refusal(const Text& value, ValuePlace place) {
  const platform::CommandLineRules rules = platform::command_line_rules();
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20) {
      return "holds a control byte";
    }
    if (rules.acting_bytes.find(c) != std::string_view::npos) {
      return Text("holds ") + c + ", which the interpreter acts on";
    }
  }
  if (!needs_quotes(value, place)) {
    return "";
  }
  if (place == ValuePlace::kDszWord && !rules.dsz_reads_quotes) {
    return "holds a blank, at which DSZ ends a word";
  }
  // The interpreters take a redirection's "\" as it stands, a POSIX shell
  // as what keeps the closing quote.
  if (place == ValuePlace::kAppendedFile && trailing_backslashes(core_text(value)) > 0) {
    return "holds a blank and ends with \\, which would end its quotes";
  }
  return "";
}

Text placed_value(const Text& value, ValuePlace place) {
  const Core core = core_of(value);
  Text placed = core_text(value);
  if (place == ValuePlace::kDszWord && placed.starts_with('-')) {
    // Inserted, not "." + separator + placed: GCC 12 wrongly warns
    // (-Wrestrict) at a literal + a temporary string in an optimised build.
    placed.insert(0, platform::host_separator());
    placed.insert(0, 1, '.');
  }
  if (needs_quotes(value, place)) {
    // Doubled, the backslashes before the closing quote stay backslashes
    // for comshell, dsz and a POSIX shell alike.
    if (place == ValuePlace::kDszWord) {
      placed.append(trailing_backslashes(placed), '\\');
    }
    placed = "\"" + placed + "\"";
  }
  return value.substr(0, core.start) + placed + value.substr(core.start + core.length);
}

void require_carried_values(std::initializer_list<CommandValue> values, bool say_why,
                            platform::Where where) {
  for (const CommandValue& value : values) {
    const Text refusal = value_refusal(value.value, value.place);
    if (refusal.empty()) {
      continue;
    }
    if (say_why) {
      platform::write_standard_error(platform::module_name() + ": " + Text(value.field) + " " +
                                     refusal + ": the command is not run.\n");
    }
    platform::raise_failure(platform::FailureCode::kIllegalFunctionCall, where);
  }
}

}  // namespace bridge
