#include "apply/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "correction/value_sort.h"
#include "datafiles/calendar.h"

namespace raincorr::apply {
namespace {

bool is_calendar_date(const Date& d) {
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  return d.day <= month_length(d.month, LEAPYEAR(d.year));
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

// Days of the year before each month, common and leap year.
constexpr int kBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// The month whose days of the year hold `doy` (January for a day before
// the first, December for one after the last) and the day of that month.
constexpr Date month_and_day(int year, int leap, int doy) {
  int m = 1;
  while (m < 12 && doy > kBefore[leap][m]) ++m;
  return {year, m, doy - kBefore[leap][m - 1]};
}

// month_and_day of days 0..366, looked up: every day of every series is
// dated.
struct MonthAndDay {
  int month = 0;
  int day = 0;
};
struct MonthAndDayTable {
  MonthAndDay of[2][367];
};
constexpr MonthAndDayTable kMonthAndDay = [] {
  MonthAndDayTable table{};
  for (int leap = 0; leap < 2; ++leap) {
    for (int doy = 0; doy <= 366; ++doy) {
      const Date d = month_and_day(0, leap, doy);
      table.of[leap][doy] = {d.month, d.day};
    }
  }
  return table;
}();

std::string iso_date(const Date& d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

[[noreturn]] void refuse_day(std::size_t i, const Date& d, const std::string& why) {
  throw SeriesFailure("day " + std::to_string(i + 1) + " (" + iso_date(d) + "): " + why);
}

// Refuses a threshold and a series that score() cannot take as a whole,
// before any day is looked at.
void check_shape(std::size_t dates, std::size_t values, double thresh) {
  if (!std::isfinite(thresh)) throw SeriesFailure("the threshold is not a finite number");
  if (dates != values) {
    throw SeriesFailure("dates and values differ in number: " + std::to_string(dates) + " and " +
                        std::to_string(values));
  }
}

// The days of a series as the passes read them: day i's date and value.
struct DatedValues {
  const Series& s;
  std::size_t size() const { return s.mm.size(); }
  Date date(std::size_t i) const { return s.dates[i]; }
  double mm(std::size_t i) const { return s.mm[i]; }
};

// Days of a file, dated by their year and day of year; their own rainfall,
// or the values of `mm` when given.
template <bool kOwnRain>
struct FileDays {
  std::span<const SeriesDay> days;
  std::span<const double> values;
  std::size_t size() const { return days.size(); }
  Date date(std::size_t i) const { return date_of_day(days[i].year, days[i].doy); }
  double mm(std::size_t i) const {
    if constexpr (kOwnRain) return days[i].rain;
    return values[i];
  }
};

// Checks day i, dated `d` (day i - 1 dated `before`), as score() promises;
// returns whether it is the calendar day after day i - 1. `previous`
// carries the day number of day i - 1 along.
bool check_day(std::size_t i, const Date& d, const Date& before, double mm,
               std::int64_t& previous) {
  // Days 2 to 28 of a month after the day before: a calendar date that
  // follows, as most days of a series are.
  if (i > 0 && d.year == before.year && d.month == before.month && d.day == before.day + 1 &&
      d.day <= 28) {
    if (!std::isfinite(mm)) refuse_day(i, d, "the value is not a finite number");
    ++previous;
    return true;
  }
  if (!is_calendar_date(d)) refuse_day(i, d, "not a calendar date");
  const std::int64_t number = day_number(d);
  if (i > 0 && number <= previous) {
    refuse_day(i, d, "does not come after the day before, " + iso_date(before));
  }
  if (!std::isfinite(mm)) refuse_day(i, d, "the value is not a finite number");
  const bool follows = i > 0 && number == previous + 1;
  previous = number;
  return follows;
}

double count(std::size_t n) { return static_cast<double>(n); }

// The spells of one kind filed under one group. Their lengths are whole
// numbers of days: summed as doubles they give the exact total in any
// order, and their ascending list is told by how many there are of each
// length.
struct SpellTally {
  std::size_t count = 0;
  std::uint64_t total_days = 0;
  std::vector<std::size_t> of_length;  // of_length[k]: spells of k days

  void add(std::size_t length) {
    ++count;
    total_days += length;
    if (of_length.size() <= length) of_length.resize(length + 1, 0);
    ++of_length[length];
  }
  // The length at position k of the ascending list (k < count).
  double at(std::size_t k) const {
    std::size_t seen = 0;
    for (std::size_t length = 0;; ++length) {
      seen += of_length[length];
      if (seen > k) return static_cast<double>(length);
    }
  }
};

// What the indices of one group are made of. Sums run in date order, as
// the rules ask: each is the sum the group's own list of values would give.
struct GroupTally {
  std::size_t days = 0;
  double sum = 0.0;
  double squares = 0.0;  // of the deviations from sum / days
  std::size_t wet = 0;
  double wet_sum = 0.0;
  std::size_t at_or_above_10 = 0;
  std::size_t at_or_above_20 = 0;
  std::vector<double> year_totals;  // one per calendar year holding a day
  int totals_year = 0;              // the year of year_totals.back()
  // The pairs of consecutive days in the group of the second day's month.
  std::size_t pairs = 0;
  double sum_before = 0.0;
  double sum_after = 0.0;
  double sxy = 0.0;
  double sxx = 0.0;
  double syy = 0.0;
  std::size_t wet_firsts = 0;
  std::size_t wet_after_wet = 0;
  std::size_t dry_firsts = 0;
  std::size_t wet_after_dry = 0;
  SpellTally wet_spells;  // in the group of the first day's month
  SpellTally dry_spells;

  void add_day(int year, double mm, double thresh) {
    ++days;
    sum += mm;
    if (mm > thresh) {
      ++wet;
      wet_sum += mm;
    }
    if (mm >= 10.0) ++at_or_above_10;
    if (mm >= 20.0) ++at_or_above_20;
    if (year_totals.empty() || totals_year != year) {
      year_totals.push_back(0.0);
      totals_year = year;
    }
    year_totals.back() += mm;
  }
  void add_pair(double before, double after, double thresh) {
    ++pairs;
    sum_before += before;
    sum_after += after;
    if (before > thresh) {
      ++wet_firsts;
      if (after > thresh) ++wet_after_wet;
    } else {
      ++dry_firsts;
      if (after > thresh) ++wet_after_dry;
    }
  }
  double mean() const { return sum / count(days); }
  double mean_before() const { return sum_before / count(pairs); }
  double mean_after() const { return sum_after / count(pairs); }
};

// Applies f to the two groups of a month index (0..11): its month and the
// year group.
template <class F>
void for_groups(std::size_t month, F&& f) {
  f(month);
  f(kYearGroup);
}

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

// The percentile of percentile() over the ascending list of a group's
// spell lengths.
Figure spell_percentile(const SpellTally& spells, double p) {
  if (spells.count == 0) return std::nullopt;
  const double h = count(spells.count - 1) * p;
  const double j = std::floor(h);
  const auto k = static_cast<std::size_t>(j);
  if (k + 1 >= spells.count) return spells.at(k);
  return spells.at(k) + (h - j) * (spells.at(k + 1) - spells.at(k));
}

Figure spell_mean(const SpellTally& spells) {
  if (spells.count == 0) return std::nullopt;
  return static_cast<double>(spells.total_days) / count(spells.count);
}

Figure lag1_correlation(const GroupTally& g) {
  if (g.pairs < 2) return std::nullopt;
  const double scale = std::sqrt(g.sxx * g.syy);
  if (scale == 0.0) return std::nullopt;
  return g.sxy / scale;
}

IndexRow score_group(const GroupTally& g, std::span<const double> wet_sorted,
                     std::span<const double> station_wet) {
  IndexRow row;
  if (g.days > 0) row[kMean] = g.mean();
  if (g.days >= 2) row[kSd] = std::sqrt(g.squares / count(g.days - 1));
  row[kWetFreq] = share(g.wet, g.days);
  if (g.wet > 0) row[kSdii] = g.wet_sum / count(g.wet);
  row[kP95Wet] = percentile(wet_sorted, 0.95);
  row[kP99Wet] = percentile(wet_sorted, 0.99);
  row[kR10] = share(g.at_or_above_10, g.year_totals.size());
  row[kR20] = share(g.at_or_above_20, g.year_totals.size());
  row[kWetSpellMean] = spell_mean(g.wet_spells);
  row[kWetSpellP90] = spell_percentile(g.wet_spells, 0.9);
  row[kDrySpellMean] = spell_mean(g.dry_spells);
  row[kDrySpellP90] = spell_percentile(g.dry_spells, 0.9);
  row[kPWw] = share(g.wet_after_wet, g.wet_firsts);
  row[kPDw] = share(g.wet_after_dry, g.dry_firsts);
  row[kAc1] = lag1_correlation(g);
  row[kSdMonthlyTotal] = sample_sd(g.year_totals);
  row[kKsWet] = ks_distance(wet_sorted, station_wet);
  return row;
}

// The year group's wet days, ascending, from the months' ascending lists.
// Equal doubles are the same bits but for 0 and -0, whose order a sort
// leaves to chance: where a wet day is zero (a threshold below 0), the
// year's list is sorted from date order as each month's is, so that it is
// the same list whichever way it is made.
template <typename Days>
void sort_year_group(const Days& s, double thresh, WetDays& wet) {
  std::vector<double>& year = wet.sorted[kYearGroup];
  std::vector<std::size_t> bounds = {0};
  bool zero = false;
  for (std::size_t m = 0; m < kYearGroup; ++m) {
    const std::vector<double>& month = wet.sorted[m];
    zero = zero || std::find(month.begin(), month.end(), 0.0) != month.end();
    year.insert(year.end(), month.begin(), month.end());
    bounds.push_back(year.size());
  }
  if (zero) {
    year.clear();
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s.mm(i) > thresh) year.push_back(s.mm(i));
    std::sort(year.begin(), year.end());
    return;
  }
  // Adjacent runs merged pairwise, as in a merge sort: about two passes
  // over the days where a sort of the whole would take many.
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged = {0};
    for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
      if (r + 2 < bounds.size()) {
        std::inplace_merge(year.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                           year.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                           year.begin() + static_cast<std::ptrdiff_t>(bounds[r + 2]));
      }
      merged.push_back(bounds[std::min(r + 2, bounds.size() - 1)]);
    }
    bounds = std::move(merged);
  }
}

// The first pass: the checks, the counts and sums, the pairs and the
// spells; records each day's month index (low bits) and whether it
// follows the day before (bit 4) for the second pass.
template <typename Days>
std::vector<std::uint8_t> first_pass(const Days& s, double thresh,
                                     std::array<GroupTally, kGroupCount>& groups, WetDays& wet) {
  std::vector<std::uint8_t> codes(s.size());
  std::int64_t previous = 0;
  Date before;
  double before_mm = 0.0;
  std::size_t start = 0;        // the first day of the current spell
  std::size_t start_month = 0;  // its month index
  bool start_wet = false;       // and its state
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Date d = s.date(i);
    const double mm = s.mm(i);
    const bool follows = check_day(i, d, before, mm, previous);
    const auto month = static_cast<std::size_t>(d.month - 1);
    codes[i] = static_cast<std::uint8_t>(month | (follows ? 16U : 0U));
    for_groups(month, [&](std::size_t g) {
      groups[g].add_day(d.year, mm, thresh);
      if (follows) groups[g].add_pair(before_mm, mm, thresh);
    });
    const bool is_wet = mm > thresh;
    if (is_wet) wet.sorted[month].push_back(mm);
    // A spell ends before a day that does not follow or changes state.
    if (i > 0 && !(follows && is_wet == start_wet)) {
      for_groups(start_month, [&](std::size_t g) {
        (start_wet ? groups[g].wet_spells : groups[g].dry_spells).add(i - start);
      });
    }
    if (i == 0 || !(follows && is_wet == start_wet)) {
      start = i;
      start_month = month;
      start_wet = is_wet;
    }
    before = d;
    before_mm = mm;
  }
  if (s.size() > 0) {
    for_groups(start_month, [&](std::size_t g) {
      (start_wet ? groups[g].wet_spells : groups[g].dry_spells).add(s.size() - start);
    });
  }
  return codes;
}

