/*
 * Passes errno values and file names to file_error_message and compares the wording. The name
 * affects the result only for ENOENT, where its directory is looked up, so the first four cases
 * vary the name and the others reuse one path.
 */
#include "interpreter/messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "testing/test_support.h"

namespace interpreter {
namespace {

TEST(FileErrorMessage, UsesTheDosWording) {
  platform::TestDirectory directory;
  const std::string in_existing_directory = directory.name("missing.log");
  const std::string in_missing_directory = directory.name("nodir/missing.log");
  // Only "sub" exists, so on a file system that tells case apart the "SUB" case passes only if the
  // directory lookup ignores case.
  std::filesystem::create_directory(directory.path() / "sub");
  const std::string in_directory_of_other_case = directory.name("SUB/missing.log");
  // A bare "missing.log" has no slash, so its directory is taken as ".", which gives "File not
  // found".
  const struct {
    std::string name;
    int error;
    const char* message;
  } cases[] = {
      {in_existing_directory, ENOENT, "File not found"},
      {in_missing_directory, ENOENT, "Path not found"},
      {in_directory_of_other_case, ENOENT, "File not found"},
      {"missing.log", ENOENT, "File not found"},
      {in_existing_directory, ENOTDIR, "Path not found"},
      {in_existing_directory, EACCES, "Access denied"},
      {in_existing_directory, EPERM, "Access denied"},
      {in_existing_directory, EISDIR, "Access denied"},
      {in_existing_directory, EROFS, "Access denied"},
      {in_existing_directory, ETXTBSY, "Access denied"},
      {in_existing_directory, ENOMEM, "Insufficient memory"},
      {in_existing_directory, ENOSPC, "Insufficient disk space"},
      {in_existing_directory, EFBIG, "Insufficient disk space"},
      {in_existing_directory, EMFILE, "Too many files open"},
      {in_existing_directory, ENFILE, "Too many files open"},
  };
  // The codes are handed over directly, so a case such as ENOSPC needs no full disk.
  for (const auto& c : cases) {
    EXPECT_EQ(file_error_message(c.name, c.error), c.message) << c.name << " " << c.error;
  }
  // Where no DOS message fits, the system's own description stands.
  EXPECT_EQ(file_error_message(in_existing_directory, ENAMETOOLONG),
            std::generic_category().message(ENAMETOOLONG));
}

}  // namespace
}  // namespace interpreter
