/*
 * Maps dates of the CF calendars to day numbers and back, reads netCDF time units into a reference
 * day and a unit length, and lays a daily model series onto real Gregorian days. The standard,
 * proleptic_gregorian and julian calendars number days from 1970-01-01, while the fixed-length
 * calendars number them as year times year length plus day of year from year 0, so day numbers
 * compare only within one calendar. parse_time_units gives the reference day in the calendar's own
 * numbering, model_day adds a time value to it, date_of turns a day number back into a date, and
 * to_real_calendar walks consecutive model days, dropping or inserting days so that each value
 * stands on one real day.
 */
#include "convert/calendar.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace raincorr::convert {
namespace {

// Days before each month, with January at index 0; index 12 is the year's length, so start[m] -
// start[m-1] is the length of month m.
constexpr std::array<int, 13> kCommonStart = {0,   31,  59,  90,  120, 151, 181,
                                              212, 243, 273, 304, 334, 365};
constexpr std::array<int, 13> kLeapStart = {0,   31,  60,  91,  121, 152, 182,
                                            213, 244, 274, 305, 335, 366};
constexpr double kSecondsPerDay = 86400.0;

// Rounds towards minus infinity: floor_div(-1, 365) is -1 where C++ division gives 0, so a day
// before year 0 falls in year -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Days from 1970-01-01 of a proleptic Gregorian date (the classic civil-day
// algorithm over 400-year eras, valid for negative years too).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years are counted from March so that the leap day ends a year. For 1970-01-01: y 1969, era 4,
  // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  // (153 * mi + 2) / 5 counts the days before month index mi of a March-based year, giving the
  // 31/30-day pattern from March on.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The subtracted quotients take out leap days, so the last day of a 4-, 100- or 400-year run
  // still counts in the year before.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Month index 10 and 11 are January and February, which belong to the next civil year, hence the
  // +1 to y below.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<int>(y), m, d};
}

// Days from 1970-01-01 (proleptic Gregorian) of a Julian date, `y` counted
// astronomically (year 0 is 1 BC): 4-year eras from 0000-03-01, which is
// 0000-02-28 of the proleptic Gregorian calendar, day -719470.
std::int64_t days_from_julian(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(y, 4);
  const std::int64_t yoe = y - era * 4;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 1461 + yoe * 365 + doy - 719470;
}

Date julian_from_days(std::int64_t z) {
  z += 719470;
  const std::int64_t era = floor_div(z, 1461);
  const std::int64_t doe = z - era * 1461;
  // doe / 1460 keeps the era's last day, 29 February of its fourth year, in year 3 rather than 4.
  const std::int64_t yoe = (doe - doe / 1460) / 365;
  const std::int64_t doy = doe - 365 * yoe;
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 4 + (m <= 2 ? 1 : 0)), m, d};
}

// The standard and julian calendars have no year 0: -1 is 1 BC, which the
// astronomical count calls year 0.
std::int64_t astronomical(int year) { return year < 0 ? year + 1 : year; }
// Inverse of astronomical: astronomical year 0 becomes -1 and -1 becomes -2; positive years are
// unchanged.
int without_year_zero(int year) { return year <= 0 ? year - 1 : year; }

// astronomical(-1) is 0, so 1 BC is leap; the remainder test is 0 for negative multiples of 4 too.
bool julian_leap(int year) { return astronomical(year) % 4 == 0; }

// Compares (year, month, day) in order against kGregorianReform.
bool before_reform(const Date& d) {
  return d.year < kGregorianReform.year ||
         (d.year == kGregorianReform.year &&
          (d.month < kGregorianReform.month ||
           (d.month == kGregorianReform.month && d.day < kGregorianReform.day)));
}

