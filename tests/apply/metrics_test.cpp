#include "apply/metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace raincorr::apply {
namespace {

constexpr Figure kEmpty = std::nullopt;

// The test's own calendar step, so that the fixtures do not lean on the
// code under test to say which date follows which.
Date next_day(Date d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  const int length = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
  if (++d.day > length) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      ++d.year;
    }
  }
  return d;
}

// Consecutive days from `start`, one per value.
struct Run {
  Date start;
  std::vector<double> mm;
};

// A series written as runs; the days between two runs are missing.
struct Days {
  std::vector<Date> dates;
  std::vector<double> mm;

  Days() = default;
  Days(std::initializer_list<Run> runs) {
    for (const Run& run : runs) {
      Date d = run.start;
      for (const double v : run.mm) {
        dates.push_back(d);
        mm.push_back(v);
        d = next_day(d);
      }
    }
  }
  Series series() const { return {dates, mm}; }
};

// The series scored as the station: against its own wet days.
IndexTable score_as_station(const Days& days, double thresh) {
  return score(days.series(), thresh, wet_days(days.series(), thresh));
}

std::string group_name(std::size_t g) {
  return g == kYearGroup ? "year" : "month " + std::to_string(g + 1);
}

// The hand values are exact rationals; the code rounds a few times on the
// way, so a figure may sit a few units in the last place away.
::testing::AssertionResult same_figure(const Figure& got, const Figure& want) {
  if (!got && !want) return ::testing::AssertionSuccess();
  if (!got) return ::testing::AssertionFailure() << "empty, want " << *want;
  if (!want) return ::testing::AssertionFailure() << "got " << *got << ", want empty";
  if (std::fabs(*got - *want) <= 1e-14 * std::max(1.0, std::fabs(*want))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << *got << ", want " << *want;
}

void expect_row(const IndexRow& got, const IndexRow& want, const std::string& where) {
  for (std::size_t i = 0; i < kIndexCount; ++i) {
    EXPECT_TRUE(same_figure(got[i], want[i])) << where << ", " << kIndexNames[i];
  }
}

const IndexRow kEmptyRow{};

TEST(Score, SeriesOfOneMonthByHand) {
  struct Case {
    const char* name;
    Days days;
    double thresh;
    IndexRow want;  // of the series' month, and of the year group
  };
  const Case cases[] = {
      // Wet above 1: 2, 12, 25, 4 (the day of exactly 1 is dry). Runs of
      // states D D D W W W W D. Pairs: DD DD DW WW WW WW WD.
      // Mean 44.5 / 8 = 89/16. Squared deviations sum to 17367/32 (exact
      // fractions), so sd = sqrt(17367/32 / 7) = sqrt(2481/32).
      // Wet sorted 2 4 12 25: p95 at h = 2.85: 12 + 0.85 * 13 = 23.05;
      // p99 at h = 2.97: 12 + 0.97 * 13 = 24.61.
      // Dry spells 3 and 1: mean 2, p90 at h = 0.9: 1 + 0.9 * 2 = 2.8.
      // ac1 over x = 0 .5 1 2 12 25 4, y = .5 1 2 12 25 4 0: both means
      // 89/14, sxy = 4021/28, sxx = syy = 7103/14, so ac1 = 4021/14206.
      {"eight January days",
       {{{1991, 1, 1}, {0, 0.5, 1, 2, 12, 25, 4, 0}}},
       1.0,
       {// mean, sd, wet_freq, sdii, p95_wet, p99_wet, r10, r20
        89.0 / 16, std::sqrt(2481.0 / 32), 0.5, 10.75, 23.05, 24.61, 2, 1,
        // wet_spell_mean, _p90, dry_spell_mean, _p90, p_ww, p_dw, ac1
        4, 4, 2, 2.8, 0.75, 1.0 / 3, 4021.0 / 14206,
        // sd_monthly_total (one year), ks_wet (itself)
        kEmpty, 0}},
      // No wet day (0.1 is not above 0.1): the wet figures are empty, the
      // counts 0. sd: mean 1/30, squares 1/900 + 4/900 + 1/900, so
      // sqrt(6/900 / 2). Pairs (0, .1) and (.1, 0): ac1 -1.
      {"three dry March days",
       {{{1991, 3, 1}, {0, 0.1, 0}}},
       0.1,
       {0.1 / 3, std::sqrt(1.0 / 300), 0, kEmpty, kEmpty, kEmpty, 0, 0,  //
        kEmpty, kEmpty, 3, 3, kEmpty, 0, -1,                             //
        kEmpty, kEmpty}},
      {"one June day",
       {{{1991, 6, 15}, {3}}},
       0.1,
       {3, kEmpty, 1, 3, 3, 3, 0, 0,                   //
        1, 1, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,  //
        kEmpty, 0}},
  };
  for (const Case& c : cases) {
    const IndexTable table = score_as_station(c.days, c.thresh);
    const std::size_t month = static_cast<std::size_t>(c.days.dates.front().month - 1);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      const bool held = g == month || g == kYearGroup;
      expect_row(table[g], held ? c.want : kEmptyRow, std::string(c.name) + ", " + group_name(g));
    }
  }
}

