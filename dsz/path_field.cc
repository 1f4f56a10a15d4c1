/*
 * Decides which paths the work log's path field can hold and makes names and paths that fit it.
 * One byte test, fits_byte, serves both the check and the replacement, so a replaced text passes
 * the byte part of fits_path_field. A caller gets the space from room_for_name and hands it to
 * fitting_name.
 */
#include "dsz/path_field.h"

#include <algorithm>

#include "dsz/path_names.h"
#include "dsz/work_log.h"

namespace dsz {
namespace {

bool fits_byte(char byte) {
  // Where char is signed, bytes from 0x80 up would be negative and fail the comparison with the
  // blank.
  const auto code = static_cast<unsigned char>(byte);
  return code > ' ' && code != 0x7F && byte != '\\';
}

std::string with_fit_bytes(std::string_view text) {
  std::string result(text);
  std::replace_if(
      result.begin(), result.end(), [](char byte) { return !fits_byte(byte); }, '_');
  return result;
}

}  // namespace

bool fits_path_field(std::string_view path) {
  return !path.empty() && path.size() <= kLongestPath &&
         std::all_of(path.begin(), path.end(), fits_byte);
}

std::size_t room_for_name(const std::string& directory) {
  const std::string form = joined_path(directory, "");  // ending in "/" unless empty
  if (!form.empty() && !fits_path_field(form)) {
    return 0;
  }
  // The check above keeps form within kLongestPath, so the subtraction cannot wrap.
  return std::min(kLongestName, kLongestPath - form.size());
}

std::string fitting_name(std::string_view name, std::size_t room, int attempt) {
  const std::string fit = with_fit_bytes(name);
  std::string suffix;
  if (attempt > 0) {
    // Appended, not "-" + text, which GCC 12 takes for an overlapping copy.
    suffix = '-';
    suffix += std::to_string(attempt);
  }
  std::size_t dot = fit.rfind('.');
  // A leading dot starts a name, not an extension: ".profile" becomes ".profile-1".
  if (dot == 0 || dot == std::string::npos) {
    dot = fit.size();
  }
  std::string stem = fit.substr(0, dot);
  std::string extension = fit.substr(dot);
  if (extension.size() + suffix.size() + 1 > room) {
    extension.clear();  // no room for it beside one byte of the stem
  }
  // Compared before subtracting, because the sizes are unsigned. For "abcdefgh.zip", room 8 and
  // attempt 12, 8 - 4 - 3 leaves one stem byte: "a-12.zip".
  const std::size_t stem_room =
      room > extension.size() + suffix.size() ? room - extension.size() - suffix.size() : 0;
  stem.resize(std::min(stem.size(), stem_room));
  return stem + suffix + extension;
}

std::string shown_path(std::string_view path) {
  std::string shown = with_fit_bytes(path);
  if (shown.size() > kLongestPath) {
    shown = "..." + shown.substr(shown.size() - (kLongestPath - 3));
  }
  return shown.empty() ? "_" : shown;
}

}  // namespace dsz
