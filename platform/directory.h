// The current directory, what kind of file a name stands for, and removing a
// file. Results that can fail return the system's error number (0: done).
#pragma once

#include <string>

namespace platform {

// Empty when the system cannot tell (the directory was removed, for one).
std::string current_directory();
int change_directory(const std::string& path);

bool is_directory(const std::string& path);
// A regular file that this process may start as a program.
bool is_executable_file(const std::string& path);

// Removes a file; a directory is never removed.
int remove_file(const std::string& path);

}  // namespace platform