// Date of a fixed-length-year calendar from the day within the year.
Date from_year_table(int year, int day_of_year, const std::array<int, 13>& start) {
  // day_of_year is zero-based: 59 in a common year passes start[1] 31 and start[2] 59, stops at
  // start[3] 90, and gives 1 March.
  int m = 1;
  while (m < 12 && day_of_year >= start[m]) ++m;
  return {year, m, day_of_year - start[m - 1] + 1};
}

// Reads an integer at the front of `s` and removes it; false when none.
bool take_int(std::string_view& s, long long& v) {
  const char* begin = s.data();
  // from_chars refuses a leading '+', so it is stepped over; when no digits follow, s is left as
  // it was and false is returned.
  if (!s.empty() && s.front() == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (ec != std::errc() || ptr == begin) return false;
  s.remove_prefix(static_cast<std::size_t>(ptr - s.data()));
  return true;
}

bool take_char(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// Real dates leave this code with four-digit years, so a year outside 1..9999 is refused.
void check_real_year(int year) {
  if (year < 1 || year > 9999)
    throw ConvertFailure("the series reaches year " + std::to_string(year) +
                         ", outside the four-digit years 1..9999 that raincorr reads");
}

}  // namespace

Calendar parse_calendar(std::string_view name) {
  const std::string n = lower(trim(name));
  // Names are trimmed and compared case-insensitively; an empty name is taken as the standard
  // calendar.
  if (n.empty() || n == "standard" || n == "gregorian") return Calendar::kStandard;
  if (n == "proleptic_gregorian") return Calendar::kGregorian;
  if (n == "julian") return Calendar::kJulian;
  if (n == "noleap" || n == "365_day") return Calendar::kNoLeap;
  if (n == "all_leap" || n == "366_day") return Calendar::kAllLeap;
  if (n == "360_day") return Calendar::kDay360;
  throw ConvertFailure("calendar " + shown(name) +
                       " is not supported (expected standard, gregorian, proleptic_gregorian, "
                       "julian, noleap, 365_day, all_leap, 366_day or 360_day)");
}

// Both "noleap" and "365_day" parse to kNoLeap, and messages use the numbered names.
std::string_view calendar_name(Calendar cal) {
  switch (cal) {
    case Calendar::kGregorian:
      return "proleptic_gregorian";
    case Calendar::kStandard:
      return "standard";
    case Calendar::kJulian:
      return "julian";
    case Calendar::kNoLeap:
      return "365_day";
    case Calendar::kAllLeap:
      return "366_day";
    case Calendar::kDay360:
      return "360_day";
  }
  return "";
}

std::string iso_date(const Date& d) {
  // The year is padded to four digits with its sign in front: year -5, month 3, day 1 gives
  // "-0005-03-01".
  std::string y = std::to_string(d.year < 0 ? -d.year : d.year);
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
  std::string out = d.year < 0 ? "-" + y : y;
  out += d.month < 10 ? "-0" : "-";
  out += std::to_string(d.month);
  out += d.day < 10 ? "-0" : "-";
  out += std::to_string(d.day);
  return out;
}

// Gregorian rule: 1900 is common and 2000 is leap.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  const auto& start = is_leap_year(year) ? kLeapStart : kCommonStart;
  return start[month] - start[month - 1];
}

bool valid_date(Calendar cal, const Date& d) {
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  // Refuses year 0, which the standard and julian calendars lack, and uses the Julian leap rule.
  const auto julian_ok = [&] {
    const auto& start = julian_leap(d.year) ? kLeapStart : kCommonStart;
    return d.year != 0 && d.day <= start[d.month] - start[d.month - 1];
  };
  switch (cal) {
    case Calendar::kGregorian:
      return d.day <= days_in_month(d.year, d.month);
    case Calendar::kStandard:
      if (!before_reform(d)) return d.day <= days_in_month(d.year, d.month);
      // Before the reform, dates are Julian, and days of October 1582 after the 4th that still
      // fall before kGregorianReform are refused.
      return julian_ok() && !(d.year == 1582 && d.month == 10 && d.day > 4);
    case Calendar::kJulian:
      return julian_ok();
    case Calendar::kNoLeap:
      return d.day <= kCommonStart[d.month] - kCommonStart[d.month - 1];
    case Calendar::kAllLeap:
      return d.day <= kLeapStart[d.month] - kLeapStart[d.month - 1];
    case Calendar::kDay360:
      return d.day <= 30;
  }
  return false;
}

