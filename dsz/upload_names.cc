/*
 * Tests and rewrites upload names byte by byte. The yes-or-no check and the rewriting share one
 * byte test, so a rewritten name passes the check. The comparisons with reserved names fold
 * letters to capitals first, and no function keeps state between calls.
 */
#include "dsz/upload_names.h"

#include <algorithm>

namespace dsz {
namespace {

constexpr std::string_view kUnsafeBytes = " \\/\"%&<>^|;$`*?";
constexpr std::string_view kPassFiles[] = {"FOSSIL.REL", "FOSSIL.CAP", "DSZWORK.LOG",
                                           "@QUENTRA.LST", "@TORMAVE.LST"};
// Must stay in capitals: holds_pass_marker folds only the name, so a marker with a small letter
// would match nothing.
constexpr std::string_view kPassMarkers[] = {"QUENTR", "TORMAV"};

bool is_safe_byte(char byte) {
  // Without the cast, E9h is negative where char is signed and would be refused as a control byte.
  const auto code = static_cast<unsigned char>(byte);
  return code >= 0x20 && code != 0x7F && kUnsafeBytes.find(byte) == std::string_view::npos;
}

// Folds a to z only, whatever the locale; bytes from 80h up stay as they are.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& byte : result) {
    if (byte >= 'a' && byte <= 'z') {
      byte = static_cast<char>(byte - 'a' + 'A');
    }
  }
  return result;
}

}  // namespace

bool is_safe_upload_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.front() != '-' &&
         std::all_of(name.begin(), name.end(), is_safe_byte);
}

std::string safe_upload_name(std::string_view name) {
  std::string safe(name);
  for (char& byte : safe) {
    if (!is_safe_byte(byte)) {
      byte = '_';
    }
  }
  // Both bytes are allowed further on, so ".." becomes "_." and not "__".
  if (!safe.empty() && (safe.front() == '.' || safe.front() == '-')) {
    safe.front() = '_';
  }
  return safe.empty() ? "_" : safe;
}

bool is_pass_file(std::string_view name, const std::vector<std::string>& also) {
  const std::string upper_name = upper(name);
  const auto same = [&](std::string_view pass_file) { return upper(pass_file) == upper_name; };
  return std::any_of(std::begin(kPassFiles), std::end(kPassFiles), same) ||
         std::any_of(also.begin(), also.end(), same);
}

bool holds_pass_marker(std::string_view name) {
  const std::string upper_name = upper(name);
  return std::any_of(
      std::begin(kPassMarkers), std::end(kPassMarkers),
      [&](std::string_view marker) { return upper_name.find(marker) != std::string::npos; });
}

std::string console_form(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code == 0x7F) {
      shown += "\\x";
      // High half first: 1Bh gives "1", then "b".
      shown += kDigits[code >> 4];
      shown += kDigits[code & 0xF];
    } else {
      shown += byte;
    }
  }
  return shown;
}

}  // namespace dsz