TEST(Score, EmptySeriesHasOnlyEmptyFigures) {
  const Days none{};
  const IndexTable table = score_as_station(none, 0.1);
  for (std::size_t g = 0; g < kGroupCount; ++g) expect_row(table[g], kEmptyRow, group_name(g));
}

// A spell belongs to the month of its first day, a pair to the month of its
// second; a missing day cuts both, the year end does not.
TEST(Score, SpellsAndPairsAcrossMonthsGapsAndTheYearEnd) {
  // Wet above 0. Days and states:
  //   1991-01-29..02-02  W W W W D   (one run)
  //   1991-02-04..02-06  D D W       (02-03 missing)
  //   1991-12-30..1992-01-02  W W W D
  // Wet spells: 01-29 (4 days, January), 02-06 (1, February), 12-30 (3,
  // December). Dry spells: 02-02 (1, cut by the gap), 02-04 (2), 1992-01-02
  // (1, cut by the end), the first two in February, the last in January.
  // Pairs by the second day's month: January 29-30 WW, 30-31 WW, 12-31/01-01
  // WW, 01-01/02 WD; February 01-31/02-01 WW, 01-02 WD, 04-05 DD, 05-06 DW;
  // December 30-31 WW.
  const Days days{
      {{1991, 1, 29}, {3, 1, 2, 5, 0}}, {{1991, 2, 4}, {0, 0, 7}}, {{1991, 12, 30}, {4, 6, 1, 0}}};
  const IndexTable t = score_as_station(days, 0.0);
  struct Want {
    std::size_t group;
    Index index;
    Figure value;
  };
  const Want wants[] = {
      {0, kWetSpellMean, 4},
      {0, kWetSpellP90, 4},
      {0, kDrySpellMean, 1},
      {0, kDrySpellP90, 1},
      {0, kPWw, 0.75},
      {0, kPDw, kEmpty},
      {1, kWetSpellMean, 1},
      {1, kWetSpellP90, 1},
      {1, kDrySpellMean, 1.5},
      {1, kDrySpellP90, 1.9},  // lengths 1 2: 1 + 0.9 * 1
      {1, kPWw, 0.5},
      {1, kPDw, 0.5},
      {11, kWetSpellMean, 3},
      {11, kDrySpellMean, kEmpty},
      {11, kPWw, 1},
      {11, kPDw, kEmpty},
      // Every spell once: wet 4 1 3, dry 1 2 1; p90 at h = 1.8 of the sorted
      // lengths. Pairs: 7 with a wet first day, 5 of them WW; 2 dry, 1 DW.
      {kYearGroup, kWetSpellMean, 8.0 / 3},
      {kYearGroup, kWetSpellP90, 3.8},
      {kYearGroup, kDrySpellMean, 4.0 / 3},
      {kYearGroup, kDrySpellP90, 1.8},
      {kYearGroup, kPWw, 5.0 / 7},
      {kYearGroup, kPDw, 0.5},
  };
  for (const Want& w : wants) {
    EXPECT_TRUE(same_figure(t[w.group][w.index], w.value))
        << group_name(w.group) << ", " << kIndexNames[w.index];
  }
  expect_row(t[2], kEmptyRow, "March, without days");
}

