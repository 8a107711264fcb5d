#include "datafiles/calendar.h"

#include <cstdio>

namespace raincorr {
namespace {

// Last day of months 1..11 in a common year; from February on a leap year
// adds one day.
constexpr int kLastDay[11] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Days of each month of a common year.
constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// First day of each month, common and leap year.
constexpr int kFirstDay[2][12] = {
    {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
    {1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336},
};

// The month of day `doy` by the months' last days, for any leap flag.
constexpr int month_by_scan(int leap, int doy) {
  // Days before the year and after its last day fall into December: the
  // classification must put every record into some month.
  if (doy <= 0) return 12;
  for (int m = 0; m < 11; ++m) {
    const int last = kLastDay[m] + (m > 0 ? leap : 0);
    if (doy <= last) return m + 1;
  }
  return 12;
}

// month_by_scan for leap flags 0 and 1 and days 0..366, looked up: every
// day of every series is classified, some several times.
struct MonthOfDay {
  unsigned char month[2][367];
};
constexpr MonthOfDay kMonthOfDay = [] {
  MonthOfDay table{};
  for (int leap = 0; leap < 2; ++leap)
    for (int doy = 0; doy <= 366; ++doy)
      table.month[leap][doy] = static_cast<unsigned char>(month_by_scan(leap, doy));
  return table;
}();

}  // namespace

int LEAPYEAR(int year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }

int DOYTEST(int leap, int doy) {
  if ((leap == 0 || leap == 1) && doy >= 0 && doy <= 366) return kMonthOfDay.month[leap][doy];
  return month_by_scan(leap, doy);
}

int month_length(int month, int leap) { return kMonthLength[month - 1] + (month == 2 ? leap : 0); }

void CONVERT_DAY_DOY(int day, int& doy, int month, int leap) {
  if (leap != 0 && leap != 1) return;
  if (month < 1 || month > 12) return;
  doy = kFirstDay[leap][month - 1] + day - 1;
}

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Leap years among the years first .. last - 1 (none when last <= first).
std::int64_t leap_years(std::int64_t first, std::int64_t last) {
  if (last <= first) return 0;
  const auto up_to = [](std::int64_t y) {  // leap years in (-inf, y]
    return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
  };
  return up_to(last - 1) - up_to(first - 1);
}

}  // namespace

std::int64_t window_days(int year1, int year2, int doy1, int doy2) {
  if (year2 <= year1) return 0;
  // Day 59 of a common year is 28 February: a leap year adds a line to every
  // part of the window that runs past it. Counted in closed form, since the
  // years may span the whole 4-byte range.
  constexpr int kFeb28 = 59;
  const std::int64_t years = std::int64_t{year2} - year1;
  if (doy1 <= doy2) {
    const std::int64_t extra = doy1 < kFeb28 && doy2 >= kFeb28 ? 1 : 0;
    return years * (doy2 - doy1 + 1) + extra * leap_years(year1, year2);
  }
  // doy1 to the end of every year, in either kind of year; day 1 to doy2 of
  // every year after the first.
  const std::int64_t extra = doy2 >= kFeb28 ? 1 : 0;
  return years * (366 - doy1) + (years - 1) * doy2 +
         extra * leap_years(year1 + std::int64_t{1}, year2);
}

std::string iso_date(int year, int doy) {
  const int leap = LEAPYEAR(year);
  if (doy < 1 || doy > 365 + leap) return "";
  const int month = DOYTEST(leap, doy);
  const int day = doy - kFirstDay[leap][month - 1] + 1;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

int window_last_doy(int year, int doy1, int doy2) {
  const int leap = LEAPYEAR(year);
  if (doy1 > doy2) return 365 + leap;
  // From 28 February on, a leap year's window ends a line later (on 29
  // February itself when doy2 is 59), as the extraction counts its lines.
  return doy2 + (leap == 1 && doy2 >= 59 ? 1 : 0);
}

std::string window_end_date(int year2, int doy1, int doy2) {
  return iso_date(year2 - 1, window_last_doy(year2 - 1, doy1, doy2));
}

}  // namespace raincorr