std::int64_t day_number(Calendar cal, const Date& d) {
  const std::int64_t y = d.year;
  switch (cal) {
    case Calendar::kGregorian:
      return days_from_civil(y, d.month, d.day);
    case Calendar::kStandard:
      // Dates from the reform on are counted as Gregorian and earlier ones as Julian, both
      // numbered from 1970-01-01.
      if (!before_reform(d)) return days_from_civil(y, d.month, d.day);
      return days_from_julian(astronomical(d.year), d.month, d.day);
    case Calendar::kJulian:
      return days_from_julian(astronomical(d.year), d.month, d.day);
    case Calendar::kNoLeap:
      // The fixed-length calendars count from year 0: noleap 2000-03-01 is 2000 * 365 + 59 =
      // 730059.
      return y * 365 + kCommonStart[d.month - 1] + d.day - 1;
    case Calendar::kAllLeap:
      return y * 366 + kLeapStart[d.month - 1] + d.day - 1;
    case Calendar::kDay360:
      return y * 360 + (d.month - 1) * 30 + d.day - 1;
  }
  return 0;
}

Date date_of(Calendar cal, std::int64_t n) {
  const auto julian = [](std::int64_t k) {
    Date j = julian_from_days(k);
    j.year = without_year_zero(j.year);
    return j;
  };
  switch (cal) {
    case Calendar::kGregorian:
      return civil_from_days(n);
    case Calendar::kStandard:
      // Day numbers at or after the reform's Gregorian day number read as Gregorian; earlier ones
      // read as Julian with year 0 removed.
      return n >= days_from_civil(kGregorianReform.year, kGregorianReform.month,
                                  kGregorianReform.day)
                 ? civil_from_days(n)
                 : julian(n);
    case Calendar::kJulian:
      return julian(n);
    case Calendar::kNoLeap: {
      // floor_div keeps the day of year in 0..364 for negative n: n = -1 gives year -1, day 364,
      // which is 31 December.
      const std::int64_t y = floor_div(n, 365);
      return from_year_table(static_cast<int>(y), static_cast<int>(n - y * 365), kCommonStart);
    }
    case Calendar::kAllLeap: {
      const std::int64_t y = floor_div(n, 366);
      return from_year_table(static_cast<int>(y), static_cast<int>(n - y * 366), kLeapStart);
    }
    case Calendar::kDay360: {
      const std::int64_t y = floor_div(n, 360);
      const int doy = static_cast<int>(n - y * 360);
      // Twelve 30-day months: doy 59 gives month 2, day 30.
      return {static_cast<int>(y), doy / 30 + 1, doy % 30 + 1};
    }
  }
  return {};
}