TEST(Score, ConsecutiveMeansTheNextCalendarDate) {
  struct Case {
    Date a, b;
    bool consecutive;
  };
  const Case cases[] = {
      {{1991, 1, 31}, {1991, 2, 1}, true},  {{1991, 4, 30}, {1991, 5, 1}, true},
      {{1991, 2, 28}, {1991, 3, 1}, true},  {{1992, 2, 28}, {1992, 2, 29}, true},
      {{1992, 2, 29}, {1992, 3, 1}, true},  {{1992, 2, 28}, {1992, 3, 1}, false},
      {{1900, 2, 28}, {1900, 3, 1}, true},  {{2000, 2, 28}, {2000, 3, 1}, false},
      {{1991, 12, 31}, {1992, 1, 1}, true}, {{1991, 1, 1}, {1991, 1, 3}, false},
      {{1991, 6, 30}, {1992, 7, 1}, false},
  };
  for (const Case& c : cases) {
    const std::vector<Date> dates = {c.a, c.b};
    const std::vector<double> mm = {1, 2};
    const Series s{dates, mm};
    const IndexTable t = score(s, 0.0, wet_days(s, 0.0));
    // Two wet days: one spell of 2 and a wet-wet pair, or two spells of 1
    // and no pair.
    EXPECT_TRUE(same_figure(t[kYearGroup][kWetSpellMean], c.consecutive ? 2.0 : 1.0))
        << c.a.year << "-" << c.a.month << "-" << c.a.day << " then " << c.b.month << "-"
        << c.b.day;
    EXPECT_TRUE(same_figure(t[kYearGroup][kPWw], c.consecutive ? Figure(1.0) : kEmpty))
        << c.a.year << "-" << c.a.month << "-" << c.a.day << " then " << c.b.month << "-"
        << c.b.day;
  }
}

// r10, r20 and sd_monthly_total count calendar years, here in a window
// across the year end (30 December to 2 January) of two seasons.
TEST(Score, PerYearFiguresCountCalendarYears) {
  const Days days{{{1990, 12, 30}, {10, 0, 20, 5}}, {{1991, 12, 30}, {25, 9.5, 0, 2}}};
  const IndexTable t = score_as_station(days, 0.1);
  struct Want {
    std::size_t group;
    Index index;
    Figure value;
  };
  const Want wants[] = {
      // January in 1991 and 1992: days >= 10: 20; >= 20: 20 (at, not above).
      {0, kR10, 0.5},
      {0, kR20, 0.5},
      // Totals 25 and 2: mean 13.5, squares 2 * 11.5^2 = 264.5, over 1.
      {0, kSdMonthlyTotal, std::sqrt(264.5)},
      // December in 1990 and 1991: >= 10: 10 and 25; >= 20: 25 (9.5 neither).
      {11, kR10, 1},
      {11, kR20, 0.5},
      // Totals 10 and 34.5: squares 2 * 12.25^2 = 300.125.
      {11, kSdMonthlyTotal, std::sqrt(300.125)},
      // The window has days in the three calendar years 1990, 1991, 1992.
      {kYearGroup, kR10, 1},
      {kYearGroup, kR20, 2.0 / 3},
      // Calendar-year totals 10, 59.5, 2: mean 143/6, squares 11641/6, over 2.
      {kYearGroup, kSdMonthlyTotal, std::sqrt(11641.0 / 12)},
  };
  for (const Want& w : wants) {
    EXPECT_TRUE(same_figure(t[w.group][w.index], w.value))
        << group_name(w.group) << ", " << kIndexNames[w.index];
  }
}

TEST(Score, LagOneCorrelationOverConsecutivePairs) {
  struct Case {
    const char* name;
    Days days;
    Figure want;
  };
  const Case cases[] = {
      {"rising line", {{{1991, 1, 1}, {1, 2, 3, 4}}}, 1},
      // x = 0 1 3 0, y = 1 3 0 2: deviations -1 0 2 -1 and -.5 1.5 -1.5 .5;
      // sxy = -3, sxx = 6, syy = 5.
      {"mixed", {{{1991, 1, 1}, {0, 1, 3, 0, 2}}}, -3 / std::sqrt(30.0)},
      // Pairs (0, 5) and (5, 0) only: -1. Read across the gap, (5, 5) would
      // join them and give -0.5.
      {"gap between pairs", {{{1991, 1, 1}, {0, 5}}, {{1991, 1, 4}, {5, 0}}}, -1},
      {"one pair", {{{1991, 1, 1}, {1, 2}}}, kEmpty},
      {"no variance", {{{1991, 1, 1}, {3, 3, 3}}}, kEmpty},
      {"no variance of the second days", {{{1991, 1, 1}, {1, 0, 0}}}, kEmpty},
  };
  for (const Case& c : cases) {
    const IndexTable t = score_as_station(c.days, 0.1);
    EXPECT_TRUE(same_figure(t[0][kAc1], c.want)) << c.name << ", January";
    EXPECT_TRUE(same_figure(t[kYearGroup][kAc1], c.want)) << c.name << ", year";
  }
}

