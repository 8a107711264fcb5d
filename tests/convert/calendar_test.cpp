// Model calendars, CF time units and the mapping onto the real calendar.
#include "convert/calendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "tests/convert/convert_support.h"

namespace raincorr::convert {
namespace {

using raincorr::testing::add_days;

// Each accepted spelling must give one Calendar value. The table shows that case and surrounding
// blanks are ignored (" Standard ", "NoLeap") and that an empty attribute falls to the standard
// calendar.
TEST(Calendar, NamesAreReadAndOthersRefusedByName) {
  struct Case {
    const char* name;
    Calendar want;
  };
  const Case cases[] = {
      {"standard", Calendar::kStandard},
      {"gregorian", Calendar::kStandard},  // CF's older name of the mixed calendar
      {"", Calendar::kStandard},           // no attribute: CF's default
      {" Standard ", Calendar::kStandard},
      {"proleptic_gregorian", Calendar::kGregorian},
      {"julian", Calendar::kJulian},
      {"noleap", Calendar::kNoLeap},
      {"365_day", Calendar::kNoLeap},
      {"NoLeap", Calendar::kNoLeap},
      {"all_leap", Calendar::kAllLeap},
      {"366_day", Calendar::kAllLeap},
      {"360_day", Calendar::kDay360},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_calendar(c.name), c.want) << c.name;
  // "365day" lacks the underscore of "365_day", and "gregorian_tai" only begins with an accepted
  // name, so close matches are refused rather than read loosely.
  for (const char* bad : {"none", "365day", "gregorian_tai"}) {
    try {
      parse_calendar(bad);
      // Reached only when parse_calendar returns instead of throwing ConvertFailure.
      ADD_FAILURE() << bad << " was accepted";
    } catch (const ConvertFailure& e) {
      // The message must hold the refused name in double quotes, e.g. "\"none\"", so the user sees
      // exactly which text was rejected.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos)
          << e.what();
    }
  }
}

// Each case pairs a date with the next day of its own calendar. day_number must rise by exactly
// one and date_of must invert it for both dates. The cases cover month and year ends, every leap
// rule, the 1582 gap and whether a year 0 exists.
TEST(Calendar, DayNumbersAreConsecutiveAndRoundTrip) {
  struct Case {
    Calendar cal;
    Date before;
    Date after;  // the next day of that calendar
  };
  // In 360_day every month has 30 days, so 28 February is followed by 29 and 30 February. noleap
  // skips 29 February even in 2000, all_leap keeps it even in 2001, and Julian keeps it in 1900
  // and 2100, which the Gregorian rules drop.
  const Case cases[] = {
      {Calendar::kGregorian, {2000, 2, 28}, {2000, 2, 29}},
      {Calendar::kGregorian, {1900, 2, 28}, {1900, 3, 1}},
      {Calendar::kGregorian, {1999, 12, 31}, {2000, 1, 1}},
      {Calendar::kNoLeap, {2000, 2, 28}, {2000, 3, 1}},
      {Calendar::kNoLeap, {2099, 12, 31}, {2100, 1, 1}},
      {Calendar::kAllLeap, {2001, 2, 28}, {2001, 2, 29}},
      {Calendar::kAllLeap, {2001, 2, 29}, {2001, 3, 1}},
      {Calendar::kDay360, {2001, 2, 28}, {2001, 2, 29}},
      {Calendar::kDay360, {2001, 2, 30}, {2001, 3, 1}},
      {Calendar::kDay360, {2001, 12, 30}, {2002, 1, 1}},
      {Calendar::kDay360, {-1, 12, 30}, {0, 1, 1}},
      // The mixed calendar: Julian to 4 October 1582, Gregorian from the
      // next day, 15 October; 1500 is a Julian leap year; no year 0.
      {Calendar::kStandard, {1582, 10, 4}, {1582, 10, 15}},
      {Calendar::kStandard, {1500, 2, 28}, {1500, 2, 29}},
      {Calendar::kStandard, {1900, 2, 28}, {1900, 3, 1}},
      {Calendar::kStandard, {-1, 12, 31}, {1, 1, 1}},
      {Calendar::kJulian, {1900, 2, 28}, {1900, 2, 29}},
      {Calendar::kJulian, {2100, 2, 29}, {2100, 3, 1}},
      {Calendar::kJulian, {-1, 12, 31}, {1, 1, 1}},
      {Calendar::kJulian, {-5, 2, 28}, {-5, 2, 29}},    // 5 BC: leap, 4 years before 1 BC
      {Calendar::kGregorian, {-1, 12, 31}, {0, 1, 1}},  // ISO 8601 has a year 0
      {Calendar::kGregorian, {0, 2, 28}, {0, 2, 29}},
  };
  for (const auto& c : cases) {
    // The checks below run both ways from n, so a count that skips or repeats a day fails even
    // when the reverse mapping agrees with it.
    const auto n = day_number(c.cal, c.before);
    EXPECT_EQ(day_number(c.cal, c.after), n + 1) << iso_date(c.before);
    EXPECT_EQ(date_of(c.cal, n), c.before) << iso_date(c.before);
    EXPECT_EQ(date_of(c.cal, n + 1), c.after) << iso_date(c.after);
  }
  // 1970-01-01 is day 0 of the Gregorian count, 2000-03-01 is 11017 days on.
  EXPECT_EQ(day_number(Calendar::kGregorian, {1970, 1, 1}), 0);
  // Worked: 1970..1999 is 30 years with 7 leap years (1972 to 1996), 10957 days; then 31 days of
  // January and 29 of February 2000 give 10957 + 60 = 11017.
  EXPECT_EQ(day_number(Calendar::kGregorian, {2000, 3, 1}), 11017);

  // One day has one count in the three real-world calendars. Julian day
  // numbers (JDN) from the almanacs: 1970-01-01 (Gregorian) is 2440588 and
  // 1969-12-19 Julian, 13 days behind; 1582-10-15 is 2299161; 1 January of
  // year 1 is 1721424 in the Julian calendar and 1721426 in the Gregorian;
  // JDN 0 is 1 January 4713 BC (Julian), a leap year, so 1 January 4712 BC
  // (-4712 without a year 0) is 366.
  struct Same {
    Calendar cal;
    Date date;
    // Almanac Julian day number; the loop subtracts 2440588, the JDN of 1970-01-01, to reach the
    // day_number count.
    std::int64_t jdn;
  };
  // Pairs tie the calendars to one count: Julian 1969-12-19 and standard 1970-01-01 share 2440588,
  // and standard 1582-10-04 and proleptic 1582-10-14 share 2299160, the day before the reform.
  const Same same[] = {
      {Calendar::kJulian, {1969, 12, 19}, 2440588},
      {Calendar::kStandard, {1970, 1, 1}, 2440588},
      {Calendar::kStandard, {1582, 10, 15}, 2299161},
      {Calendar::kStandard, {1582, 10, 4}, 2299160},
      {Calendar::kGregorian, {1582, 10, 14}, 2299160},
      {Calendar::kStandard, {1, 1, 1}, 1721424},
      {Calendar::kJulian, {1, 1, 1}, 1721424},
      {Calendar::kGregorian, {1, 1, 1}, 1721426},
      {Calendar::kStandard, {-4712, 1, 1}, 366},
  };
  for (const auto& c : same) {
    // Shifting by 2440588 moves the JDN onto the count where 1970-01-01 is 0; e.g. 1582-10-15
    // gives 2299161 - 2440588 = -141427.
    EXPECT_EQ(day_number(c.cal, c.date), c.jdn - 2440588) << iso_date(c.date);
    EXPECT_EQ(date_of(c.cal, c.jdn - 2440588), c.date) << iso_date(c.date);
  }

  struct Valid {
    Calendar cal;
    Date date;
    bool valid;
  };
  // valid_date keeps each calendar's own rules. The standard calendar has no year 0 and no 10
  // October 1582. It has 29 February 1500 under Julian rules and none in 1700 under Gregorian
  // ones. Proleptic Gregorian has a year 0 and no 29 February 1500.
  const Valid valid[] = {
      {Calendar::kStandard, {1582, 10, 10}, false},  // dropped by the reform
      {Calendar::kStandard, {1582, 10, 4}, true},   {Calendar::kStandard, {0, 6, 1}, false},
      {Calendar::kJulian, {0, 6, 1}, false},        {Calendar::kGregorian, {0, 6, 1}, true},
      {Calendar::kStandard, {1500, 2, 29}, true},   {Calendar::kGregorian, {1500, 2, 29}, false},
      {Calendar::kStandard, {1700, 2, 29}, false},  {Calendar::kJulian, {1700, 2, 29}, true},
  };
  for (const auto& c : valid)
    EXPECT_EQ(valid_date(c.cal, c.date), c.valid)
        << iso_date(c.date) << " in " << calendar_name(c.cal);
}

TEST(Calendar, TimeUnitsFallOnTheModelDayRoundingDown) {
  struct Case {
    const char* units;
    Calendar cal;
    double t;
    Date want;
  };
  // Worked: 59.5 days since 2000-01-01 floors to 59 days. The Gregorian calendar passes 31 days of
  // January and 28 of February to land on 29 February; noleap has no such day and lands on 1
  // March. With a noon reference, 11 hours is 23:00 the same day and 12 hours reaches the next
  // midnight.
  const Case cases[] = {
      {"days since 2000-01-01", Calendar::kGregorian, 0.5, {2000, 1, 1}},  // stamped at noon
      {"days since 2000-01-01", Calendar::kGregorian, 59.5, {2000, 2, 29}},
      {"days since 2000-01-01", Calendar::kNoLeap, 59.5, {2000, 3, 1}},
      {"days since 2000-01-01", Calendar::kGregorian, -0.5, {1999, 12, 31}},
      {"days since 2000-1-1 00:00:00", Calendar::kGregorian, 1, {2000, 1, 2}},
      {"hours since 2000-01-01 12:00:00", Calendar::kGregorian, 11, {2000, 1, 1}},
      {"hours since 2000-01-01 12:00:00", Calendar::kGregorian, 12, {2000, 1, 2}},
      {"minutes since 2000-01-01", Calendar::kGregorian, 1439, {2000, 1, 1}},
      {"seconds since 1970-01-01T00:00:00Z", Calendar::kGregorian, 86400 * 31.0, {1970, 2, 1}},
      {"days since 2001-02-30", Calendar::kDay360, 1, {2001, 3, 1}},
      {"day since 1850-01-01 00:00", Calendar::kAllLeap, 59, {1850, 2, 29}},
      {"  Days since 1850-01-01  ", Calendar::kGregorian, 0, {1850, 1, 1}},
      // A reference before the reform is a Julian date and the count runs
      // across it (JDNs as above; 2000-01-01 is 2451545, and Julian
      // 1500-01-01 is 2268933, 9 days before Gregorian 1500-01-10).
      {"hours since 1-1-1 00:00:0.0",
       Calendar::kStandard,
       (2451545.0 - 1721424) * 24,
       {2000, 1, 1}},
      {"hours since 1-1-1 00:00:0.0",
       Calendar::kGregorian,
       (2451545.0 - 1721426) * 24,
       {2000, 1, 1}},
      {"days since 1500-01-01", Calendar::kStandard, 2451545.0 - 2268933, {2000, 1, 1}},
      {"days since -4712-01-01", Calendar::kStandard, 2451545.0 - 366, {2000, 1, 1}},
      {"days since 1582-10-04", Calendar::kStandard, 1, {1582, 10, 15}},
      {"days since 1582-10-15", Calendar::kStandard, -1, {1582, 10, 4}},
      {"days since 1-1-1", Calendar::kJulian, 0.5, {1, 1, 1}},
      {"days since 1900-02-28", Calendar::kJulian, 1, {1900, 2, 29}},
      {"days since 0-1-1", Calendar::kGregorian, 366, {1, 1, 1}},  // year 0 is leap
  };
  for (const auto& c : cases) {
    // The calendar is passed so the reference date is checked against that calendar's own days.
    const TimeUnits u = parse_time_units(c.units, c.cal);
    EXPECT_EQ(date_of(c.cal, model_day(u, c.t)), c.want) << c.units << " t=" << c.t;
  }
  // A time value beyond 10^11 days (274 million years) names no date whose
  // year a program can hold; it is refused, never wrapped round.
  const TimeUnits days = parse_time_units("days since 2000-01-01", Calendar::kGregorian);
  // 5e11 days lies outside the 10^11 bound on either side, and 1e300 lies far beyond any integer
  // day count; each must throw rather than wrap.
  for (double t : {5e11, -5e11, 1e300}) EXPECT_THROW(model_day(days, t), ConvertFailure) << t;
  // 9e10 lies within the bound, so the result is the exact whole-day offset from the reference.
  EXPECT_EQ(model_day(days, 9e10), day_number(Calendar::kGregorian, {2000, 1, 1}) + 90000000000);

  struct Bad {
    const char* units;
    Calendar cal;
  };
  // Refused: an unknown unit, "after" in place of "since", references that the calendar lacks,
  // hour 25, a time-zone offset, text that is no time unit at all, year 0 without a year 0, and a
  // day dropped by the reform.
  const Bad bad[] = {
      {"months since 2000-01-01", Calendar::kGregorian},
      {"days after 2000-01-01", Calendar::kGregorian},
      {"days since 2000-02-30", Calendar::kGregorian},  // a 360-day date only
      {"days since 2001-02-29", Calendar::kNoLeap},
      {"days since 2000-01-01 25:00", Calendar::kGregorian},
      {"days since 2000-01-01 00:00 +05:00", Calendar::kGregorian},
      {"kg m-2 s-1", Calendar::kGregorian},
      {"days since 0-01-01", Calendar::kStandard},  // no year 0
      {"days since 0000-01-01", Calendar::kJulian},
      {"days since 1582-10-10", Calendar::kStandard},  // dropped by the reform
  };
  for (const auto& b : bad) {
    try {
      parse_time_units(b.units, b.cal);
      ADD_FAILURE() << b.units << " was accepted";
    } catch (const ConvertFailure& e) {
      // The message must quote the whole units text, blanks and all, as given.
      EXPECT_NE(std::string(e.what()).find(b.units), std::string::npos) << e.what();
    }
  }
}

// The real days that no model day fills: expected from the rules stated
// for each calendar, listed by hand.
TEST(Calendar, InsertedAndDroppedDaysOfEveryCalendar) {
  struct Case {
    const char* label;
    Calendar cal;
    Date first;
    int days;  // model days from `first`
    std::string want_first;
    std::vector<std::string> inserted;
    std::vector<std::string> dropped;
    // 1-based positions of the model values that fall on dropped real days; the check skips them
    // when matching output to input.
    std::vector<double> dropped_values = {};  // 1-based model day numbers
  };
  // Worked: noleap from 1899 over 7 years inserts only 1904-02-29, because 1900 is no Gregorian
  // leap year. all_leap drops 29 February of 1999 and 2001 (model days 60 and 792) and keeps it in
  // 2000. 360_day inserts 5 real days in 2001 and 6 in leap year 2004, spread through the year.
  const Case cases[] = {
      {"gregorian leap year", Calendar::kGregorian, {2000, 1, 1}, 366, "2000-01-01", {}, {}},
      {"noleap over leap years and 1900",
       Calendar::kNoLeap,
       {1899, 1, 1},
       365 * 7,
       "1899-01-01",
       {"1904-02-29"},
       {}},
      {"noleap 2000 and 2004",
       Calendar::kNoLeap,
       {2000, 1, 1},
       365 * 5,
       "2000-01-01",
       {"2000-02-29", "2004-02-29"},
       {}},
      {"noleap ending on 28 February", Calendar::kNoLeap, {2004, 2, 1}, 28, "2004-02-01", {}, {}},
      {"noleap starting on 1 March", Calendar::kNoLeap, {2004, 3, 1}, 3, "2004-03-01", {}, {}},
      {"all_leap",
       Calendar::kAllLeap,
       {1999, 1, 1},
       366 * 3,
       "1999-01-01",
       {},
       {"1999-02-29", "2001-02-29"},
       {60, 366 * 2 + 60}},
      {"360_day common year",
       Calendar::kDay360,
       {2001, 1, 1},
       360,
       "2001-01-01",
       {"2001-02-07", "2001-04-21", "2001-07-03", "2001-09-14", "2001-11-26"},
       {}},
      {"360_day leap year",
       Calendar::kDay360,
       {2004, 1, 1},
       360,
       "2004-01-01",
       {"2004-02-01", "2004-04-02", "2004-06-02", "2004-08-02", "2004-10-02", "2004-12-02"},
       {}},
      // Model 29 Dec 2001 (day 359) holds real 30 Dec: real day 363 of 365
      // takes floor(725 * 180 / 365) + 1 = 358.
      {"360_day over the year end", Calendar::kDay360, {2001, 12, 29}, 4, "2001-12-30", {}, {}},
      {"julian drops 29 February 1900",
       Calendar::kJulian,
       {1900, 2, 27},
       4,
       "1900-02-27",
       {},
       {"1900-02-29"},
       {3}},
      {"julian keeps 29 February 2000", Calendar::kJulian, {2000, 2, 28}, 3, "2000-02-28", {}, {}},
      {"standard from the reform", Calendar::kStandard, {1582, 10, 15}, 3, "1582-10-15", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<double> values(static_cast<std::size_t>(c.days));
    // Values 1, 2, 3, … make each output value name the model day it came from.
    std::iota(values.begin(), values.end(), 1.0);
    // LeapDay::kDry puts 0 on every inserted real day.
    const RealSeries s = to_real_calendar(c.cal, c.first, values, LeapDay::kDry);
    EXPECT_EQ(iso_date(s.first), c.want_first) << c.label;
    std::vector<std::string> inserted;
    for (const Date& d : s.inserted) inserted.push_back(iso_date(d));
    std::vector<std::string> dropped;
    for (const Date& d : s.dropped) dropped.push_back(iso_date(d));
    EXPECT_EQ(inserted, c.inserted) << c.label;
    EXPECT_EQ(dropped, c.dropped) << c.label;
    // Length = model days + inserted - dropped; for all_leap, 1098 + 0 - 2 = 1096 = 365 + 366 +
    // 365. ASSERT stops the case before the loop indexes past the end.
    ASSERT_EQ(s.values.size(), values.size() + c.inserted.size() - c.dropped.size()) << c.label;
    // Every model value that is not dropped appears once, in order; inserted
    // days hold 0.
    const std::set<std::string> ins(c.inserted.begin(), c.inserted.end());
    // The model value expected on the next real day that is not inserted.
    double next = 1;
    for (std::size_t k = 0; k < s.values.size(); ++k) {
      // Real days are counted by std::chrono through add_days, apart from the code under test.
      const std::string day = add_days(c.want_first, static_cast<int>(k));
      if (ins.count(day) != 0) {
        EXPECT_EQ(s.values[k], 0.0) << c.label << " " << day;
        continue;
      }
      // Skips the values of dropped days. For Julian from 1900-02-27, values 1 and 2 fall on 27
      // and 28 February, value 3 (Julian 29 February) is dropped, and 1 March holds 4.
      while (std::find(c.dropped_values.begin(), c.dropped_values.end(), next) !=
             c.dropped_values.end())
        ++next;
      EXPECT_EQ(s.values[k], next) << c.label << " " << day;
      ++next;
    }
  }
}

// From 2008-02-27, noleap model days 27 and 28 February and 1 March span four real days, with 29
// February inserted. kDry fills that day with 0.0; kCopy repeats the 28 February value 2.5.
TEST(Calendar, LeapDayCopyRepeats28February) {
  const std::vector<double> v = {1.5, 2.5, 3.5};
  const RealSeries dry = to_real_calendar(Calendar::kNoLeap, {2008, 2, 27}, v, LeapDay::kDry);
  const RealSeries copy = to_real_calendar(Calendar::kNoLeap, {2008, 2, 27}, v, LeapDay::kCopy);
  EXPECT_EQ(dry.values, (std::vector<double>{1.5, 2.5, 0.0, 3.5}));
  EXPECT_EQ(copy.values, (std::vector<double>{1.5, 2.5, 2.5, 3.5}));
}

TEST(Calendar, YearsOutsideFourDigitsAndJulianDatesOfTheStandardCalendarAreRefused) {
  const std::vector<double> v = {1, 2};
  // Two days from 9999-12-31 would reach year 10000, so the series is refused.
  EXPECT_THROW(to_real_calendar(Calendar::kGregorian, {9999, 12, 31}, v, LeapDay::kDry),
               ConvertFailure);
  // A series beginning in year 0 is refused as well.
  EXPECT_THROW(to_real_calendar(Calendar::kGregorian, {0, 12, 31}, v, LeapDay::kDry),
               ConvertFailure);
  try {
    to_real_calendar(Calendar::kStandard, {1582, 10, 4}, v, LeapDay::kDry);
    ADD_FAILURE() << "a series of Julian dates was converted";
  } catch (const ConvertFailure& e) {
    // The whole message is pinned, with the first date and the reform day 1582-10-15 that the user
    // must start from.
    EXPECT_EQ(std::string(e.what()),
              "the series begins on 1582-10-04, a Julian date of the standard calendar; dates "
              "before 1582-10-15 are not converted: give data from that day on");
  }
}

}  // namespace
}  // namespace raincorr::convert