TimeUnits parse_time_units(std::string_view units, Calendar cal) {
  const auto refuse = [&]() {
    return ConvertFailure("time units " + shown(units) +
                          " are not of the form \"days|hours|minutes|seconds since "
                          "YYYY-MM-DD[ hh:mm:ss]\"");
  };
  const std::string text = lower(trim(units));
  const std::size_t since = text.find(" since ");
  if (since == std::string::npos) throw refuse();
  const std::string word(trim(std::string_view(text).substr(0, since)));
  TimeUnits out;
  if (word == "days" || word == "day" || word == "d")
    out.seconds_per_unit = kSecondsPerDay;
  else if (word == "hours" || word == "hour" || word == "h" || word == "hr")
    out.seconds_per_unit = 3600.0;
  else if (word == "minutes" || word == "minute" || word == "min")
    out.seconds_per_unit = 60.0;
  else if (word == "seconds" || word == "second" || word == "sec" || word == "s")
    out.seconds_per_unit = 1.0;
  else
    throw refuse();

  // Skips the seven characters of " since ".
  std::string_view rest = trim(std::string_view(text).substr(since + 7));
  long long y = 0;
  long long m = 0;
  long long d = 0;
  // A leading '-' marks a negative reference year; it is taken apart from the number and applied
  // after all three fields are read.
  bool negative = take_char(rest, '-');
  if (!take_int(rest, y) || !take_char(rest, '-') || !take_int(rest, m) || !take_char(rest, '-') ||
      !take_int(rest, d))
    throw refuse();
  if (negative) y = -y;
  // These bounds keep the int casts in range; month lengths of the calendar are checked next by
  // valid_date.
  if (y < -999999 || y > 999999 || m < 1 || m > 12 || d < 1 || d > 31) throw refuse();
  const Date ref{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
  if (!valid_date(cal, ref)) {
    const bool no_year_zero = cal == Calendar::kStandard || cal == Calendar::kJulian;
    throw ConvertFailure(
        "time units " + shown(units) + ": " + iso_date(ref) + " is not a date of the " +
        std::string(calendar_name(cal)) + " calendar" +
        (no_year_zero && ref.year == 0 ? " (it has no year 0: the year before 1 is -1)" : ""));
  }
  out.reference_day = day_number(cal, ref);

  // The time part follows a space or an ISO 't', which is lowercased above; an absent time or a
  // lone 'z' leaves reference_seconds at 0. "hours since 1850-01-01 12:00" gives 43200.
  if (!rest.empty() && (rest.front() == 't' || rest.front() == ' ')) {
    rest.remove_prefix(1);
    rest = trim(rest);
    long long hh = 0;
    long long mm = 0;
    double ss = 0;
    if (!rest.empty() && rest != "z") {
      if (!take_int(rest, hh) || !take_char(rest, ':') || !take_int(rest, mm)) throw refuse();
      if (take_char(rest, ':')) {
        const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ss);
        if (ec != std::errc()) throw refuse();
        rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()));
      }
      // Seconds below 61 allow a leap second.
      if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss >= 61) throw refuse();
      out.reference_seconds = static_cast<double>(hh * 3600 + mm * 60) + ss;
    }
  }
  rest = trim(rest);
  // Anything left other than 'z', such as a zone offset "+01:00", is refused.
  if (!rest.empty() && rest != "z") throw refuse();
  return out;
}

std::int64_t model_day(const TimeUnits& units, double t) {
  // Floors the elapsed days including the reference time: with day units and a reference of 12:00,
  // t 0.5 gives (43200 + 43200) / 86400 = 1, the next day; t -0.5 with reference 0 gives -1.
  const double days =
      std::floor((t * units.seconds_per_unit + units.reference_seconds) / kSecondsPerDay);
  // The 1e11 bound keeps the cast to int64 in range.
  if (!std::isfinite(days) || std::fabs(days) > 1e11)
    throw ConvertFailure("time value " + std::to_string(t) + " is not a usable date");
  return units.reference_day + static_cast<std::int64_t>(days);
}

