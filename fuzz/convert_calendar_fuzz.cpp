// raincorr-convert's calendars, CF time units and mapping onto the real
// calendar, checked against a day-by-day walk written here from the rules
// of each calendar alone: the input chooses a calendar, a day count, a span
// of at most 1,500 days, a time value and a units text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "convert/calendar.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace cv = raincorr::convert;
using cv::Calendar;
using cv::Date;

constexpr Calendar kCalendars[] = {Calendar::kGregorian, Calendar::kStandard, Calendar::kJulian,
                                   Calendar::kNoLeap,    Calendar::kAllLeap,  Calendar::kDay360};

bool gregorian_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Julian years have no year 0: 1 BC (-1) is leap, as are 5 BC, 9 BC, ...
bool julian_leap(int y) { return (y < 0 ? y + 1 : y) % 4 == 0; }

int month_length(Calendar cal, const Date& d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (cal == Calendar::kDay360) return 30;
  int n = kDays[d.month - 1];
  if (d.month != 2) return n;
  const bool julian =
      cal == Calendar::kJulian ||
      (cal == Calendar::kStandard && (d.year < 1582 || (d.year == 1582 && d.month < 10)));
  if (cal == Calendar::kAllLeap || (cal == Calendar::kGregorian && gregorian_leap(d.year)) ||
      (julian && julian_leap(d.year)) ||
      (cal == Calendar::kStandard && !julian && gregorian_leap(d.year)))
    ++n;
  return n;
}

Date next_day(Calendar cal, Date d) {
  if (cal == Calendar::kStandard && d.year == 1582 && d.month == 10 && d.day == 4)
    return {1582, 10, 15};
  if (++d.day <= month_length(cal, d)) return d;
  d.day = 1;
  if (++d.month <= 12) return d;
  d.month = 1;
  ++d.year;
  if (d.year == 0 && (cal == Calendar::kStandard || cal == Calendar::kJulian)) d.year = 1;
  return d;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// The real-calendar series keeps every model value that is not dropped, in
// order, and puts 0 (or under kCopy the day before's value) on inserted days.
void check_real(Calendar cal, std::int64_t n0, const std::vector<double>& values, cv::LeapDay leap,
                const cv::RealSeries& real) {
  check(real.values.size() + real.dropped.size() == values.size() + real.inserted.size());
  std::set<std::int64_t> inserted;
  for (const Date& d : real.inserted) {
    check(cv::valid_date(Calendar::kGregorian, d));
    inserted.insert(cv::day_number(Calendar::kGregorian, d));
  }
  std::set<std::int64_t> dropped;
  for (const Date& d : real.dropped) {
    check(d.month == 2 && d.day == 29 && !gregorian_leap(d.year));
    dropped.insert(cv::day_number(cal, d));
  }
  const std::int64_t first = cv::day_number(Calendar::kGregorian, real.first);
  std::size_t next = 0;
  for (std::size_t k = 0; k < real.values.size(); ++k) {
    if (inserted.count(first + static_cast<std::int64_t>(k)) != 0) {
      check(real.values[k] == 0.0 ||
            (leap == cv::LeapDay::kCopy && k > 0 && real.values[k] == real.values[k - 1]));
      continue;
    }
    while (next < values.size() && dropped.count(n0 + static_cast<std::int64_t>(next)) != 0) ++next;
    check(next < values.size() && real.values[k] == values[next]);
    ++next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  raincorr::fuzz::Input in(data, size);
  const Calendar cal = kCalendars[in.byte() % 6];
  const cv::LeapDay leap = (in.byte() & 1) != 0 ? cv::LeapDay::kCopy : cv::LeapDay::kDry;
  const std::int64_t n0 =
      static_cast<std::int64_t>(in.in_range(-2000, 2000)) * 2000 + in.in_range(0, 1999);
  const int span = in.in_range(0, 1500);
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(in.byte()) << (8 * k);
  double t = 0;
  std::memcpy(&t, &bits, sizeof t);
  const std::string units = in.text();
  const std::string name = in.rest();

  // Day numbers round-trip and follow the walk, day by day.
  Date d = cv::date_of(cal, n0);
  check(cv::valid_date(cal, d) && cv::day_number(cal, d) == n0);
  for (int k = 1; k <= span; ++k) {
    d = next_day(cal, d);
    check(cv::date_of(cal, n0 + k) == d && cv::day_number(cal, d) == n0 + k);
  }

  // A reference date written out and read back names the same day.
  const Date start = cv::date_of(cal, n0);
  const cv::TimeUnits days = cv::parse_time_units("days since " + cv::iso_date(start), cal);
  check(days.reference_day == n0 && cv::model_day(days, span + 0.5) == n0 + span);

  try {
    const cv::TimeUnits u = cv::parse_time_units(units, cal);
    check(cv::valid_date(cal, cv::date_of(cal, cv::model_day(u, t))));
  } catch (const cv::ConvertFailure&) {
  }
  try {
    cv::parse_calendar(name);
  } catch (const cv::ConvertFailure&) {
  }

  std::vector<double> values(static_cast<std::size_t>(span));
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<double>(k + 1);
  try {
    check_real(cal, n0, values, leap, cv::to_real_calendar(cal, start, values, leap));
  } catch (const cv::ConvertFailure&) {
  }
  return 0;
}
