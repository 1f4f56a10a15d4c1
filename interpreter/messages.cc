#include "interpreter/messages.h"

#include <string>
#include <system_error>

#include "dos/dos_bytes.h"
#include "dos/file_names.h"
#include "posix/files.h"
#include "posix/stream_files.h"

namespace interpreter {

namespace {

bool is_error(int system_error, std::errc kind) {
  return std::error_code(system_error, std::generic_category()) == std::make_error_condition(kind);
}

std::string directory_part(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

std::string file_error_message(const std::string& name, int system_error) {
  if (is_error(system_error, std::errc::no_such_file_or_directory)) {
    // The name may be as written when its last part was not found, so its
    // directory is looked up without regard to case again.
    std::string directory = dos::resolve_existing_name(directory_part(name));
    return std::string(posix::file_kind(directory) == posix::FileKind::kDirectory ? kFileNotFound
                                                                                  : kPathNotFound);
  }
  if (is_error(system_error, std::errc::not_a_directory)) {
    return std::string(kPathNotFound);
  }
  for (std::errc denied : {std::errc::permission_denied, std::errc::operation_not_permitted,
                           std::errc::is_a_directory, std::errc::read_only_file_system,
                           std::errc::text_file_busy, std::errc::device_or_resource_busy}) {
    if (is_error(system_error, denied)) {
      return std::string(kAccessDenied);
    }
  }
  if (is_error(system_error, std::errc::not_enough_memory)) {
    return std::string(kInsufficientMemory);
  }
  if (is_error(system_error, std::errc::too_many_files_open) ||
      is_error(system_error, std::errc::too_many_files_open_in_system)) {
    return std::string(kTooManyFilesOpen);
  }
  if (is_error(system_error, std::errc::no_space_on_device) ||
      is_error(system_error, std::errc::file_too_large)) {
    return std::string(kInsufficientDiskSpace);
  }
  // No DOS wording fits (a name too long, an input/output error, ...): the
  // system's own description says most.
  return std::generic_category().message(system_error);
}

void write_line(posix::StreamHandle handle, std::string_view text) {
  std::string line(text);
  line += dos::kLineEnd;
  posix::write_stream(handle, line);
}

}  // namespace interpreter