RealSeries to_real_calendar(Calendar cal, const Date& first, std::span<const double> values,
                            LeapDay leap_day) {
  RealSeries out;
  // Leaves room for about one inserted day per 60 model days (360_day inserts five or six a year),
  // plus slack.
  out.values.reserve(values.size() + values.size() / 60 + 2);
  const std::int64_t first_model = day_number(cal, first);
  bool started = false;
  // Only the first date is stored and its year checked. out.values is positional: its k-th value
  // stands for the Gregorian day k after out.first, as the check at the end computes.
  const auto put = [&](const Date& real, double v) {
    if (!started) {
      check_real_year(real.year);
      out.first = real;
      started = true;
    }
    out.values.push_back(v);
  };

  // The 360-day table of the year in hand: for every model day-of-year k,
  // the first real day-of-year that takes it and how many real days do.
  int table_year = 0;
  bool have_table = false;
  std::array<int, 361> first_real{};
  std::array<int, 361> real_count{};

  // A standard-calendar series that starts before the reform is refused whole.
  if (cal == Calendar::kStandard && !values.empty() &&
      first_model < day_number(Calendar::kStandard, kGregorianReform))
    throw ConvertFailure("the series begins on " + iso_date(first) +
                         ", a Julian date of the standard calendar; dates before " +
                         iso_date(kGregorianReform) +
                         " are not converted: give data from that day on");

  for (std::size_t i = 0; i < values.size(); ++i) {
    const Date md = date_of(cal, first_model + static_cast<std::int64_t>(i));
    switch (cal) {
      case Calendar::kGregorian:
      case Calendar::kStandard:
        put(md, values[i]);
        break;
      case Calendar::kJulian:
        // A Julian 29 February of a year that is not Gregorian leap, such as 1900, has no real
        // day: its value is dropped and the date listed.
        if (md.month == 2 && md.day == 29 && !is_leap_year(md.year))
          out.dropped.push_back(md);
        else
          put(md, values[i]);
        break;
      case Calendar::kNoLeap:
        put(md, values[i]);
        // After 28 February of a Gregorian leap year a 29 February is added, with the 28th's value
        // or 0.0 as leap_day says. This happens only when another model day follows, so a series
        // never ends on an inserted day.
        if (md.month == 2 && md.day == 28 && is_leap_year(md.year) && i + 1 < values.size()) {
          const Date leap_day_date{md.year, 2, 29};
          out.values.push_back(leap_day == LeapDay::kCopy ? values[i] : 0.0);
          out.inserted.push_back(leap_day_date);
        }
        break;
      case Calendar::kAllLeap:
        if (md.month == 2 && md.day == 29 && !is_leap_year(md.year))
          out.dropped.push_back(md);
        else
          put(md, values[i]);
        break;
      case Calendar::kDay360: {
        // The table is built once per real year and rebuilt when the year changes.
        if (!have_table || table_year != md.year) {
          const int n = is_leap_year(md.year) ? 366 : 365;
          first_real.fill(0);
          real_count.fill(0);
          for (int d = n; d >= 1; --d) {
            // Real day d of n maps to model day floor((2d - 1) * 180 / n) + 1, in 1..360. For n
            // 365, d 1 gives k 1 and d 365 gives 131220 / 365, floored to 359, so k 360. Five
            // model days take two real days, six in a leap year. Counting d down leaves
            // first_real[k] at the smallest d.
            const int k = static_cast<int>((2LL * d - 1) * 180 / n) + 1;
            first_real[k] = d;
            ++real_count[k];
          }
          table_year = md.year;
          have_table = true;
        }
        const int k = (md.month - 1) * 30 + md.day;
        const int leap = is_leap_year(md.year) ? 1 : 0;
        // The first real day of model day k takes its value; a second real day gets 0.0 and is
        // listed as inserted.
        for (int j = 0; j < real_count[k]; ++j) {
          const int doy = first_real[k] + j;
          // from_year_table takes a zero-based day, hence doy - 1.
          const Date real = from_year_table(md.year, doy - 1, leap ? kLeapStart : kCommonStart);
          if (j == 0) {
            put(real, values[i]);
          } else {
            out.values.push_back(0.0);
            out.inserted.push_back(real);
          }
        }
        break;
      }
    }
  }
  if (started) {
    // The last real day is worked out from the first one plus the number of values, and its year
    // must also be four-digit.
    const Date last =
        date_of(Calendar::kGregorian, day_number(Calendar::kGregorian, out.first) +
                                          static_cast<std::int64_t>(out.values.size()) - 1);
    check_real_year(last.year);
  }
  return out;
}

}  // namespace raincorr::convert
