// The indices that judge a corrected rainfall series against the station:
// each series (the station, the raw model, a correction) is scored by the
// same function, per calendar month and for the whole window, and then
// compared with the station's scores.
//
// Pure computations: no files, no console. A series that cannot be scored
// is refused with SeriesFailure; otherwise nothing fails but std::bad_alloc.
//
// The rules, for a series of days in date order and a threshold `thresh`:
//
// Days and groups. A day is wet when its value is above `thresh`
// (strictly), dry otherwise. Each day belongs to the group of its calendar
// month and to the year group, which holds every day of the series (the
// whole analysis window, of every year). A "year" below is a calendar year:
// with a window across the year end, the first and the last calendar year
// hold a part of a season each. Two days are consecutive when their dates
// are consecutive calendar dates and both are in the series; a missing day
// (the window's edges, a gap) separates them.
//
// Arithmetic. Every figure is an IEEE double computed from the values as
// given, without rounding in between; sums run in date order, counts are
// converted to double before a division. With the n values x of a group:
//   mean    = sum(x) / n
//   sd      = sqrt(sum((x - mean) * (x - mean)) / (n - 1))
// and the percentile of order p of n ascending values x[0..n-1] (type 7 of
// Hyndman and Fan, linear interpolation between order statistics):
//   h = (n - 1) * p,  j = floor(h),
//   q = x[j] + (h - j) * (x[j + 1] - x[j])   when j + 1 < n,  else x[j].
//
// The indices, per group, in output order (kIndexNames):
//   mean              mean of the daily values; empty without days.
//   sd                sample standard deviation of the daily values (sd
//                     above); empty with fewer than 2 days.
//   wet_freq          wet days / days; empty without days.
//   sdii              sum of the wet days' values / wet days; empty without
//                     a wet day.
//   p95_wet, p99_wet  percentiles of order 0.95 and 0.99 of the wet days'
//                     values; empty without a wet day.
//   r10, r20          days at or above 10 (20) mm, whatever the threshold,
//                     divided by the number of calendar years in which the
//                     group has at least one day; empty without days.
//   wet_spell_mean, wet_spell_p90
//                     the lengths in days of the wet spells: maximal runs
//                     of consecutive wet days. A run ends at a dry day, at a
//                     missing day and at either end of the series, and
//                     counts with the days it has. A spell belongs to the
//                     month of its first day (a spell from 30 January to 2
//                     February is a January spell of 4 days); the year group
//                     holds every spell once. Mean of the lengths (summed in
//                     the order of the spells) and their percentile of order
//                     0.9; empty when the group has no wet spell.
//   dry_spell_mean, dry_spell_p90
//                     the same for runs of consecutive dry days.
//   p_ww, p_dw        over the pairs of consecutive days, each pair in the
//                     group of the month of its second day: pairs wet then
//                     wet / pairs whose first day is wet, and pairs dry then
//                     wet / pairs whose first day is dry; empty when the
//                     group has no pair of that first kind.
//   ac1               Pearson correlation over the same pairs (x, y) of
//                     the group, x the first day's value and y the second's:
//                     mx = sum(x) / n, my = sum(y) / n,
//                     sxy = sum((x - mx) * (y - my)),
//                     sxx = sum((x - mx) * (x - mx)), syy likewise,
//                     ac1 = sxy / sqrt(sxx * syy),
//                     not clamped to [-1, 1]; empty with fewer than 2 pairs
//                     or when sqrt(sxx * syy) is 0 (a side without variance).
//   sd_monthly_total  the total of the month's days in each calendar year
//                     holding at least one of them (the year group: the
//                     total of each calendar year of the series), a partial
//                     month counting with the days it has; sample standard
//                     deviation of those totals in year order; empty with
//                     fewer than 2 years.
//   ks_wet            two-sample Kolmogorov-Smirnov distance between the
//                     wet days' values of the series and of the station in
//                     the same group: the largest |i / n - j / m| over every
//                     value v that is a wet value of either, where i of the n
//                     wet values of the series and j of the station's m are
//                     at or below v. 0 for the station against itself; empty
//                     when either has no wet day in the group.
//
// A figure that is undefined is empty (std::nullopt), never 0 and never NaN.
#ifndef RAINCORR_APPLY_METRICS_H_
#define RAINCORR_APPLY_METRICS_H_

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/weather_extract.h"