// The figures are plain doubles of the values as given, summed in date
// order: 1e16 + 1 rounds back to 1e16 (a tie, to even), 1 + 1 + 1e16 does
// not, so the two orders of the same values give different means.
TEST(Score, SumsInDateOrder) {
  const Days big_first{{{1991, 1, 1}, {1e16, 1, 1}}};
  const Days big_last{{{1991, 1, 1}, {1, 1, 1e16}}};
  const IndexTable first = score_as_station(big_first, 0.0);
  const IndexTable last = score_as_station(big_last, 0.0);
  ASSERT_NE(1e16 / 3, (1e16 + 2) / 3);
  EXPECT_EQ(first[0][kMean].value_or(0), 1e16 / 3);
  EXPECT_EQ(first[0][kSdii].value_or(0), 1e16 / 3);
  EXPECT_EQ(last[0][kMean].value_or(0), (1e16 + 2) / 3);
  EXPECT_EQ(last[0][kSdii].value_or(0), (1e16 + 2) / 3);
}

// ks_wet compares the wet days of each group with the station's of the same
// group, at the series' threshold.
TEST(Score, KsWetAgainstTheStationsMonth) {
  // Station wet above 1: January 2 4 12 25, February 3.
  const Days station{{{1991, 1, 1}, {0, 2, 4, 12, 25, 1}}, {{1991, 2, 1}, {3, 0}}};
  // Series wet: January 1.5 3, February 3 and 5; the 1 is dry.
  const Days series{{{1991, 1, 1}, {1.5, 3, 1}}, {{1991, 2, 1}, {3, 5}}};
  const WetDays station_wet = wet_days(station.series(), 1.0);
  const IndexTable t = score(series.series(), 1.0, station_wet);
  // January, at 1.5 2 3 4 12 25: |1/2 - 0| |1/2 - 1/4| |1 - 1/4| ... : 0.75.
  EXPECT_TRUE(same_figure(t[0][kKsWet], 0.75));
  // February, at 3: |1/2 - 1|, at 5: 0.
  EXPECT_TRUE(same_figure(t[1][kKsWet], 0.5));
  // Year: series 1.5 3 3 5 against 2 3 4 12 25: at 3, |3/4 - 2/5| = 0.35;
  // at 5, |1 - 3/5| = 0.4, the largest.
  EXPECT_TRUE(same_figure(t[kYearGroup][kKsWet], 0.4));
  EXPECT_TRUE(same_figure(t[2][kKsWet], kEmpty));
}

std::string refusal(const std::vector<Date>& dates, const std::vector<double>& mm, double thresh) {
  const Series s{dates, mm};
  std::string from_score;
  std::string from_wet_days;
  try {
    score(s, thresh, WetDays{});
  } catch (const SeriesFailure& e) {
    from_score = e.what();
  }
  try {
    wet_days(s, thresh);
  } catch (const SeriesFailure& e) {
    from_wet_days = e.what();
  }
  EXPECT_EQ(from_score, from_wet_days);
  return from_score;
}

