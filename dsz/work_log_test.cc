/*
 * Pins the exact text of the work log, which is read back by column: first the count field alone,
 * then a whole line, then lines appended to a file. The last test needs the file system, with a
 * temporary directory and the Linux device /dev/full.
 */
#include "dsz/work_log.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cmath>
#include <limits>

#include "platform/text.h"
#include "posix/stream_files.h"
#include "testing/test_support.h"

namespace dsz {
namespace {

TEST(WorkLog, CountsFillEightColumnsAndLongOnesTakeExponentForm) {
  struct Case {
    long long bytes;
    const char* field;
  };
  // 123456789 has exponent 8, which leaves four places for the fraction: 12345 is kept, the next
  // digit 6 rounds it up, and 1.2346E8 results. A two-digit exponent costs one place, hence
  // 1.235E10. In 99995000000 the carry turns 9999 into 10000, so the exponent goes from 10 to 11
  // and the zeros are dropped.
  const Case cases[] = {
      {0, "       0"},           {512, "     512"},
      {5242880, " 5242880"},     {99999999, "99999999"},
      {100000000, "     1E8"},   {123456789, "1.2346E8"},
      {999949999, "9.9995E8"},   {999995000, "     1E9"},  // the carry moves the exponent
      {1234567890, "1.2346E9"},  {12345678901, "1.235E10"},
      {99995000000, "    1E11"}, {std::numeric_limits<long long>::max(), "9.223E18"},
      {-5, "       0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_field(c.bytes), c.field) << c.bytes;
  }
}

// Whatever the count, the host's number reader gets it back to within the
// rounding of the digits that fit.
TEST(WorkLog, EveryCountReadsBackAsANumber) {
  // Stops at 18 because 7 * power + 1 still fits a long long there, while a power of 19 would
  // overflow.
  for (int exponent = 0; exponent <= 18; ++exponent) {
    long long power = 1;
    for (int step = 0; step < exponent; ++step) {
      power *= 10;
    }
    for (const long long bytes : {power - 1, power, power + power / 3, 7 * power + 1}) {
      const std::string field = count_field(bytes);
      ASSERT_EQ(field.size(), 8u) << bytes;
      const double read = platform::number_from_text(field);
      // At worst four digits are kept, so rounding is off by at most half a unit in the fourth:
      // 0.0005 of a count that starts with 1. The added 0.5 leaves a margin when the count is 0.
      EXPECT_LE(std::abs(read - static_cast<double>(bytes)),
                static_cast<double>(bytes) * 5e-4 + 0.5)
          << bytes << " written as " << field;
    }
  }
}

TEST(WorkLog, LineHasItsFiguresInFixedColumnsAndThePathFromColumn51) {
  WorkLogEntry entry;
  entry.letter = 'Z';
  entry.bytes = 5242880;
  entry.bps = 2400;
  entry.cps = 233;
  entry.errors = 3;
  entry.block_size = 1024;
  entry.path = "UPLOAD/five.bin";
  EXPECT_EQ(work_log_line(entry),
            "Z 5242880   2400 bps   233 cps   3 errors  0 1024 UPLOAD/five.bin -1");

  // Figures too wide for their columns show the largest that fits.
  entry.bps = 12'345'678;
  entry.cps = 1'234'567;
  entry.errors = 12345;
  entry.flows = 123;
  entry.block_size = 65536;
  const std::string line = work_log_line(entry);
  EXPECT_EQ(line, "Z 5242880 999999 bps 99999 cps 999 errors 99 9999 UPLOAD/five.bin -1");
  // kPathColumn counts from 1 and substr from 0. The fixed part takes 1 + 8 + 11 + 10 + 11 + 3 + 5
  // columns and a blank, 50 in all, however large the figures; one wider column would shift the
  // path.
  EXPECT_EQ(line.substr(kPathColumn - 1), "UPLOAD/five.bin -1");

  // A figure below zero shows 0, in the column's width.
  entry.bps = -2400;
  entry.cps = -1;
  entry.errors = -1;
  entry.flows = -1;
  entry.block_size = -1;
  EXPECT_EQ(work_log_line(entry),
            "Z 5242880      0 bps     0 cps   0 errors  0    0 UPLOAD/five.bin -1");

  // A path with a blank stands between double quotes.
  entry.path = "up load/five.bin";
  EXPECT_EQ(work_log_line(entry).substr(kPathColumn - 1), "\"up load/five.bin\" -1");
}

TEST(WorkLog, LinesAreAppendedWithCrLf) {
  platform::TestDirectory directory;
  const std::string name = directory.name("DSZWORK.LOG");
  // The earlier line must survive, which shows that the log is added to and not rewritten.
  platform::write_whole_file(name, "earlier\r\n");
  WorkLogEntry sent;
  sent.letter = 'z';
  sent.bytes = 1;
  sent.path = "a";
  WorkLogEntry failed = sent;
  failed.letter = 'E';
  const posix::OpenedStream log = posix::open_stream(name, posix::StreamMode::kAppend);
  ASSERT_EQ(append_work_log(log.value, {sent, failed}), 0);
  posix::close_stream(log.value);
  EXPECT_EQ(platform::read_whole_file(name),
            "earlier\r\n"
            "z       1      0 bps     0 cps   0 errors  0    0 a -1\r\n"
            "E       1      0 bps     0 cps   0 errors  0    0 a -1\r\n");
  // A full disk is told, not passed over.
  const posix::OpenedStream full = posix::open_stream("/dev/full", posix::StreamMode::kAppend);
  // /dev/full opens like any file but fails each write with ENOSPC, so the error has to come from
  // the write itself.
  EXPECT_EQ(append_work_log(full.value, {sent}), ENOSPC);
  posix::close_stream(full.value);
}

}  // namespace
}  // namespace dsz
