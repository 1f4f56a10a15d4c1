/*
 * Holds the name rules to tables of literal names. Each cleaning case is run through the rewriting
 * and the check together, so the two cannot drift apart. The reserved names are tried in mixed
 * case, with near misses that must not match.
 */
#include "dsz/upload_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dsz {
namespace {

TEST(UploadNames, UnsafeBytesBecomeUnderscores) {
  struct Case {
    std::string sent;
    std::string safe;
  };
  const Case cases[] = {
      {"GAME.ZIP", "GAME.ZIP"},
      {"read me.txt", "read_me.txt"},
      {"a;b|c<d>e&f%g", "a_b_c_d_e_f_g"},
      {"$(rm)`x`", "_(rm)_x_"},
      {"\"q\"^*?", "_q____"},
      {"back\\slash", "back_slash"},
      {"sub/x", "sub_x"},
      {"e\x1b[31mred", "e_[31mred"},
      {"cr\rlf\n", "cr_lf_"},
      {"del\x7f", "del_"},
      {".hidden", "_hidden"},
      {"-rf", "_rf"},
      {"..", "_."},
      {"", "_"},
      {"\xe9t\xe9.txt", "\xe9t\xe9.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(safe_upload_name(c.sent), c.safe);
    // A name counts as safe exactly when cleaning leaves it alone; the empty name becomes "_", so
    // it is unsafe.
    EXPECT_EQ(is_safe_upload_name(c.sent), c.sent == c.safe);
    EXPECT_TRUE(is_safe_upload_name(safe_upload_name(c.sent)));
  }
}

TEST(UploadNames, ThePassOwnFilesAreKnownInAnyCase) {
  const std::vector<std::string> work_log = {"MYWORK.LOG"};
  for (const std::string name : {"FOSSIL.CAP", "fossil.cap", "Fossil.Rel", "dszwork.log",
                                 "@quentra.lst", "@TorMave.Lst", "mywork.log"}) {
    EXPECT_TRUE(is_pass_file(name, work_log)) << name;
  }
  // Whole names are compared, so a longer or shorter one is no match. QUENTR01.CTL is caught by
  // the marker test below, not by this one.
  for (const std::string name : {"FOSSIL.CAP.ZIP", "FOSSIL", "DSZWORK.TXT", "QUENTR01.CTL"}) {
    EXPECT_FALSE(is_pass_file(name, work_log)) << name;
  }
  for (const std::string name : {"QUENTR01.CTL", "quentr01.log", "xTorMav9.ctl"}) {
    EXPECT_TRUE(holds_pass_marker(name)) << name;
  }
  EXPECT_FALSE(holds_pass_marker("QUENT.CTL"));
}

TEST(UploadNames, ConsoleFormEscapesControlBytes) {
  EXPECT_EQ(console_form("e\x1b[31mred\x07\r\n\x7f\x9b."),
            "e\\x1b[31mred\\x07\\x0d\\x0a\\x7f\x9b.");
  EXPECT_EQ(console_form("plain name.zip"), "plain name.zip");
}

}  // namespace
}  // namespace dsz
