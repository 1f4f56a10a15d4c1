#include "dsz/transfer.h"

#include <gtest/gtest.h>

namespace dsz {
namespace {

using std::chrono::seconds;

TEST(TimeLimit, FromTheSettingElseFromLengthAndSpeed) {
  struct Case {
    long estimate_length;
    long estimate_speed;
    std::optional<long> speed;
    long long bytes_to_send;
    std::optional<std::string> setting;
    long long limit;
  };
  const Case cases[] = {
      // As the host programs call it: no length; a receive gets two hours.
      {0, 2400, std::nullopt, 0, std::nullopt, 7200},
      // A send knows its length: 5 MiB at 2400 bps take 21845 s; twice
      // that and ten minutes.
      {0, 2400, std::nullopt, 5242880, std::nullopt, 600 + 43690},
      {0, 2400, 9600, 5242880, std::nullopt, 600 + 10922},
      {1000000, 0, 9600, 0, std::nullopt, 600 + 2083},
      {0, 0, std::nullopt, 5242880, std::nullopt, 7200},
      {0, 2400, std::nullopt, 0, "30", 30},
      {0, 2400, std::nullopt, 5242880, "30", 30},
      {0, 2400, std::nullopt, 0, "0", 7200},
      {0, 2400, std::nullopt, 0, "soon", 7200},
      {0, 2400, std::nullopt, 0, "-5", 7200},
  };
  for (const Case& c : cases) {
    TransferCommand command;
    command.estimate_length = c.estimate_length;
    command.estimate_speed = c.estimate_speed;
    command.speed = c.speed;
    EXPECT_EQ(time_limit(command, c.bytes_to_send, c.setting), seconds{c.limit})
        << c.estimate_length << " " << c.estimate_speed << " " << c.bytes_to_send;
  }
}

}  // namespace
}  // namespace dsz
