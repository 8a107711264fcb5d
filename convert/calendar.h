// Model calendars of climate-model output and their mapping onto the real
// (proleptic Gregorian) calendar that raincorr's input layouts assume.
//
// Dates follow the CF conventions for every calendar:
// - standard (also "gregorian", and the calendar of a time coordinate
//   without a calendar attribute) is the mixed calendar: Julian up to
//   1582-10-04, Gregorian from the next day, 1582-10-15; the ten days
//   between do not exist. It has no year 0: the year before 1 is -1.
// - julian: leap years every four years, no year 0.
// - proleptic_gregorian: the Gregorian rules at every date, year 0 exists
//   (ISO 8601: year 0 is 1 BC).
// - noleap/365_day, all_leap/366_day, 360_day: years of fixed length,
//   counted from year 0.
//
// Pure functions: nothing here reads or writes a file or prints. Failures
// (an unknown calendar or time unit) are thrown as ConvertFailure with a
// message that names what was found; the caller adds the file.
#ifndef RAINCORR_CONVERT_CALENDAR_H_
#define RAINCORR_CONVERT_CALENDAR_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/message.h"

namespace raincorr::convert {

// kGregorian is the proleptic Gregorian calendar, the real calendar of
// raincorr's files; kStandard the mixed Julian/Gregorian one.
enum class Calendar { kGregorian, kStandard, kJulian, kNoLeap, kAllLeap, kDay360 };

// The calendar named by a CF `calendar` attribute, case and surrounding
// blanks ignored: standard/gregorian, proleptic_gregorian, julian,
// noleap/365_day, all_leap/366_day, 360_day. An empty name is CF's default,
// standard. Any other name throws ConvertFailure naming it.
Calendar parse_calendar(std::string_view name);

// The CF name under which messages and the summary report a calendar.
std::string_view calendar_name(Calendar cal);

struct Date {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31 (1..30 in the 360-day calendar)
  friend bool operator==(const Date&, const Date&) = default;
};

// "YYYY-MM-DD" (year in at least four digits, a minus sign when negative).
std::string iso_date(const Date& d);

// The day `d` of calendar `cal` as a count of days, and back. The standard,
// julian and proleptic_gregorian counts share one epoch (day 0 is
// 1970-01-01 of the proleptic Gregorian calendar), so that the same day has
// the same count in all three; counts of the other calendars are their own.
// Within one calendar consecutive days have consecutive counts (in the
// standard calendar 1582-10-04 and 1582-10-15 too). `d` must be a date of
// `cal` (valid_date).
std::int64_t day_number(Calendar cal, const Date& d);
Date date_of(Calendar cal, std::int64_t day_number);

// True when `d` is a date of calendar `cal` (month 1..12, day within it; no
// year 0 in the standard and julian calendars, no 1582-10-05..14 in the
// standard one).
bool valid_date(Calendar cal, const Date& d);

// The first day of the Gregorian part of the standard calendar.
inline constexpr Date kGregorianReform = {1582, 10, 15};

// Real (Gregorian) leap year: divisible by 400, or by 4 and not by 100.
bool is_leap_year(int year);
// Days of month `month` of real year `year`.
int days_in_month(int year, int month);

// A CF time coordinate's `units`: "days|hours|minutes|seconds since
// DATE[ TIME]", DATE as Y-M-D and TIME as h:m[:s[.f]] (a "T" between them and a
// trailing "Z" are accepted). The reference date is a date of `cal`: in the
// standard calendar a reference before 1582-10-15 is a Julian date, and the
// count runs across the reform ("hours since 1-1-1" counts Julian days up to
// 1582-10-04, then Gregorian ones).
struct TimeUnits {
  double seconds_per_unit = 0;
  std::int64_t reference_day = 0;  // day_number of the reference date
  double reference_seconds = 0;    // time of day of the reference, seconds
};
// Throws ConvertFailure naming `units` when it is not of that form or its
// date is not a date of `cal`.
TimeUnits parse_time_units(std::string_view units, Calendar cal);

// The model day (day_number of `cal`) on which time value `t` falls,
// rounding down: 0.5 "days since 2000-01-01" is 2000-01-01. Throws
// ConvertFailure for a value that is not finite or lies more than 10^11
// days from the reference.
std::int64_t model_day(const TimeUnits& units, double t);

// What to write on the real 29 February that a 365-day calendar lacks.
enum class LeapDay { kDry, kCopy };

// A daily series on the real calendar, built from a model series.
struct RealSeries {
  Date first;                  // real date of values[0]
  std::vector<double> values;  // one per real day, consecutive
  std::vector<Date> inserted;  // real days that no model day fills (written 0,
                               // or a copy of 28 February under kCopy)
  std::vector<Date> dropped;   // model days with no real day (all_leap only)
};

// Maps the consecutive model days starting at `first` (a date of `cal`)
// with `values` onto the real calendar:
// - proleptic_gregorian: unchanged.
// - standard: unchanged from 1582-10-15 on; a series that begins before
//   (on Julian dates) throws ConvertFailure naming its first date.
// - julian: each day keeps its date; 29 February of a year that is leap in
//   the Julian calendar only (1700, 1800, 1900, 2100, ...) is dropped.
// - 365-day: after 28 February of a real leap year, when the model series
//   goes on to 1 March, 29 February is inserted (0, or 28 February's value
//   under LeapDay::kCopy).
// - 366-day: 29 February of a real common year is dropped.
// - 360-day: real day-of-year d of a year of N days takes model day-of-year
//   k(d) = floor((2d - 1) * 180 / N) + 1; a real day whose k equals the day
//   before's is inserted (0). Every real day whose k lies in the model
//   series is written, so no model value is used twice or dropped.
// Throws ConvertFailure when a real date would fall outside years 1..9999.
RealSeries to_real_calendar(Calendar cal, const Date& first, std::span<const double> values,
                            LeapDay leap_day);

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_CALENDAR_H_
