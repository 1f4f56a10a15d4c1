#include <windows.h>

#include <vector>

#include "dos/file_names.h"
#include "platform/file_errors.h"
#include "platform/system_file.h"

namespace platform {

namespace {

// The longest component of a name that Windows takes.
constexpr std::size_t kLongestComponent = 255;

HANDLE handle_of(SystemFile file) {
  return reinterpret_cast<HANDLE>(file.handle);
}

bool is_lock_conflict(SystemError error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

std::string full_path_of(const std::string& name) {
  DWORD size = ::GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return name;
  }
  std::vector<char> full(size);
  DWORD length = ::GetFullPathNameA(name.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return name;
  }
  return std::string(full.data(), length);
}

bool is_drive(const std::string& name, std::size_t colon) {
  const char letter = colon == 1 ? name[0] : '\0';
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

void note_node(FileIdentity& identity, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(handle, &info)) {
    identity.node_known = true;
    identity.device = info.dwVolumeSerialNumber;
    identity.node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
}

}  // namespace

bool line_feed_ends_lines() {
  return false;
}

// The system tells a missing file from a missing directory itself.
FailureCode open_failure(SystemError error, FileMode mode, bool) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return FailureCode::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return FailureCode::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FailureCode::kPathFileAccessError;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FailureCode::kPermissionDenied;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return FailureCode::kBadFileName;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FailureCode::kOutOfMemory;
    default:
      break;
  }
  // ERROR_DISK_FULL and ERROR_CANNOT_MAKE on a create (the directory cannot
  // take the entry), ERROR_TOO_MANY_OPEN_FILES and whatever else.
  return mode == FileMode::kReading ? FailureCode::kFileNotFound : FailureCode::kTooManyFiles;
}

FailureCode transfer_failure(SystemError error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return FailureCode::kDiskFull;
    default:
      break;
  }
  return is_lock_conflict(error) ? FailureCode::kPermissionDenied
                                 : FailureCode::kPathFileAccessError;
}

bool system_accepts_name(const std::string& name) {
  if (name.size() >= MAX_PATH) {
    return false;
  }
  if (name.find_first_of("<>\"|") != std::string::npos) {
    return false;
  }
  // A colon names a drive before the path; anywhere else NTFS would take the
  // text after it for a hidden stream of the file, and the host would find
  // the file empty.
  const std::size_t colon = name.rfind(':');
  if (colon != std::string::npos && !is_drive(name, colon)) {
    return false;
  }
  return dos::longest_component(name, "\\/") <= kLongestComponent;
}

FileIdentity identify_file(const std::string& name, FileMode mode) {
  FileIdentity identity;
  identity.system_name = mode == FileMode::kReading ? dos::resolve_existing_name(name)
                                                    : dos::resolve_name_for_create(name);
  identity.full_path = full_path_of(identity.system_name);
  // Asking for no access reads the identity without disturbing anyone who
  // holds the file.
  HANDLE probe = ::CreateFileA(identity.system_name.c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    note_node(identity, probe);
    ::CloseHandle(probe);
  }
  return identity;
}

SystemFile system_open(FileIdentity& identity, FileMode mode, Where where) {
  DWORD access = 0;
  DWORD disposition = 0;
  switch (mode) {
    case FileMode::kReading:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case FileMode::kWriting:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case FileMode::kAppending:
      // Read as well: the end marker is looked for among the last bytes.
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
  }
  // The program itself may hold one file for reading and for writing at
  // once, so neither is denied to others. The handle is not inherited by the
  // commands the program runs.
  HANDLE handle =
      ::CreateFileA(identity.system_name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    raise_failure(open_failure(::GetLastError(), mode, true), where);
  }
  note_node(identity, handle);
  SystemFile file{reinterpret_cast<std::intptr_t>(handle)};
  LARGE_INTEGER size;
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size)) {
    file.length_at_open = static_cast<std::uint64_t>(size.QuadPart);
  }
  return file;
}

std::size_t system_read(SystemFile file, char* buffer, std::size_t size, Where where) {
  DWORD got = 0;
  if (!::ReadFile(handle_of(file), buffer, static_cast<DWORD>(size), &got, nullptr)) {
    DWORD error = ::GetLastError();
    // A pipe whose writer has gone is at its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
      return 0;
    }
    raise_failure(transfer_failure(error), where);
  }
  return got;
}

WriteOutcome system_write(SystemFile file, const char* bytes, std::size_t size) {
  WriteOutcome outcome;
  while (outcome.written < size) {
    DWORD put = 0;
    if (!::WriteFile(handle_of(file), bytes + outcome.written,
                     static_cast<DWORD>(size - outcome.written), &put, nullptr)) {
      outcome.failure = transfer_failure(::GetLastError());
      break;
    }
    if (put == 0) {
      outcome.failure = FailureCode::kDiskFull;
      break;
    }
    outcome.written += put;
  }
  return outcome;
}

std::uint64_t system_size(SystemFile file, Where where) {
  if (::GetFileType(handle_of(file)) != FILE_TYPE_DISK) {
    return 0;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_of(file), &size)) {
    raise_failure(FailureCode::kPathFileAccessError, where);
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

void system_seek(SystemFile file, std::uint64_t position, Where where) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!::SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN)) {
    raise_failure(FailureCode::kPathFileAccessError, where);
  }
}

std::optional<FailureCode> system_close(SystemFile file) {
  if (::CloseHandle(handle_of(file))) {
    return std::nullopt;
  }
  return transfer_failure(::GetLastError());
}

}  // namespace platform
