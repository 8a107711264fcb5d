#include "report/apply_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "report/sections.h"

namespace raincorr::report {
namespace {

using apply::Figure;

TEST(ChangeRules, ChangesOfTheMeanAndP95AreRatiosAndOfTheWetDaysDifferences) {
  struct Case {
    apply::Index index;
    Figure calibration, application;
    Figure want;
  };
  const Case cases[] = {
      {apply::kMean, 2.0, 3.0, 0.5},
      {apply::kP95Wet, 8.0, 6.0, -0.25},
      {apply::kMean, 4.0, 0.0, -1.0},
      {apply::kMean, 0.0, 1.0, std::nullopt},  // no change of a dry month
      {apply::kMean, std::nullopt, 1.0, std::nullopt},
      {apply::kP95Wet, 5.0, std::nullopt, std::nullopt},  // no wet day in the application
      {apply::kWetFreq, 0.25, 0.375, 0.125},
      {apply::kWetFreq, 0.0, 0.5, 0.5},  // a difference is defined from 0
      {apply::kWetFreq, 0.5, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index_change(c.index, c.calibration, c.application), c.want)
        << apply::kIndexNames[c.index] << " " << c.calibration.value_or(-1) << " to "
        << c.application.value_or(-1);
  }
}

TEST(ChangeRules, KeptWithinTenPercentOfTheFactorOrTwoPoints) {
  struct Case {
    apply::Index index;
    Figure raw, corrected;
    std::optional<bool> want;
  };
  const Case cases[] = {
      // Factors 1.5 and 1.6: 1.6 / 1.5 = 1.067.
      {apply::kMean, 0.5, 0.6, true},
      // 1.7 / 1.5 = 1.133 and 1.3 / 1.5 = 0.867: beyond 10 % either way.
      {apply::kMean, 0.5, 0.7, false},
      {apply::kP95Wet, 0.5, 0.3, false},
      // A drying kept: 0.76 / 0.8 = 0.95.
      {apply::kP95Wet, -0.2, -0.24, true},
      // The model's mean falls to 0: no factor to compare with.
      {apply::kMean, -1.0, -1.0, std::nullopt},
      {apply::kMean, std::nullopt, 0.1, std::nullopt},
      // Points: 5 against 6 kept, 5 against 8 and -1 against +1.5 not.
      {apply::kWetFreq, 0.05, 0.06, true},
      {apply::kWetFreq, 0.05, 0.08, false},
      {apply::kWetFreq, -0.01, 0.015, false},
      {apply::kWetFreq, 0.05, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(change_kept(c.index, c.raw, c.corrected), c.want)
        << apply::kIndexNames[c.index] << " raw " << c.raw.value_or(-9) << " corrected "
        << c.corrected.value_or(-9);
  }
}

// A metrics table of the series named, every figure empty.
MetricsTable table(const std::vector<std::string>& series) {
  MetricsTable t;
  t.path = "out/metrics.csv";
  t.series = series;
  t.figures.resize(series.size());
  t.groups.fill(true);
  return t;
}

void set(MetricsTable& t, const std::string& series, std::size_t group, apply::Index i,
         Figure value, Figure diff, Figure rel) {
  auto& f = t.figures[static_cast<std::size_t>(t.find(series))];
  f.value[group][i] = value;
  f.diff[group][i] = diff;
  f.rel[group][i] = rel;
}

TEST(MetricsVerdict, TheRelativeErrorsOfMetricsAndTheirMeans) {
  MetricsTable t = table({"station", "raw", "out_of_sample"});
  // January: station mean 2, raw 1 (-50 %), corrected 2.5 (+25 %); wet days
  // 0.2, 0.4 (+100 %), 0.2 (0). February: the station is dry (no relative
  // error); raw 1, corrected 0. March: mean +10 % raw, -20 % corrected; the
  // corrected wet-day frequency undefined.
  set(t, "station", 0, apply::kMean, 2.0, 0.0, 0.0);
  set(t, "raw", 0, apply::kMean, 1.0, -1.0, -0.5);
  set(t, "out_of_sample", 0, apply::kMean, 2.5, 0.5, 0.25);
  set(t, "station", 0, apply::kWetFreq, 0.2, 0.0, 0.0);
  set(t, "raw", 0, apply::kWetFreq, 0.4, 0.2, 1.0);
  set(t, "out_of_sample", 0, apply::kWetFreq, 0.2, 0.0, 0.0);
  set(t, "station", 1, apply::kMean, 0.0, 0.0, std::nullopt);
  set(t, "raw", 1, apply::kMean, 1.0, 1.0, std::nullopt);
  set(t, "out_of_sample", 1, apply::kMean, 0.0, 0.0, std::nullopt);
  set(t, "raw", 2, apply::kMean, 1.1, 0.1, 0.1);
  set(t, "out_of_sample", 2, apply::kMean, 0.8, -0.2, -0.2);
  set(t, "raw", 2, apply::kWetFreq, 0.3, 0.1, 0.5);

  const Verdict v = metrics_verdict(t, "raw", "out_of_sample");
  EXPECT_EQ(v.mean_raw[0], -0.5);
  EXPECT_EQ(v.mean_corrected[0], 0.25);
  EXPECT_TRUE(std::isnan(v.mean_raw[1]));
  EXPECT_TRUE(std::isnan(v.wet_corrected[2]));
  // January and March: (0.5 + 0.1) / 2 raw, (0.25 + 0.2) / 2 corrected;
  // the wet days of January alone.
  EXPECT_EQ(v.mean_months, 2);
  EXPECT_DOUBLE_EQ(v.mean_raw_avg, 0.3);
  EXPECT_DOUBLE_EQ(v.mean_corrected_avg, 0.225);
  EXPECT_EQ(v.wet_months, 1);
  EXPECT_EQ(v.wet_raw_avg, 1.0);
  EXPECT_EQ(v.wet_corrected_avg, 0.0);

  // Further than raw, by the size of diff: March's mean is (0.2 > 0.1);
  // January's is not (0.5 < 1); February's is not (0 < 1); a figure
  // without a diff is never.
  EXPECT_TRUE(further_than_raw(t, "raw", "out_of_sample", 2, apply::kMean));
  EXPECT_FALSE(further_than_raw(t, "raw", "out_of_sample", 0, apply::kMean));
  EXPECT_FALSE(further_than_raw(t, "raw", "out_of_sample", 1, apply::kMean));
  EXPECT_FALSE(further_than_raw(t, "raw", "out_of_sample", 2, apply::kWetFreq));
}

TEST(ChangeSignal, ModelAgainstCorrectedChangePerGroup) {
  MetricsTable t =
      table({"station", "raw", "corrected", "raw_application", "corrected_application"});
  // The year: the model's mean from 2 to 3 (+50 %), the corrected from 4 to
  // 6.8 (+70 %: factor 1.7 / 1.5, not kept); its wet days from 0.3 to 0.25
  // (-5 points), the corrected from 0.2 to 0.16 (-4 points, kept); its P95
  // from 10 to 12 and the corrected from 20 to 23 (1.15 / 1.2, kept).
  const std::size_t y = apply::kYearGroup;
  for (const auto& [series, mean, wet, p95] :
       std::vector<std::tuple<const char*, double, double, double>>{
           {"raw", 2.0, 0.3, 10.0},
           {"raw_application", 3.0, 0.25, 12.0},
           {"corrected", 4.0, 0.2, 20.0},
           {"corrected_application", 6.8, 0.16, 23.0}}) {
    set(t, series, y, apply::kMean, mean, std::nullopt, std::nullopt);
    set(t, series, y, apply::kWetFreq, wet, std::nullopt, std::nullopt);
    set(t, series, y, apply::kP95Wet, p95, std::nullopt, std::nullopt);
  }
  const ChangeSignal s = change_signal(t);
  EXPECT_DOUBLE_EQ(*s[0][y].raw, 0.5);
  EXPECT_DOUBLE_EQ(*s[0][y].corrected, 0.7);
  EXPECT_EQ(s[0][y].kept, false);
  EXPECT_DOUBLE_EQ(*s[1][y].raw, -0.05);
  EXPECT_DOUBLE_EQ(*s[1][y].corrected, -0.04);
  EXPECT_EQ(s[1][y].kept, true);
  EXPECT_DOUBLE_EQ(*s[2][y].raw, 0.2);
  EXPECT_DOUBLE_EQ(*s[2][y].corrected, 0.15);
  EXPECT_EQ(s[2][y].kept, true);
  // January has no figures: nothing to judge.
  EXPECT_FALSE(s[0][0].raw);
  EXPECT_FALSE(s[0][0].kept);
}

// The verdict of a page that marks months: a month whose corrected error
// is larger in size than the raw one is shaded and marked, in both
// columns, and the note says what the mark means.
TEST(VerdictSection, MarksTheMonthsACorrectionMadeWorse) {
  Verdict v;
  v.mean_raw.fill(std::nan(""));
  v.mean_corrected.fill(std::nan(""));
  v.wet_raw.fill(std::nan(""));
  v.wet_corrected.fill(std::nan(""));
  v.mean_raw[0] = -0.1;
  v.mean_corrected[0] = 0.2;  // worse
  v.wet_raw[0] = 1.0;
  v.wet_corrected[0] = -0.5;  // better
  v.mean_raw[1] = 0.3;
  v.mean_corrected[1] = -0.3;  // as far: not worse
  average_errors(v);
  VerdictScope scope;
  scope.name = "out-of-sample";
  scope.subject = "the out-of-sample correction";
  scope.column = "out-of-sample";
  scope.mark_further = true;
  const std::string h = verdict_section(v, scope);
  for (const char* want : {
           "<h2>Verdict (out-of-sample)</h2>",
           "the out-of-sample correction is closer to the station",
           "<th>raw</th><th>out-of-sample</th><th>raw</th><th>out-of-sample</th>",
           "<tr><td>Jan</td><td>-10.0&#160;%</td><td class=\"further\">+20.0&#160;%&#8224;</td>"
           "<td>+100.0&#160;%</td><td>-50.0&#160;%</td></tr>",
           "<tr><td>Feb</td><td>+30.0&#160;%</td><td>-30.0&#160;%</td>",
           "Shaded and marked &#8224;: the out-of-sample error is larger in size than the raw",
       }) {
    EXPECT_NE(h.find(want), std::string::npos) << want << "\n" << h;
  }
  scope.mark_further = false;
  const std::string plain = verdict_section(v, scope);
  EXPECT_EQ(plain.find("class=\"further\""), std::string::npos);
  EXPECT_EQ(plain.find("Shaded"), std::string::npos);
}

}  // namespace
}  // namespace raincorr::report