// The second pass: the squared deviations from the first pass's means, of
// the days and of the pairs, in date order.
template <typename Days>
void second_pass(const Days& s, const std::vector<std::uint8_t>& codes,
                 std::array<GroupTally, kGroupCount>& groups) {
  std::array<double, kGroupCount> mean{};
  std::array<double, kGroupCount> mx{};
  std::array<double, kGroupCount> my{};
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    if (groups[g].days > 0) mean[g] = groups[g].mean();
    if (groups[g].pairs > 0) {
      mx[g] = groups[g].mean_before();
      my[g] = groups[g].mean_after();
    }
  }
  double x = 0.0;  // the day before's value
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double v = s.mm(i);
    const bool follows = (codes[i] & 16U) != 0;
    for_groups(codes[i] & 15U, [&](std::size_t g) {
      GroupTally& t = groups[g];
      t.squares += (v - mean[g]) * (v - mean[g]);
      if (follows) {
        t.sxy += (x - mx[g]) * (v - my[g]);
        t.sxx += (x - mx[g]) * (x - mx[g]);
        t.syy += (v - my[g]) * (v - my[g]);
      }
    });
    x = v;
  }
}

template <typename Days>
void tally(const Days& days, double thresh, std::array<GroupTally, kGroupCount>& groups,
           WetDays& wet) {
  const std::vector<std::uint8_t> codes = first_pass(days, thresh, groups, wet);
  second_pass(days, codes, groups);
  for (std::size_t m = 0; m < kYearGroup; ++m) sort_values(wet.sorted[m]);
  sort_year_group(days, thresh, wet);
}

}  // namespace

