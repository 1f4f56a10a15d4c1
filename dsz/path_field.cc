#include "dsz/path_field.h"

#include <algorithm>

#include "dsz/path_names.h"
#include "dsz/work_log.h"

namespace dsz {
namespace {

bool is_control(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code < ' ' || code == 0x7F;
}

// A blank ends the readers' path unless the path stands between quotes,
// which a quote of its own would end.
bool fits_byte(char byte) {
  return !is_control(byte) && byte != '\\' && byte != '"';
}

bool fits_name_byte(char byte) {
  return fits_byte(byte) && byte != ' ';
}

// The send report compares only the last components of the paths, as listed
// and as logged, each cut at "\" alike: a "\" or a tab stays.
bool fits_sent_byte(char byte) {
  return fits_byte(byte) || byte == '\\' || byte == '\t';
}

std::string with_fit_bytes(std::string_view text, bool (*fits)(char)) {
  std::string result(text);
  std::replace_if(
      result.begin(), result.end(), [fits](char byte) { return !fits(byte); }, '_');
  return result;
}

std::string shown(std::string_view path, bool (*fits)(char)) {
  std::string shown = with_fit_bytes(path, fits);
  if (shown.size() > kLongestPath) {
    shown = "..." + shown.substr(shown.size() - (kLongestPath - 3));
  }
  return shown.empty() ? "_" : shown;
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
  const std::string fit = with_fit_bytes(name, fits_name_byte);
  std::string suffix;
  if (attempt > 0) {
    // Appended, not "-" + text, which GCC 12 takes for an overlapping copy.
    suffix = '-';
    suffix += std::to_string(attempt);
  }
  std::size_t dot = fit.rfind('.');
  if (dot == 0 || dot == std::string::npos) {
    dot = fit.size();
  }
  std::string stem = fit.substr(0, dot);
  std::string extension = fit.substr(dot);
  if (extension.size() + suffix.size() + 1 > room) {
    extension.clear();  // no room for it beside one byte of the stem
  }
  const std::size_t stem_room =
      room > extension.size() + suffix.size() ? room - extension.size() - suffix.size() : 0;
  stem.resize(std::min(stem.size(), stem_room));
  return stem + suffix + extension;
}

std::string shown_path(std::string_view path) {
  return shown(path, fits_byte);
}

std::string shown_sent_path(std::string_view path) {
  return shown(path, fits_sent_byte);
}

std::string field_form(const std::string& path) {
  if (path.find_first_of(" \t") == std::string::npos) {
    return path;
  }
  return '"' + path + '"';
}

}  // namespace dsz
