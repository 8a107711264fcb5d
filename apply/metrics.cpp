#include "apply/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace raincorr::apply {
namespace {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool is_calendar_date(const Date& d) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  const int days = kDays[d.month - 1] + (d.month == 2 && is_leap_year(d.year) ? 1 : 0);
  return d.day <= days;
}

// Days since 1970-01-01, for any year: consecutive dates have consecutive
// numbers. Counted in 400-year eras of 146097 days, the period of the
// Gregorian leap rule, from years that begin on 1 March so that the leap
// day is the last of its year; negative years need no special case.
std::int64_t day_number(const Date& d) {
  const std::int64_t y = static_cast<std::int64_t>(d.year) - (d.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

std::string iso_date(const Date& d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

[[noreturn]] void refuse_day(std::size_t i, const Date& d, const std::string& why) {
  throw SeriesFailure("day " + std::to_string(i + 1) + " (" + iso_date(d) + "): " + why);
}

// Checks what score() promises to refuse; returns, for each day, whether it
// is the calendar day after the day before it in the series.
std::vector<bool> check_series(const Series& s, double thresh) {
  if (!std::isfinite(thresh)) throw SeriesFailure("the threshold is not a finite number");
  if (s.dates.size() != s.mm.size()) {
    throw SeriesFailure("dates and values differ in number: " + std::to_string(s.dates.size()) +
                        " and " + std::to_string(s.mm.size()));
  }
  std::vector<bool> follows(s.dates.size(), false);
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < s.dates.size(); ++i) {
    const Date& d = s.dates[i];
    if (!is_calendar_date(d)) refuse_day(i, d, "not a calendar date");
    const std::int64_t number = day_number(d);
    if (i > 0 && number <= previous) {
      refuse_day(i, d, "does not come after the day before, " + iso_date(s.dates[i - 1]));
    }
    if (!std::isfinite(s.mm[i])) refuse_day(i, d, "the value is not a finite number");
    follows[i] = i > 0 && number == previous + 1;
    previous = number;
  }
  return follows;
}

// Applies f to the two groups of a day: its month and the year group.
template <class F>
void for_groups(const Date& d, F&& f) {
  f(static_cast<std::size_t>(d.month - 1));
  f(kYearGroup);
}

struct Pair {
  double before;  // value of the first day
  double after;   // value of the second, the next calendar day
};

// The days of one group, arranged for the indices, in date order.
struct Group {
  std::vector<double> values;
  std::vector<double> wet;
  std::vector<double> year_totals;  // one per calendar year holding a day
  int totals_year = 0;              // the year of year_totals.back()
  std::vector<Pair> pairs;          // in the group of the second day's month
  std::vector<double> wet_spells;   // lengths, in the group of the first day's month
  std::vector<double> dry_spells;
};

using Groups = std::array<Group, kGroupCount>;

void add_day(Group& g, const Date& d, double mm, double thresh) {
  g.values.push_back(mm);
  if (mm > thresh) g.wet.push_back(mm);
  if (g.year_totals.empty() || g.totals_year != d.year) {
    g.year_totals.push_back(0.0);
    g.totals_year = d.year;
  }
  g.year_totals.back() += mm;
}

// Cuts the series into runs of consecutive days of one state, wet or dry,
// and files each run's length under the month of its first day.
void add_spells(Groups& groups, const Series& s, const std::vector<bool>& follows, double thresh) {
  const std::size_t n = s.mm.size();
  std::size_t start = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    const bool continues = i < n && follows[i] && (s.mm[i] > thresh) == (s.mm[i - 1] > thresh);
    if (continues) continue;
    const bool wet = s.mm[start] > thresh;
    const auto length = static_cast<double>(i - start);
    for_groups(s.dates[start], [&](std::size_t g) {
      (wet ? groups[g].wet_spells : groups[g].dry_spells).push_back(length);
    });
    start = i;
  }
}

Groups group_days(const Series& s, double thresh) {
  const std::vector<bool> follows = check_series(s, thresh);
  Groups groups;
  // Each group's days are counted first, so that its lists are made once.
  std::array<std::size_t, kGroupCount> days{};
  for (const Date& d : s.dates) for_groups(d, [&](std::size_t g) { ++days[g]; });
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    groups[g].values.reserve(days[g]);
    groups[g].pairs.reserve(days[g]);
  }
  for (std::size_t i = 0; i < s.mm.size(); ++i) {
    for_groups(s.dates[i], [&](std::size_t g) {
      add_day(groups[g], s.dates[i], s.mm[i], thresh);
      if (follows[i]) groups[g].pairs.push_back({s.mm[i - 1], s.mm[i]});
    });
  }
  if (!s.mm.empty()) add_spells(groups, s, follows, thresh);
  return groups;
}

double count(std::size_t n) { return static_cast<double>(n); }

Figure mean(std::span<const double> x) {
  if (x.empty()) return std::nullopt;
  double sum = 0.0;
  for (const double v : x) sum += v;
  return sum / count(x.size());
}

Figure sample_sd(std::span<const double> x) {
  if (x.size() < 2) return std::nullopt;
  const double m = *mean(x);
  double squares = 0.0;
  for (const double v : x) squares += (v - m) * (v - m);
  return std::sqrt(squares / count(x.size() - 1));
}

// Share of `of` among `among`; empty when `among` is 0.
Figure share(std::size_t of, std::size_t among) {
  if (among == 0) return std::nullopt;
  return count(of) / count(among);
}

