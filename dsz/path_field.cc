#include "dsz/path_field.h"

#include <algorithm>
#include <vector>

#include "dsz/path_names.h"
#include "dsz/work_log.h"
#include "posix/files.h"

namespace dsz {
namespace {

bool fits_byte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code > ' ' && code != 0x7F && byte != '\\';
}

std::string with_fit_bytes(std::string_view text) {
  std::string result(text);
  std::replace_if(
      result.begin(), result.end(), [](char byte) { return !fits_byte(byte); }, '_');
  return result;
}

// The path as given, then its absolute form (links resolved, so that ".."
// means what it says) and its form relative to the current directory.
std::vector<std::string> path_forms(const std::string& as_given,
                                    const std::string& current_directory) {
  std::vector<std::string> forms{as_given};
  const posix::Result<std::string> absolute =
      posix::canonical_path(joined_path(current_directory, as_given));
  if (absolute.system_error == 0) {
    forms.push_back(absolute.value);
    const posix::Result<std::string> relative =
        posix::relative_path(absolute.value, current_directory);
    if (relative.system_error == 0 && !relative.value.empty()) {
      forms.push_back(relative.value);
    }
  }
  return forms;
}

}  // namespace

bool fits_path_field(std::string_view path) {
  return !path.empty() && path.size() <= kLongestPath &&
         std::all_of(path.begin(), path.end(), fits_byte);
}

std::optional<std::string> path_field_form(const std::string& as_given,
                                           const std::string& current_directory) {
  const std::vector<std::string> forms = path_forms(as_given, current_directory);
  if (fits_path_field(forms.front())) {
    return forms.front();
  }
  std::optional<std::string> shortest;
  for (const std::string& form : forms) {
    if (fits_path_field(form) && (!shortest || form.size() < shortest->size())) {
      shortest = form;
    }
  }
  return shortest;
}

std::size_t room_for_name(const std::string& directory_as_given,
                          const std::string& current_directory) {
  std::size_t room = 0;
  for (std::string form : path_forms(directory_as_given, current_directory)) {
    if (form == ".") {
      form.clear();  // the name alone
    } else if (form.back() != '/') {
      form += '/';
    }
    if (form.empty() || fits_path_field(form)) {
      room = std::max(room, kLongestPath - std::min(form.size(), kLongestPath));
    }
  }
  return room;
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
  std::string shown = with_fit_bytes(path);
  if (shown.size() > kLongestPath) {
    shown = "..." + shown.substr(shown.size() - (kLongestPath - 3));
  }
  return shown.empty() ? "_" : shown;
}

}  // namespace dsz
