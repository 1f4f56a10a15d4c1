#include "dsz/path_field.h"

#include <algorithm>
#include <vector>

#include "dsz/work_log.h"

namespace dsz {
namespace {

namespace fs = std::filesystem;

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
std::vector<std::string> path_forms(const fs::path& as_given, const fs::path& current_directory) {
  std::vector<std::string> forms{as_given.string()};
  std::error_code error;
  const fs::path absolute = fs::weakly_canonical(current_directory / as_given, error);
  if (!error) {
    forms.push_back(absolute.string());
    const fs::path relative = fs::relative(absolute, current_directory, error);
    if (!error && !relative.empty()) {
      forms.push_back(relative.string());
    }
  }
  return forms;
}

}  // namespace

bool fits_path_field(std::string_view path) {
  return !path.empty() && path.size() <= kLongestPath &&
         std::all_of(path.begin(), path.end(), fits_byte);
}

std::optional<std::string> path_field_form(const fs::path& as_given,
                                           const fs::path& current_directory) {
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

std::size_t room_for_name(const fs::path& directory_as_given, const fs::path& current_directory) {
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
  const std::string suffix = attempt > 0 ? "-" + std::to_string(attempt) : "";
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