namespace raincorr::apply {

// A date of the real (proleptic Gregorian) calendar.
struct Date {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  friend bool operator==(const Date&, const Date&) = default;
};

// A daily series: mm[i] is the rainfall in mm on dates[i]. The dates are
// valid and strictly increasing; days may be missing between them. A view:
// the caller owns the data.
struct Series {
  std::span<const Date> dates;
  std::span<const double> mm;
};

// A series that cannot be scored; `what()` says which day and why, without
// the program name or the file, which the caller adds.
class SeriesFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum Index : std::size_t {
  kMean,
  kSd,
  kWetFreq,
  kSdii,
  kP95Wet,
  kP99Wet,
  kR10,
  kR20,
  kWetSpellMean,
  kWetSpellP90,
  kDrySpellMean,
  kDrySpellP90,
  kPWw,
  kPDw,
  kAc1,
  kSdMonthlyTotal,
  kKsWet,
  kIndexCount
};

// The names of the indices, in output order (the order of Index).
inline constexpr std::array<std::string_view, kIndexCount> kIndexNames = {"mean",
                                                                          "sd",
                                                                          "wet_freq",
                                                                          "sdii",
                                                                          "p95_wet",
                                                                          "p99_wet",
                                                                          "r10",
                                                                          "r20",
                                                                          "wet_spell_mean",
                                                                          "wet_spell_p90",
                                                                          "dry_spell_mean",
                                                                          "dry_spell_p90",
                                                                          "p_ww",
                                                                          "p_dw",
                                                                          "ac1",
                                                                          "sd_monthly_total",
                                                                          "ks_wet"};

// Rows of an IndexTable: month m (1..12) is row m - 1; the year group, the
// whole window, is row kYearGroup.
inline constexpr std::size_t kGroupCount = 13;
inline constexpr std::size_t kYearGroup = 12;

using Figure = std::optional<double>;  // empty: undefined
using IndexRow = std::array<Figure, kIndexCount>;
using IndexTable = std::array<IndexRow, kGroupCount>;

// The wet days' values of one series per group, ascending: the station's
// side of ks_wet.
struct WetDays {
  std::array<std::vector<double>, kGroupCount> sorted;
};

// One series checked and tallied group by group: the counts, sums and
// sorted wet days that its indices are made of, gathered in two passes over
// its days (the second for the squared deviations from the means of the
// first) and a sort of each month's wet days. The series' data are not
// kept: the tally holds no view of them.
class SeriesTally {
 public:
  // Tallies `series` with wet days above `thresh`. Throws SeriesFailure as
  // score does.
  SeriesTally(const Series& series, double thresh);
  // The same tally of the series dated as `days` are (date_of_day) whose
  // values are their rainfall, or `mm`, one per day.
  SeriesTally(std::span<const SeriesDay> days, double thresh);
  SeriesTally(std::span<const SeriesDay> days, std::span<const double> mm, double thresh);
  SeriesTally(SeriesTally&&) noexcept;
  SeriesTally& operator=(SeriesTally&&) noexcept;
  ~SeriesTally();

  // The wet days of the series, per group, ascending.
  const WetDays& wet() const;
  // Every index of the series for every group, by the rules above; ks_wet
  // against `station`, the station's wet days made with the same threshold
  // (for the station itself: its own wet()).
  IndexTable score(const WetDays& station) const;

 private:
  struct Groups;
  std::unique_ptr<Groups> groups_;
};

// The calendar date of day `doy` of `year` as a series of a file's days
// is dated: the month whose days of the year hold it (a day before the
// first of the year, or after the last, makes no calendar date).
Date date_of_day(int year, int doy);

// The wet days (above `thresh`) of `series`, per group. Throws
// SeriesFailure as score does.
WetDays wet_days(const Series& series, double thresh);

// Every index of `series` for every group, by the rules above; ks_wet
// against `station`, the station's wet days made with the same `thresh`
// (the station is scored with its own wet days). Linear in the length of
// the series, but for the sorting of the wet days. Values are scored as
// given: a negative one is a dry day at any threshold of 0 or more. Throws
// SeriesFailure when `thresh` is not a finite number, when the series has
// not as many dates as values, or at the first day that is not a calendar
// date, does not come after the day before, or whose value is not a finite
// number.
IndexTable score(const Series& series, double thresh, const WetDays& station);

// The comparison of a series' table with the station's, figure by figure:
//   diff = series - station,               empty where either is empty;
//   rel  = (series - station) / station,   empty where either is empty or
//                                          the station's figure is 0.
// The station's ks_wet is 0, so a series' ks_wet difference is its ks_wet
// and its relative difference is empty.
struct Differences {
  IndexTable diff;
  IndexTable rel;
};
Differences differences(const IndexTable& series, const IndexTable& station);

// The percentile of order p (0 <= p <= 1) of ascending `sorted`, type 7
// as above; empty when `sorted` is empty.
Figure percentile(std::span<const double> sorted, double p);

// The Kolmogorov-Smirnov distance of ks_wet between two ascending samples;
// empty when either is empty.
Figure ks_distance(std::span<const double> a, std::span<const double> b);

// One CSV cell: empty for an undefined figure, else the shortest text that
// reads back (strtod, from_chars) as the same double, as std::to_chars
// writes it: "0.1", "12", "0.3333333333333333", "1e-07", "-0".
std::string csv_cell(const Figure& figure);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_METRICS_H_
