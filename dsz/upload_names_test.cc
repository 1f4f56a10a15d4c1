/*
 * Checks the name rules with tables of input and expected output: what an upload's name is turned
 * into, which names belong to the pass itself, and how a name is written for a console. Cleaning
 * and console output rest on the same walk over the text in upload_names.cc, so a change to what
 * counts as printable shows in both tables.
 */
#include "dsz/upload_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace dsz {
namespace {

TEST(UploadNames, UnsafeBytesBecomeUnderscores) {
  struct Case {
    std::string sent;
    std::string safe;
  };
  // A refused byte is replaced alone and the walk goes on at the next one, so a refused three-byte
  // character gives three underscores: E2 80 AE fails at its lead, then 80 and AE fail as leads of
  // their own. The first character is looked at after the walk, which is why ".." gives "_.".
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
      // Text in UTF-8 is kept.
      {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},
      {"\xe6\x97\xa5\xe6\x9c\xac.zip", "\xe6\x97\xa5\xe6\x9c\xac.zip"},
      {"\xf0\x9f\x98\x80.zip", "\xf0\x9f\x98\x80.zip"},
      {"nbsp\xc2\xa0.zip", "nbsp\xc2\xa0.zip"},
      // Latin-1 and CP437 are no UTF-8.
      {"\xe9t\xe9.txt", "_t_.txt"},
      {"\x82t\x82.txt", "_t_.txt"},
      // C1 controls, as bytes and as characters (U+009B is a CSI).
      {"csi\x9b[2J.txt", "csi_[2J.txt"},
      {"csi\xc2\x9b[2J.txt", "csi__[2J.txt"},
      {"nel\xc2\x85.txt", "nel__.txt"},
      // Overlong forms of "/", ".", NUL and ESC, a surrogate, past U+10FFFF.
      {"a\xc0\xafz", "a__z"},
      {"a\xe0\x80\xaez", "a___z"},
      {"a\xc0\x80z", "a__z"},
      {"a\xc0\x9bz", "a__z"},
      {"a\xf0\x80\x80\xafz", "a____z"},
      {"a\xed\xa0\x80z", "a___z"},
      {"a\xf4\x90\x80\x80z", "a____z"},
      // Cut short, a lone continuation byte, bytes UTF-8 never uses.
      {"a\xe6\x97", "a__"},
      {"a\x80z", "a_z"},
      {"a\xfe\xffz", "a__z"},
      // Bidirectional controls: an override that shows "txt.exe" backwards.
      {"a\xe2\x80\xaetxt.exe", "a___txt.exe"},
      {"a\xe2\x80\xaaz", "a___z"},
      {"a\xe2\x81\xa6z", "a___z"},
      {"a\xe2\x81\xa9z", "a___z"},
      // Their neighbours are text.
      {"a\xe2\x80\xa9z", "a\xe2\x80\xa9z"},
      {"a\xe2\x81\xaaz", "a\xe2\x81\xaaz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(safe_upload_name(c.sent), c.safe);
    // A name is safe exactly when cleaning leaves it as it was, so the expected answer follows
    // from the two columns.
    EXPECT_EQ(is_safe_upload_name(c.sent), c.sent == c.safe);
    // Cleaning its own output must change nothing, or a name made safe could still be turned down.
    EXPECT_TRUE(is_safe_upload_name(safe_upload_name(c.sent)));
  }
}

TEST(UploadNames, ThePassOwnFilesAreKnownInAnyCase) {
  // "mywork.log" below matches through this list alone; it is not among the built-in names.
  const std::vector<std::string> work_log = {"MYWORK.LOG"};
  for (const std::string name : {"FOSSIL.CAP", "fossil.cap", "Fossil.Rel", "dszwork.log",
                                 "@quentra.lst", "@TorMave.Lst", "mywork.log"}) {
    EXPECT_TRUE(is_pass_file(name, work_log)) << name;
  }
  // Whole names are compared, so neither a longer nor a shorter one matches. QUENTR01.CTL is
  // caught by the marker instead, wherever that stands in the name.
  for (const std::string name : {"FOSSIL.CAP.ZIP", "FOSSIL", "DSZWORK.TXT", "QUENTR01.CTL"}) {
    EXPECT_FALSE(is_pass_file(name, work_log)) << name;
  }
  for (const std::string name : {"QUENTR01.CTL", "quentr01.log", "xTorMav9.ctl"}) {
    EXPECT_TRUE(holds_pass_marker(name)) << name;
  }
  EXPECT_FALSE(holds_pass_marker("QUENT.CTL"));
}

TEST(UploadNames, ConsoleFormEscapesEveryByteThatIsNotPrintableText) {
  // U+009B is well-formed UTF-8 but a control, so both its bytes are written out, C2 and then 9B.
  const std::pair<std::string, std::string> cases[] = {
      {"e\x1b[31mred\x07\r\n\x7f.", "e\\x1b[31mred\\x07\\x0d\\x0a\\x7f."},
      {"plain name.zip", "plain name.zip"},
      {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5"},
      {"csi\x9b[2J", "csi\\x9b[2J"},
      {"csi\xc2\x9b[2J", "csi\\xc2\\x9b[2J"},
      {"\xe9t\xe9", "\\xe9t\\xe9"},
      {"a\xc0\xaf", "a\\xc0\\xaf"},
      {"a\xe2\x80\xaetxt", "a\\xe2\\x80\\xaetxt"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(console_form(text), shown) << shown;
  }
}

}  // namespace
}  // namespace dsz
