/*
 * Tests report_time, which turns a SOURCE_DATE_EPOCH string into a UTC date and time, or uses its
 * second argument when the string is null. Valid cases span the epoch, a leap day and the last
 * second of year 9999. Refused input must raise RunStop with status 1 and a message that names the
 * variable and the reason.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/report.h"
#include "textio/run_stop.h"

namespace raincorr::report {
namespace {

TEST(ReportTime, ShowsSourceDateEpochAsAUtcDate) {
  struct Case {
    const char* epoch;
    const char* want;
  };
  const Case cases[] = {
      {"0", "1970-01-01 00:00:00 UTC"},
      {"1765000000", "2025-12-06 05:46:40 UTC"},
      {"951782400", "2000-02-29 00:00:00 UTC"},     // a leap day
      {"253402300799", "9999-12-31 23:59:59 UTC"},  // the last four-digit year
  };
  // The second argument 12345 is passed each time, so a correct result shows that a given string
  // overrides it.
  for (const auto& c : cases) EXPECT_EQ(report_time(c.epoch, 12345), c.want) << c.epoch;
  // With no string the second argument is shown instead: 86400 seconds is exactly one day after
  // the epoch.
  EXPECT_EQ(report_time(nullptr, 86400), "1970-01-02 00:00:00 UTC");
}

TEST(ReportTime, RefusesWhatCannotBeShownAsADate) {
  struct Case {
    const char* epoch;
    const char* says;
  };
  const Case cases[] = {
      {"253402300800", "after 9999-12-31 23:59:59 UTC"},
      {"9000000000000000000", "after 9999-12-31 23:59:59 UTC"},   // beyond gmtime's years
      {"99999999999999999999", "after 9999-12-31 23:59:59 UTC"},  // beyond 64 bits
      {"-1", "before 1970-01-01"},
      {"yesterday", "not a whole number of seconds"},
      {"1e9", "not a whole number of seconds"},
      {"", "not a whole number of seconds"},
      {" 5", "not a whole number of seconds"},
  };
  for (const auto& c : cases) {
    try {
      const std::string shown = report_time(c.epoch, 0);
      // Reaching this line means report_time returned instead of throwing; the loop then goes on
      // to the next case.
      ADD_FAILURE() << c.epoch << " was shown as " << shown;
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.status, 1) << c.epoch;
      EXPECT_NE(stop.message.find(c.says), std::string::npos) << c.epoch << ": " << stop.message;
      // Every refusal must name the variable, so the user can see which setting to change.
      EXPECT_NE(stop.message.find("SOURCE_DATE_EPOCH"), std::string::npos) << stop.message;
    }
  }
}

}  // namespace
}  // namespace raincorr::report
