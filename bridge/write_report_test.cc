#include "bridge/write_report.h"

#include <gtest/gtest.h>

#include <string>

namespace bridge {
namespace {

// Each letter of "LOG" takes the case of the character it replaces; other
// characters give way to upper case.
TEST(ResultLogPath, FollowsTheCaseOfTheControlFileName) {
  const struct {
    std::string control;
    std::string result_log;
  } cases[] = {
      {"QUENTR01.CTL", "QUENTR01.LOG"},           {"quentr01.ctl", "quentr01.log"},
      {"Quentr01.Ctl", "Quentr01.Log"},           {"quentr01.cTl", "quentr01.lOg"},
      {"NODE/TORMAV01.c_1", "NODE/TORMAV01.lOG"}, {"QUENTR", "QUELOG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(result_log_path(c.control), c.result_log);
  }
}

}  // namespace
}  // namespace bridge
