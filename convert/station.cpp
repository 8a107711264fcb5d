/*
 * Builds and writes station records. empty_record sizes a vector with one entry per Gregorian day
 * of whole years, and day_index maps a date into it. write_weather checks every day and counts
 * missing days per year, and only then opens an AtomicOutput and writes the weather file. A
 * refused record therefore leaves no output or temporary file behind.
 */
#include "convert/station.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "convert/message.h"
#include "convert/output.h"
#include "textio/fields.h"

namespace raincorr::convert {
namespace {

// One row per year that has missing days: its count and its first date.
struct MissingYear {
  int year = 0;
  int count = 0;
  Date first;
};

constexpr std::size_t kMaxTableRows = 50;

int days_in_year(int year) { return is_leap_year(year) ? 366 : 365; }

// A run of two or more years without a single day is one row, so that a
// record whose years lie far apart gives a table, not a page per century.
std::string missing_table(const std::vector<MissingYear>& years) {
  std::string t = "  year  missing  first missing day\n";
  std::size_t rows = 0;
  // E.g. 1950 and 1951 missing all 365 days and 1953 missing 10 give "1950..1951: every day (730
  // days)", then a 1953 row with 10; a single full year gets a normal row.
  for (std::size_t k = 0; k < years.size();) {
    std::size_t end = k;
    int days = 0;
    // Each year must be fully missing and follow the previous year without a gap.
    while (end < years.size() && years[end].count == days_in_year(years[end].year) &&
           (end == k || years[end].year == years[end - 1].year + 1))
      days += years[end++].count;
    // Rows are counted before they are written, so a 51st row becomes the "... and more" line.
    if (++rows > kMaxTableRows) {
      t += "  ... and more years with missing days, from " + std::to_string(years[k].year) + "\n";
      break;
    }
    if (end - k >= 2) {
      t += "  " + int_field(years[k].year, 4) + ".." + std::to_string(years[end - 1].year) +
           ": every day (" + std::to_string(days) + " days)\n";
      k = end;
      continue;
    }
    t += "  " + int_field(years[k].year, 4) + "  " + int_field(years[k].count, 7) + "  " +
         iso_date(years[k].first) + "\n";
    ++k;
  }
  return t;
}

// A value fits a weather field when it keeps the blank that separates it
// from the field before: -99.9 to 999.9 after rounding to 0.1.
bool fits(double v) { return std::isfinite(v) && fixed_field(v, 6, 1)[0] == ' '; }

std::string shown_value(double v) {
  const std::string f = fixed_field(v, 24, 1);
  // min guards npos, so an all-blank field gives an empty string.
  return f.substr(std::min(f.size(), f.find_first_not_of(' ')));
}

// The seven digits yyyyddd that begin a day's line: a year before 1000
// keeps its leading zeros as the day does.
std::string day_of_year_code(int year, int doy) {
  const std::string y = std::to_string(year);
  const std::string d = std::to_string(doy);
  // E.g. year 812, day 5 gives "0812005".
  return std::string(4 - y.size(), '0') + y + std::string(3 - d.size(), '0') + d;
}

}  // namespace

StationRecord empty_record(std::string station, int first_year, int last_year) {
  if (first_year < 1 || last_year > 9999 || first_year > last_year)
    throw ConvertFailure("years " + std::to_string(first_year) + ".." + std::to_string(last_year) +
                         " are not a range of four-digit years, first before last");
  StationRecord r;
  r.station = std::move(station);
  r.first_year = first_year;
  r.last_year = last_year;
  // E.g. 2000..2001 gives 366 + 365 = 731 days.
  const auto days = day_number(Calendar::kGregorian, {last_year, 12, 31}) -
                    day_number(Calendar::kGregorian, {first_year, 1, 1}) + 1;
  r.days.resize(static_cast<std::size_t>(days));
  return r;
}

std::optional<std::size_t> day_index(const StationRecord& r, const Date& d) {
  if (d.year < r.first_year || d.year > r.last_year) return std::nullopt;
  // Only the year is range-checked; the date is taken as a real Gregorian day.
  return static_cast<std::size_t>(day_number(Calendar::kGregorian, d) -
                                  day_number(Calendar::kGregorian, {r.first_year, 1, 1}));
}

void write_weather(const StationRecord& r, MissingPolicy policy, const std::filesystem::path& input,
                   const std::filesystem::path& out_path, std::ostream& log) {
  std::vector<MissingYear> missing;
  int missing_days = 0;
  const std::int64_t day0 = day_number(Calendar::kGregorian, {r.first_year, 1, 1});
  for (std::size_t i = 0; i < r.days.size(); ++i) {
    const StationDay& day = r.days[i];
    const Date date = date_of(Calendar::kGregorian, day0 + static_cast<std::int64_t>(i));
    if (day.missing) {
      ++missing_days;
      // Dates ascend, so each year gets one row, whose first date is its earliest missing day.
      if (missing.empty() || missing.back().year != date.year)
        missing.push_back({date.year, 0, date});
      ++missing.back().count;
    } else if (day.rain < 0 || !fits(day.rain)) {
      throw ConvertFailure(quoted(input) + ", " + iso_date(date) + ": rainfall " +
                           shown_value(day.rain) + " mm cannot be written: " +
                           (day.rain < 0 ? "rainfall is never negative"
                                         : "raincorr's rain field holds at most 999.9 mm"));
    }
    // kNoValue, -99.0, fits, so an unobserved temperature passes.
    for (const auto& [name, t] : {std::pair{"TMAX", day.tmax}, std::pair{"TMIN", day.tmin}})
      if (!fits(t))
        throw ConvertFailure(quoted(input) + ", " + iso_date(date) + ": " + name + " " +
                             shown_value(t) +
                             " degrees C cannot be written: raincorr's weather fields hold "
                             "-99.9 to 999.9");
  }
  const std::string years = std::to_string(r.first_year) + ".." + std::to_string(r.last_year);
  if (missing_days > 0) {
    const std::string head = quoted(input) + ": " + std::to_string(missing_days) + " missing day" +
                             (missing_days == 1 ? "" : "s") + " in " + years + ":\n" +
                             missing_table(missing);
    // The refusal comes before the AtomicOutput exists, so no temporary file is made.
    if (policy == MissingPolicy::kRefuse)
      throw ConvertFailure(head +
                           "pick complete years with --from and --to, or pass --missing dry "
                           "to write missing days as 0.0 mm");
    log << head << "written as 0.0 mm (--missing dry)\n";
  }

  // The input goes to AtomicOutput as a one-element span, so an output naming it is refused.
  const std::filesystem::path inputs[] = {input};
  AtomicOutput out(out_path, inputs);
  std::ostream& o = out.stream();
  // The name is the file's own text; a control character in it could start
  // a line of its own.
  std::string station = r.station;
  for (char& c : station)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  o << "*WEATHER DATA : " << station << "\n\n@  DATE  SRAD  TMAX  TMIN  RAIN\n";
  for (std::size_t i = 0; i < r.days.size(); ++i) {
    const StationDay& day = r.days[i];
    const std::int64_t n = day0 + static_cast<std::int64_t>(i);
    const Date date = date_of(Calendar::kGregorian, n);
    // Day of year counts from 1, e.g. 1 February is 32.
    const int doy = static_cast<int>(n - day_number(Calendar::kGregorian, {date.year, 1, 1})) + 1;
    o << day_of_year_code(date.year, doy) << fixed_field(kNoValue, 6, 1)
      << fixed_field(day.tmax, 6, 1) << fixed_field(day.tmin, 6, 1)
      << fixed_field(day.missing ? 0.0 : day.rain, 6, 1) << '\n';
  }
  // An exception before this line leaves the name untouched, because the destructor removes the
  // temporary file.
  out.commit();
  log << "station " << station << ", " << years << ": " << r.days.size() << " days written, "
      << missing_days << " missing\n";
}

}  // namespace raincorr::convert
