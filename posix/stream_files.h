// Files opened as stream handles, the way a command's standard streams are
// redirected, and raw reads and writes on such handles.
//
// Nothing here raises (posix/result.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "posix/child_process.h"
#include "posix/result.h"

namespace posix {

inline constexpr StreamHandle kStandardInput = 0;
inline constexpr StreamHandle kStandardOutput = 1;
inline constexpr StreamHandle kStandardError = 2;

enum class StreamMode {
  kRead,    // an existing file, from its start
  kCreate,  // created, or emptied when it exists
  kAppend,  // created when missing, written at its end
  kNew,     // created; a name that is taken fails with EEXIST
};

// The handle is kInheritStream when the open failed.
using OpenedStream = Result<StreamHandle>;

// The handle closes on exec; start_child hands it to a child as chosen. The
// name is used as given (resolve it with dos/file_names.h first).
OpenedStream open_stream(const std::string& name, StreamMode mode);

// The bytes moved before the end or the error.
using StreamResult = Result<std::size_t>;

// At most buffer.size() bytes; 0 bytes and no error at the end of the input.
StreamResult read_stream(StreamHandle handle, std::span<char> buffer);

// Writes all of the bytes. A reader that has gone away is EPIPE, not a signal
// that ends the program.
StreamResult write_stream(StreamHandle handle, std::string_view bytes);

// Copies until the end of the input, or up to (not including) the first
// stop byte when one is given. It never reads what it writes: when both
// handles are open on one regular file, it copies only the bytes that file
// held from the input's position when the copy began.
StreamResult copy_stream(StreamHandle from, StreamHandle to,
                         std::optional<char> stop_byte = std::nullopt);

bool is_terminal(StreamHandle handle);

// The file or device `name` is the one the handle is open on; for
// terminals, the same terminal, however named (/dev/tty included).
bool names_same_file(const std::string& name, StreamHandle handle);

// The bytes of a whole file, read to its end.
Result<std::string> read_file_bytes(const std::string& name);

// Adds the bytes at the end of the file, which is created when missing.
int append_to_file(const std::string& name, std::string_view bytes);

}  // namespace posix