Figure at_or_above_per_year(const Group& g, double mm) {
  const auto days =
      std::count_if(g.values.begin(), g.values.end(), [&](double v) { return v >= mm; });
  return share(static_cast<std::size_t>(days), g.year_totals.size());
}

// p_ww (first_wet true) or p_dw (false).
Figure wet_after(std::span<const Pair> pairs, bool first_wet, double thresh) {
  std::size_t firsts = 0;
  std::size_t wet_seconds = 0;
  for (const Pair& p : pairs) {
    if ((p.before > thresh) != first_wet) continue;
    ++firsts;
    if (p.after > thresh) ++wet_seconds;
  }
  return share(wet_seconds, firsts);
}

Figure lag1_correlation(std::span<const Pair> pairs) {
  if (pairs.size() < 2) return std::nullopt;
  double sum_x = 0.0;
  double sum_y = 0.0;
  for (const Pair& p : pairs) {
    sum_x += p.before;
    sum_y += p.after;
  }
  const double mx = sum_x / count(pairs.size());
  const double my = sum_y / count(pairs.size());
  double sxy = 0.0;
  double sxx = 0.0;
  double syy = 0.0;
  for (const Pair& p : pairs) {
    sxy += (p.before - mx) * (p.after - my);
    sxx += (p.before - mx) * (p.before - mx);
    syy += (p.after - my) * (p.after - my);
  }
  const double scale = std::sqrt(sxx * syy);
  if (scale == 0.0) return std::nullopt;
  return sxy / scale;
}

// Mean and 90th percentile of spell lengths into two cells of a row.
void fill_spells(IndexRow& row, std::vector<double> lengths, Index mean_at, Index p90_at) {
  row[mean_at] = mean(lengths);
  std::sort(lengths.begin(), lengths.end());
  row[p90_at] = percentile(lengths, 0.9);
}

IndexRow score_group(const Group& g, double thresh, std::span<const double> station_wet) {
  std::vector<double> wet_sorted = g.wet;
  std::sort(wet_sorted.begin(), wet_sorted.end());
  IndexRow row;
  row[kMean] = mean(g.values);
  row[kSd] = sample_sd(g.values);
  row[kWetFreq] = share(g.wet.size(), g.values.size());
  row[kSdii] = mean(g.wet);
  row[kP95Wet] = percentile(wet_sorted, 0.95);
  row[kP99Wet] = percentile(wet_sorted, 0.99);
  row[kR10] = at_or_above_per_year(g, 10.0);
  row[kR20] = at_or_above_per_year(g, 20.0);
  fill_spells(row, g.wet_spells, kWetSpellMean, kWetSpellP90);
  fill_spells(row, g.dry_spells, kDrySpellMean, kDrySpellP90);
  row[kPWw] = wet_after(g.pairs, true, thresh);
  row[kPDw] = wet_after(g.pairs, false, thresh);
  row[kAc1] = lag1_correlation(g.pairs);
  row[kSdMonthlyTotal] = sample_sd(g.year_totals);
  row[kKsWet] = ks_distance(wet_sorted, station_wet);
  return row;
}

}  // namespace

WetDays wet_days(const Series& series, double thresh) {
  check_series(series, thresh);
  WetDays wet;
  for (std::size_t i = 0; i < series.mm.size(); ++i) {
    if (series.mm[i] <= thresh) continue;
    for_groups(series.dates[i], [&](std::size_t g) { wet.sorted[g].push_back(series.mm[i]); });
  }
  for (auto& v : wet.sorted) std::sort(v.begin(), v.end());
  return wet;
}

IndexTable score(const Series& series, double thresh, const WetDays& station) {
  const Groups groups = group_days(series, thresh);
  IndexTable table;
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    table[g] = score_group(groups[g], thresh, station.sorted[g]);
  }
  return table;
}

Differences differences(const IndexTable& series, const IndexTable& station) {
  Differences out;
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    for (std::size_t i = 0; i < kIndexCount; ++i) {
      const Figure& s = series[g][i];
      const Figure& t = station[g][i];
      if (!s || !t) continue;
      out.diff[g][i] = *s - *t;
      if (*t != 0.0) out.rel[g][i] = (*s - *t) / *t;
    }
  }
  return out;
}

Figure percentile(std::span<const double> sorted, double p) {
  if (sorted.empty()) return std::nullopt;
  const double h = count(sorted.size() - 1) * p;
  const double j = std::floor(h);
  const auto k = static_cast<std::size_t>(j);
  if (k + 1 >= sorted.size()) return sorted[k];
  return sorted[k] + (h - j) * (sorted[k + 1] - sorted[k]);
}

Figure ks_distance(std::span<const double> a, std::span<const double> b) {
  if (a.empty() || b.empty()) return std::nullopt;
  std::size_t i = 0;
  std::size_t j = 0;
  double distance = 0.0;
  // Once a sample is used up its distribution is 1 and the other's only
  // grows towards it, so the gap can no longer widen.
  while (i < a.size() && j < b.size()) {
    const double v = std::min(a[i], b[j]);
    while (i < a.size() && a[i] <= v) ++i;
    while (j < b.size() && b[j] <= v) ++j;
    distance =
        std::max(distance, std::fabs(count(i) / count(a.size()) - count(j) / count(b.size())));
  }
  return distance;
}

std::string csv_cell(const Figure& figure) {
  if (!figure) return {};
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, *figure);
  return {buf, r.ptr};
}

}  // namespace raincorr::apply
