#include "bridge/extension_table.h"

#include <gtest/gtest.h>

namespace bridge {
namespace {

struct Classification {
  const char* path;
  const char* option;  // the compression option after, starting from "-m"
  const char* mismatch_flag;
};

TEST(ClassifyPath, ListedExtensionsCountByteForByte) {
  const Classification cases[] = {
      {"C:\\F\\A.TXT", "-Z", ""},
      {"C:\\F\\READ.ME.TXT", "-Z", ""},
      {"/srv/files/notes.doc", "-Z", ""},  // first entry of the table
      {"SETUP.cfg", "-Z", ""},             // last entry
      {"TXT", "-Z", ""},                   // the name is its own extension
      {"C:\\F\\B.ZIP", "-m", "-m"},
      {"C:\\F\\A.Txt", "-m", "-m"},  // case counts
      {"C:\\F\\A.CFg", "-m", "-m"},
      {"C:\\UP\\*.*", "-m", "-m"},
      {"C:\\F\\A.TXT  ", "-m", "-m"},  // trailing blanks are part of the path
      {"", "-m", "-m"},
  };
  for (const Classification& c : cases) {
    SCOPED_TRACE(c.path);
    RunState state;
    fill_extension_table(state);
    state.compression_option = "-m";
    classify_path(state, c.path);
    EXPECT_EQ(state.compression_option, c.option);
    EXPECT_EQ(state.mismatch_flag, c.mismatch_flag);
  }
}

// The flag, once set, stays; a later text file still sets "-Z", which the
// preparation overrides with the flag.
TEST(ClassifyPath, AMismatchOutlivesLaterTextFiles) {
  RunState state;
  fill_extension_table(state);
  state.compression_option = "-m";
  classify_path(state, "A.TXT");
  classify_path(state, "B.ZIP");
  classify_path(state, "C.DOC");
  EXPECT_EQ(state.compression_option, "-Z");
  EXPECT_EQ(state.mismatch_flag, "-m");
}

}  // namespace
}  // namespace bridge
