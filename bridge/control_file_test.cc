#include "bridge/control_file.h"

#include <gtest/gtest.h>

#include <string>

namespace bridge {
namespace {

// The header's paths run to the end of their lines; blanks that pad a line
// past the 50 columns the field once had are dropped, those within stay.
TEST(HeaderPaths, BlanksPaddingPastTheOldFieldAreDropped) {
  const std::string long_path = "/srv/bbs/" + std::string(60, 'u') + "/";
  const struct {
    std::string value;  // from column 9 of line 7, column 5 of line 5
    std::string path;
  } cases[] = {
      {"UPLOAD/", "UPLOAD/"},
      {"UPLOAD/   ", "UPLOAD/   "},
      {"UPLOAD/" + std::string(43, ' '), "UPLOAD/" + std::string(43, ' ')},
      {"UPLOAD/" + std::string(75, ' '), "UPLOAD/" + std::string(43, ' ')},
      {long_path + "   ", long_path},
      {"up load/ " + std::string(60, ' '), "up load/ " + std::string(41, ' ')},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(upload_directory("Uploads " + c.value), c.path);
    EXPECT_EQ(system_log_path("Log " + c.value), c.path);
  }
}

}  // namespace
}  // namespace bridge
