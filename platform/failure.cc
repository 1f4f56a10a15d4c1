/*
 * Turns failure codes into messages and throws the Failure that carries a code, the line number
 * last set and a short form of the raising source line. The module name and line number are
 * process-wide state without a lock. The line number must be set before a raise to show up in it;
 * the module name is not part of a Failure and is read through module_name().
 */
#include "platform/failure.h"

#include <string>

namespace platform {
namespace {

struct FailureText {
  FailureCode code;
  std::string_view message;
};

constexpr FailureText kMessages[] = {
    {FailureCode::kSyntaxError, "Syntax error"},
    {FailureCode::kIllegalFunctionCall, "Illegal function call"},
    {FailureCode::kOverflow, "Overflow"},
    {FailureCode::kOutOfMemory, "Out of memory"},
    {FailureCode::kSubscriptOutOfRange, "Subscript out of range"},
    {FailureCode::kDuplicateDefinition, "Duplicate definition"},
    {FailureCode::kDivisionByZero, "Division by zero"},
    {FailureCode::kTypeMismatch, "Type mismatch"},
    {FailureCode::kOutOfStringSpace, "Out of string space"},
    {FailureCode::kStringFormulaTooComplex, "String formula too complex"},
    {FailureCode::kDeviceTimeout, "Device timeout"},
    {FailureCode::kDeviceFault, "Device fault"},
    {FailureCode::kOutOfPaper, "Out of paper"},
    {FailureCode::kVariableRequired, "Variable required"},
    {FailureCode::kInternalError, "Internal error"},
    {FailureCode::kBadFileNameOrNumber, "Bad file name or number"},
    {FailureCode::kFileNotFound, "File not found"},
    {FailureCode::kBadFileMode, "Bad file mode"},
    {FailureCode::kFileAlreadyOpen, "File already open"},
    {FailureCode::kDeviceIoError, "Device I/O error"},
    {FailureCode::kFileAlreadyExists, "File already exists"},
    {FailureCode::kBadRecordLength, "Bad record length"},
    {FailureCode::kDiskFull, "Disk full"},
    {FailureCode::kInputPastEndOfFile, "Input past end of file"},
    {FailureCode::kBadRecordNumber, "Bad record number"},
    {FailureCode::kBadFileName, "Bad file name"},
    {FailureCode::kTooManyFiles, "Too many files"},
    {FailureCode::kDeviceUnavailable, "Device unavailable"},
    {FailureCode::kCommunicationBufferOverflow, "Communication-buffer overflow"},
    {FailureCode::kPermissionDenied, "Permission denied"},
    {FailureCode::kDiskNotReady, "Disk not ready"},
    {FailureCode::kDiskMediaError, "Disk-media error"},
    {FailureCode::kAdvancedFeatureUnavailable, "Advanced feature unavailable"},
    {FailureCode::kRenameAcrossDisks, "Rename across disks"},
    {FailureCode::kPathFileAccessError, "Path/File access error"},
    {FailureCode::kPathNotFound, "Path not found"},
    {FailureCode::kUnprintableError, "Unprintable error"},
};

std::string g_module_name;
std::uint16_t g_line_number = 0;

// FNV-1a over the bytes, folded to 16 bits: the same value on every build
// and machine for the same file name.
std::uint16_t name_hash(std::string_view name) {
  // An empty name skips the loop and gives the folded start value: 0x811C9DC5 becomes 0x811C ^
  // 0x9DC5 = 0x1CD9.
  std::uint32_t hash = 2166136261u;
  for (const char byte : name) {
    // Without the cast, a byte from 80h up would be sign-extended where char is signed, and the
    // hash would differ between machines.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

std::string_view base_name(std::string_view path) {
  // Either separator counts, whatever the platform, so "a\b/c.cc" gives "c.cc".
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view failure_message(FailureCode code) {
  for (const auto& entry : kMessages) {
    if (entry.code == code) {
      return entry.message;
    }
  }
  return "Unprintable error";
}

CodeLocation code_location(const std::source_location& where) {
  // The position keeps the low 16 bits of the line: 65537 would become 1.
  return {name_hash(base_name(where.file_name())), static_cast<std::uint16_t>(where.line())};
}

void set_module_name(std::string_view name) {
  g_module_name = name;
}

// The reference is to the stored string itself, so a later set_module_name shows through it.
const std::string& module_name() {
  return g_module_name;
}

void set_line_number(std::uint16_t line_number) {
  g_line_number = line_number;
}

std::uint16_t line_number() {
  return g_line_number;
}

void raise_failure(FailureCode code, std::source_location where) {
  // The line number is copied here, so later changes leave a Failure in flight as it was. The
  // default for where is evaluated at the call, so it names the caller's line, not this one.
  throw Failure{code, g_line_number, code_location(where)};
}

}  // namespace platform