Date date_of_day(int year, int doy) {
  const int leap = LEAPYEAR(year);
  if (doy >= 0 && doy <= 366) {
    const MonthAndDay& d = kMonthAndDay.of[leap][doy];
    return {year, d.month, d.day};
  }
  return month_and_day(year, leap, doy);
}

struct SeriesTally::Groups {
  std::array<GroupTally, kGroupCount> tally;
  WetDays wet;
};

SeriesTally::SeriesTally(const Series& series, double thresh)
    : groups_(std::make_unique<Groups>()) {
  check_shape(series.dates.size(), series.mm.size(), thresh);
  tally(DatedValues{series}, thresh, groups_->tally, groups_->wet);
}

SeriesTally::SeriesTally(std::span<const SeriesDay> days, double thresh)
    : groups_(std::make_unique<Groups>()) {
  check_shape(days.size(), days.size(), thresh);
  tally(FileDays<true>{days, {}}, thresh, groups_->tally, groups_->wet);
}

SeriesTally::SeriesTally(std::span<const SeriesDay> days, std::span<const double> mm, double thresh)
    : groups_(std::make_unique<Groups>()) {
  check_shape(days.size(), mm.size(), thresh);
  tally(FileDays<false>{days, mm}, thresh, groups_->tally, groups_->wet);
}

SeriesTally::SeriesTally(SeriesTally&&) noexcept = default;
SeriesTally& SeriesTally::operator=(SeriesTally&&) noexcept = default;
SeriesTally::~SeriesTally() = default;

const WetDays& SeriesTally::wet() const { return groups_->wet; }

IndexTable SeriesTally::score(const WetDays& station) const {
  IndexTable table;
  for (std::size_t g = 0; g < kGroupCount; ++g)
    table[g] = score_group(groups_->tally[g], groups_->wet.sorted[g], station.sorted[g]);
  return table;
}

WetDays wet_days(const Series& series, double thresh) { return SeriesTally(series, thresh).wet(); }

IndexTable score(const Series& series, double thresh, const WetDays& station) {
  return SeriesTally(series, thresh).score(station);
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