TEST(Score, RefusesWhatItCannotScore) {
  const double nan = std::nan("");
  struct Case {
    std::vector<Date> dates;
    std::vector<double> mm;
    double thresh;
    const char* want;  // "" for a series that is scored
  };
  const Case cases[] = {
      {{{1991, 1, 1}, {1991, 1, 2}}, {1}, 0.1, "dates and values differ in number: 2 and 1"},
      {{{1991, 2, 28}, {1991, 2, 29}}, {1, 2}, 0.1, "day 2 (1991-02-29): not a calendar date"},
      {{{1900, 2, 29}}, {1}, 0.1, "day 1 (1900-02-29): not a calendar date"},
      {{{2000, 2, 29}}, {1}, 0.1, ""},
      {{{1991, 13, 1}}, {1}, 0.1, "day 1 (1991-13-01): not a calendar date"},
      {{{1991, 4, 31}}, {1}, 0.1, "day 1 (1991-04-31): not a calendar date"},
      {{{1991, 1, 0}}, {1}, 0.1, "day 1 (1991-01-00): not a calendar date"},
      {{{1991, 1, 1}, {1991, 1, 2}, {1991, 1, 2}},
       {1, 2, 3},
       0.1,
       "day 3 (1991-01-02): does not come after the day before, 1991-01-02"},
      {{{1991, 1, 5}, {1990, 12, 31}},
       {1, 2},
       0.1,
       "day 2 (1990-12-31): does not come after the day before, 1991-01-05"},
      {{{1991, 1, 1}, {1991, 1, 2}},
       {1, nan},
       0.1,
       "day 2 (1991-01-02): the value is not a finite number"},
      {{{1991, 1, 1}}, {HUGE_VAL}, 0.1, "day 1 (1991-01-01): the value is not a finite number"},
      {{{1991, 1, 1}}, {1}, nan, "the threshold is not a finite number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.dates, c.mm, c.thresh), c.want) << c.want;
  }
}

TEST(Percentile, InterpolatesBetweenOrderStatistics) {
  struct Case {
    std::vector<double> sorted;
    double p;
    Figure want;
  };
  const Case cases[] = {
      {{}, 0.95, kEmpty},
      {{7.5}, 0.95, 7.5},
      {{7.5}, 1.0, 7.5},
      {{2, 4}, 0.95, 3.9},            // h = 0.95
      {{1, 2, 3, 4, 5}, 0.95, 4.8},   // h = 3.8
      {{1, 2, 3, 4, 5}, 0.99, 4.96},  // h = 3.96
      {{1, 2, 3, 4, 5}, 0.9, 4.6},    // h = 3.6
      {{1, 2, 3, 4, 5}, 0.0, 1},
      {{1, 2, 3, 4, 5}, 1.0, 5},
      {{3, 3, 3}, 0.95, 3},
      // 21 values: h = 20 * 0.95 = 19, the order statistic itself.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 0.95, 20},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_figure(percentile(c.sorted, c.p), c.want))
        << c.sorted.size() << " values, p " << c.p;
  }
}

TEST(KsDistance, LargestGapOfTheTwoDistributions) {
  struct Case {
    std::vector<double> a, b;
    Figure want;
  };
  const Case cases[] = {
      // At 1: 1/3 - 0; at 2: 2/3 - 1/2; at 3: 1 - 1/2; at 4: 0.
      {{1, 2, 3}, {2, 4}, 0.5},
      {{1, 2, 2, 5}, {1, 2, 2, 5}, 0},
      {{1, 2}, {3, 4}, 1},
      {{3, 4}, {1, 2}, 1},
      // Ties are taken whole: at 1: 1/4 - 0; at 2: 3/4 - 1; at 3: 0. Taking
      // the 2s one at a time would see 1/2 - 0 on the way.
      {{1, 2, 2, 3}, {2}, 0.25},
      {{1}, {1, 2, 3}, 2.0 / 3},
      {{}, {1}, kEmpty},
      {{1}, {}, kEmpty},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_figure(ks_distance(c.a, c.b), c.want))
        << c.a.size() << " against " << c.b.size() << " values";
  }
}

TEST(Differences, AgainstTheStationFigureByFigure) {
  struct Case {
    Figure series, station, diff, rel;
  };
  const Case cases[] = {
      {3, 2, 1, 0.5},
      {1.5, 3, -1.5, -0.5},
      {2, 0, 2, kEmpty},
      {0, 0, 0, kEmpty},
      {kEmpty, 2, kEmpty, kEmpty},
      {2, kEmpty, kEmpty, kEmpty},
      {kEmpty, kEmpty, kEmpty, kEmpty},
  };
  // Case k in cell (k, k), so that a mix-up of groups or indices shows too.
  const std::size_t n = std::size(cases);
  IndexTable series{};
  IndexTable station{};
  for (std::size_t k = 0; k < n; ++k) {
    series[k][k] = cases[k].series;
    station[k][k] = cases[k].station;
  }
  const Differences d = differences(series, station);
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    for (std::size_t i = 0; i < kIndexCount; ++i) {
      const bool is_case = g == i && i < n;
      EXPECT_TRUE(same_figure(d.diff[g][i], is_case ? cases[i].diff : kEmpty)) << g << ", " << i;
      EXPECT_TRUE(same_figure(d.rel[g][i], is_case ? cases[i].rel : kEmpty)) << g << ", " << i;
    }
  }
}

TEST(CsvCell, ShortestTextThatReadsBack) {
  struct Case {
    Figure figure;
    const char* want;
  };
  const Case cases[] = {
      {kEmpty, ""},     {0.0, "0"},
      {12.0, "12"},     {0.1, "0.1"},
      {23.05, "23.05"}, {1.0 / 3, "0.3333333333333333"},
      {-0.5, "-0.5"},   {1e-7, "1e-07"},
      {1e22, "1e+22"},  {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) {
    const std::string cell = csv_cell(c.figure);
    EXPECT_EQ(cell, c.want);
    if (c.figure) {
      EXPECT_EQ(std::strtod(cell.c_str(), nullptr), *c.figure) << cell;
    }
  }
}

}  // namespace
}  // namespace raincorr::apply
