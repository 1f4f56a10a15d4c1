#include <windows.h>

#include "platform/pass_protection.h"

namespace platform {
namespace {

// A directory handle cannot carry a byte-range lock, so the lock sits on a
// file of its own that stays in the directory; only its lock counts.
constexpr const char* kLockFileName = "QUENTRAX.LCK";

// INVALID_HANDLE_VALUE when the file cannot be opened (or made, as asked).
HANDLE open_lock_file(DWORD disposition) {
  return ::CreateFileA(kLockFileName, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool take_lock(HANDLE file) {
  OVERLAPPED at{};
  return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

}  // namespace

DirectoryClaim claim_current_directory() {
  const HANDLE file = open_lock_file(OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    return DirectoryClaim::kOurs;
  }
  if (take_lock(file)) {
    // Kept open for the rest of the run: the lock lasts as long as the handle.
    return DirectoryClaim::kOurs;
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  return error == ERROR_LOCK_VIOLATION ? DirectoryClaim::kHeldByAnotherPass : DirectoryClaim::kOurs;
}

bool current_directory_held() {
  // Without the lock file no pass has ever held the directory.
  const HANDLE file = open_lock_file(OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool held = !take_lock(file) && ::GetLastError() == ERROR_LOCK_VIOLATION;
  ::CloseHandle(file);
  return held;
}

// Windows sends no hangup signal: a console closed under the program ends it
// after the system's grace period, whatever the program does.
void keep_running_through_hangups() {}

}  // namespace platform
