#include "dsz/upload_names.h"

#include <algorithm>

#include "dos/file_names.h"

namespace dsz {
namespace {

constexpr std::string_view kUnsafeBytes = " \\/\"%&<>^|;$`*?";
constexpr std::string_view kPassFiles[] = {"FOSSIL.REL", "FOSSIL.CAP", "DSZWORK.LOG",
                                           "@QUENTRA.LST", "@TORMAVE.LST"};
// Must stay in capitals: holds_pass_marker folds only the name, so a marker with a small letter
// would match nothing.
constexpr std::string_view kPassMarkers[] = {"QUENTR", "TORMAV"};

// The length of the character the text starts with when it is printable
// text: UTF-8 in its shortest form, no C0 or C1 control, no DEL and no
// bidirectional control (which would reorder what a console shows after
// it); 0 for anything else.
std::size_t text_character(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) {
    return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  }
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;  // what a shorter form could not hold
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t index = 1; index < length; ++index) {
    const auto next = static_cast<unsigned char>(text[index]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (next & 0x3Fu);
  }
  const bool valid = code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  const bool control =
      code <= 0x9F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
  return valid && !control ? length : 0;
}

// Walks the text a character at a time: `keep` decides on each printable
// one, and every other byte goes to `replace` alone.
template <typename Keep, typename Replace>
std::string rewritten(std::string_view text, Keep keep, Replace replace) {
  std::string result;
  while (!text.empty()) {
    const std::size_t length = text_character(text);
    if (length > 0 && keep(text.substr(0, length))) {
      result.append(text.substr(0, length));
      text.remove_prefix(length);
    } else {
      replace(result, text.front());
      text.remove_prefix(1);
    }
  }
  return result;
}

bool keeps_name(std::string_view character) {
  return character.size() > 1 || kUnsafeBytes.find(character.front()) == std::string_view::npos;
}

}  // namespace

bool is_safe_upload_name(std::string_view name) {
  return safe_upload_name(name) == name;
}

std::string safe_upload_name(std::string_view name) {
  std::string safe = rewritten(name, keeps_name, [](std::string& result, char) { result += '_'; });
  if (!safe.empty() && (safe.front() == '.' || safe.front() == '-')) {
    safe.front() = '_';
  }
  return safe.empty() ? "_" : safe;
}

bool is_pass_file(std::string_view name, const std::vector<std::string>& also) {
  const auto same = [&](std::string_view pass_file) {
    return dos::names_equal_ignoring_case(pass_file, name);
  };
  return std::any_of(std::begin(kPassFiles), std::end(kPassFiles), same) ||
         std::any_of(also.begin(), also.end(), same);
}

bool holds_pass_marker(std::string_view name) {
  const std::string folded = dos::name_folded(name);
  return std::any_of(std::begin(kPassMarkers), std::end(kPassMarkers),
                     [&](std::string_view marker) {
                       return folded.find(dos::name_folded(marker)) != std::string::npos;
                     });
}

std::string console_form(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return rewritten(
      text, [](std::string_view) { return true; },
      [](std::string& result, char byte) {
        const auto code = static_cast<unsigned char>(byte);
        result += "\\x";
        result += kDigits[code >> 4];
        result += kDigits[code & 0xF];
      });
}

}  // namespace dsz
