/*
 * Cuts a year range into consecutive whole-year folds and maps years and dates to fold indices.
 * make_folds does its counts in 64 bits and gives the earlier folds one year more; leave_one_out
 * is make_folds with one fold per year. fold_of_year binary-searches the folds, so they must be in
 * year order, as make_folds returns them.
 */
#include "apply/folds.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace raincorr::apply {
namespace {

std::string years_text(YearRange period) {
  return std::to_string(period.first) + ".." + std::to_string(period.last);
}

// Years of the period, in 64 bits so that no pair of int years overflows.
std::int64_t year_count(YearRange period) {
  // With int arithmetic, last - first + 1 could overflow for far-apart years such as
  // INT_MIN..INT_MAX.
  return static_cast<std::int64_t>(period.last) - period.first + 1;
}

}  // namespace

std::vector<YearRange> make_folds(YearRange period, int k) {
  const std::int64_t years = year_count(period);
  if (years < 1) throw FoldFailure("the period " + years_text(period) + " holds no year");
  if (k < 2) {
    throw FoldFailure("a cross-validation needs at least 2 folds, not " + std::to_string(k));
  }
  if (k > years) {
    throw FoldFailure(std::to_string(k) + " folds of whole years cannot be made of the " +
                      std::to_string(years) + " year" + (years == 1 ? "" : "s") + " " +
                      years_text(period));
  }
  // 10 years in 3 folds: base 3, extra 1, so the first fold takes 4 years; 1976-1985 gives
  // 1976-1979, 1980-1982 and 1983-1985.
  const std::int64_t base = years / k;
  const std::int64_t extra = years % k;
  std::vector<YearRange> folds;
  folds.reserve(static_cast<std::size_t>(k));
  std::int64_t first = period.first;
  for (int i = 0; i < k; ++i) {
    const std::int64_t size = base + (i < extra ? 1 : 0);
    // first + size - 1 never passes period.last, so both casts fit an int.
    folds.push_back({static_cast<int>(first), static_cast<int>(first + size - 1)});
    first += size;
  }
  return folds;
}

std::vector<YearRange> leave_one_out(YearRange period) {
  const std::int64_t years = year_count(period);
  if (years < 1) throw FoldFailure("the period " + years_text(period) + " holds no year");
  if (years < 2) {
    throw FoldFailure("leaving one year out needs at least 2 years, and the period " +
                      years_text(period) + " holds 1");
  }
  // make_folds takes k as an int, so a year count beyond int cannot be passed on.
  if (years > std::numeric_limits<int>::max()) {
    throw FoldFailure("the period " + years_text(period) + " holds too many years to leave out");
  }
  return make_folds(period, static_cast<int>(years));
}

int fold_of_year(std::span<const YearRange> folds, int year) {
  // The folds are in year order: the first whose last year is not before
  // `year` is the only one that can hold it.
  const auto it = std::lower_bound(folds.begin(), folds.end(), year,
                                   [](const YearRange& f, int y) { return f.last < y; });
  // A year after the last fold, or before the fold found, lies outside the folds.
  if (it == folds.end() || year < it->first) return kNoFold;
  return static_cast<int>(it - folds.begin());
}

// A date whose year is outside the period gets kNoFold.
std::vector<int> fold_of_days(std::span<const YearRange> folds, std::span<const Date> dates) {
  std::vector<int> out;
  out.reserve(dates.size());
  for (const Date& d : dates) out.push_back(fold_of_year(folds, d.year));
  return out;
}

}  // namespace raincorr::apply
