// The local calendar time of the run log and the uninstall entry, past the end of a 32-bit
// time_t (2038-01-19 03:14:07 UTC) as well as before it, on every build.

#include <gtest/gtest.h>

#include <cstdint>

#include "core/local_clock.h"

namespace {

struct Moment {
  int64_t seconds;  // noon UTC of the day below: in any time zone the same day, give or take one
  int year, month, day;
};

TEST(LocalClock, TellsTheDateOfMomentsBeforeAndAfter2038) {
  const Moment moments[] = {
      {1784116800, 2026, 7, 15},
      {2147515200, 2038, 1, 19},  // the day a 32-bit time_t runs out
      {2162808000, 2038, 7, 15},
      {4308638400, 2106, 7, 15},  // past an unsigned 32-bit count as well
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.seconds);
    std::tm local{};
    ASSERT_TRUE(localCalendar(m.seconds, &local));
    EXPECT_EQ(local.tm_year + 1900, m.year);
    EXPECT_EQ(local.tm_mon + 1, m.month);
    EXPECT_NEAR(local.tm_mday, m.day, 1);
  }
}

}  // namespace
