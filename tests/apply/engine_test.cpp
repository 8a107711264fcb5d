// What raincorr-apply added to the engine: tie limits for a series of
// another length than the calibration, and quantile delta mapping. The
// expectations are worked out by hand from the rules (closed forms of the
// exponential and shape-4 gamma distributions), not taken from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "correction/qdm.h"
#include "correction/transfer.h"
#include "monthly/month_rules.h"

namespace raincorr {
namespace {

std::array<MonthFit, 12> january_with_ties(std::int32_t tie_case, std::int32_t countfill,
                                           std::int32_t per_occurrence, bool many) {
  std::array<MonthFit, 12> fits{};
  fits[0].cut = tie_case == 1 ? 0.0 : 0.5;
  fits[0].ties = {tie_case, countfill, per_occurrence, many, countfill};
  return fits;
}

TEST(TieLimits, CountfillScaledByTheBlocksYearsHalvesAwayFromZero) {
  struct Case {
    std::int32_t countfill;
    int years, calibration_years;
    std::int32_t want;
  };
  const Case cases[] = {
      {100, 30, 30, 100},                 // the calibration's own length: countfill itself
      {100, 10, 30, 33},                  // 33.3
      {100, 15, 30, 50},  {5, 5, 10, 3},  // 2.5: away from zero
      {3, 1, 2, 2},                       // 1.5
      {1, 1, 3, 0},                       // 0.33
      {7, 60, 30, 14},                    // a block longer than the calibration
      {0, 12, 30, 0},     {310000, 9998, 1, INT32_MAX},  // beyond a counter: no limit
  };
  for (const Case& c : cases) {
    const Transfer transfer(january_with_ties(1, c.countfill, 0, false), Method::kGamma,
                            AbsentValue::kNextAbove);
    EXPECT_EQ(tie_limits(transfer, c.years, c.calibration_years)[0], c.want)
        << c.countfill << " x " << c.years << " / " << c.calibration_years;
  }
}

// Ties that stay wet in `occurrences` Januaries of 31 tie days each.
int ties_kept(const Transfer& transfer, std::optional<std::int32_t> limit, int occurrences) {
  SeriesState state;
  if (limit) {
    state.tie_limit = MonthInts{};
    (*state.tie_limit)[0] = *limit;
  }
  const double tie = transfer.month(1).cut;
  int kept = 0;
  for (int i = 0; i < occurrences * 31; ++i)
    if (transfer.ration_ties(1, 31, tie, state) != 0.0) ++kept;
  return kept;
}

TEST(TieLimits, TheSeriesLimitReplacesTheCalibrationsCountfill) {
  struct Case {
    const char* name;
    std::int32_t tie_case, countfill, per_occurrence;
    bool many;
    std::optional<std::int32_t> limit;
    int occurrences, want;
  };
  const Case cases[] = {
      // Many zeros: 2 per January, 20 in ten Januaries, up to the limit.
      {"many, calibration's limit", 1, 10, 2, true, std::nullopt, 10, 10},
      {"many, scaled limit", 1, 10, 2, true, 3, 10, 3},
      {"many, limit above 2 per January", 1, 10, 2, true, 40, 10, 20},
      // Few equal wet values: at most one per January.
      {"few, calibration's limit", 2, 4, 0, false, std::nullopt, 10, 4},
      {"few, scaled limit", 2, 4, 0, false, 2, 10, 2},
      {"few, limit above one per January", 2, 4, 0, false, 9, 6, 6},
  };
  for (const Case& c : cases) {
    const Transfer transfer(january_with_ties(c.tie_case, c.countfill, c.per_occurrence, c.many),
                            Method::kGamma, AbsentValue::kNextAbove);
    EXPECT_EQ(ties_kept(transfer, c.limit, c.occurrences), c.want) << c.name;
  }
}

TEST(WetDayFit, MomentsOfTheWetDaysOrNothing) {
  struct Case {
    std::vector<double> wet;
    bool fitted;
    double shape, scale;
  };
  const Case cases[] = {
      {{3.0, 1.0, 2.0}, true, 4.0, 0.5},  // mean 2, variance 1
      {{2.0, 6.0, 4.0}, true, 4.0, 1.0},  // mean 4, variance 4
      {{5.0}, false, 0, 0},               // one wet day: no variance
      {{}, false, 0, 0},
      {{1.5, 1.5, 1.5}, false, 0, 0},  // zero variance
  };
  for (const Case& c : cases) {
    const auto fit = wet_day_fit(c.wet);
    ASSERT_EQ(fit.has_value(), c.fitted) << c.wet.size() << " values";
    if (!fit) continue;
    EXPECT_DOUBLE_EQ(fit->shape, c.shape);
    EXPECT_DOUBLE_EQ(fit->scale, c.scale);
  }
}

// P(4, x), the gamma distribution function of shape 4 and scale 1.
double shape4_cdf(double x) { return 1.0 - std::exp(-x) * (1.0 + x + x * x / 2 + x * x * x / 6); }

// A January of exponential fits (shape 1): the model's scale `model_scale`,
// the station's 5, the cut at 0.5 without ties.
std::array<MonthFit, 12> exponential_january(double model_scale) {
  std::array<MonthFit, 12> fits{};
  fits[0].cut = 0.5;
  fits[0].model = {1.0, model_scale};
  fits[0].station = {1.0, 5.0};
  return fits;
}

std::vector<SeriesDay> january(const std::vector<double>& rain) {
  std::vector<SeriesDay> days;
  for (std::size_t i = 0; i < rain.size(); ++i)
    days.push_back({2041, static_cast<std::int32_t>(i + 1), rain[i], 0});
  return days;
}

TEST(Qdm, MapsEachWetDayByTheRatioAtItsOwnQuantile) {
  // Wet days 2, 4 and 6 (0.3 and 0.5 are at or below the cut, dry): the
  // block's own fit is shape 4, scale 1, so tau = P(4, x).
  const std::vector<SeriesDay> days = january({0.0, 2.0, 0.3, 4.0, 0.5, 6.0});
  struct Case {
    const char* name;
    double model_scale, thresh;
    // The corrected value of x at probability tau.
    double (*want)(double x, double tau);
  };
  const Case cases[] = {
      // Station quantile -5 ln(1 - tau) times x / (-10 ln(1 - tau)): x / 2
      // whatever tau is.
      {"model scale 10", 10.0, 0.1, [](double x, double) { return x / 2; }},
      // Model quantiles -0.01 ln(1 - tau) are all below 0.1 mm: delta
      // is capped at 2, and the value is twice the station's quantile.
      {"drizzle model, capped", 0.01, 0.1,
       [](double, double tau) { return 2 * -5.0 * std::log(1.0 - tau); }},
  };
  for (const Case& c : cases) {
    Transfer transfer(exponential_january(c.model_scale), Method::kGamma, AbsentValue::kNextAbove);
    SeriesState state;
    const QdmBlock block = correct_block_qdm(transfer, days, state, c.thresh);
    ASSERT_TRUE(block.own_fit[0].has_value()) << c.name;
    EXPECT_DOUBLE_EQ(block.own_fit[0]->shape, 4.0) << c.name;
    for (std::size_t i = 0; i < days.size(); ++i) {
      const double x = days[i].rain;
      const QdmDay& day = block.days[i];
      if (x <= 0.5) {
        EXPECT_TRUE(day.dry) << c.name << ", day " << i + 1;
        EXPECT_EQ(day.value, 0.0) << c.name << ", day " << i + 1;
        continue;
      }
      const double tau = shape4_cdf(x);
      EXPECT_NEAR(day.tau, tau, 1e-8) << c.name << ", x=" << x;
      EXPECT_NEAR(day.value, c.want(x, tau), 1e-6 * c.want(x, tau)) << c.name << ", x=" << x;
    }
  }
}

TEST(Qdm, AMonthWithoutItsOwnFitIsTheGammaMethod) {
  // One wet day: tau comes from the calibration's model fit, 1 - e^(-x/10),
  // delta is 1 and the value the station's quantile, x / 2; a value whose
  // tau is at or below 0.001 is dry.
  struct Case {
    double x;
    bool dry;
    double want;
  };
  const Case cases[] = {{4.0, false, 2.0}, {30.0, false, 15.0}, {0.6, false, 0.3}};
  for (const Case& c : cases) {
    Transfer transfer(exponential_january(10.0), Method::kGamma, AbsentValue::kNextAbove);
    SeriesState state;
    const QdmBlock block = correct_block_qdm(transfer, january({0.0, c.x}), state, 0.1);
    EXPECT_FALSE(block.own_fit[0].has_value());
    EXPECT_EQ(block.days[1].dry, c.dry) << c.x;
    EXPECT_NEAR(block.days[1].delta, 1.0, 1e-7) << c.x;
    EXPECT_NEAR(block.days[1].value, c.want, 1e-6 * c.want) << c.x;
  }
  // Model scale 1000: tau(0.6) = 1 - e^(-0.0006) is below the floor.
  Transfer transfer(exponential_january(1000.0), Method::kGamma, AbsentValue::kNextAbove);
  SeriesState state;
  const QdmBlock block = correct_block_qdm(transfer, january({0.6}), state, 0.1);
  EXPECT_TRUE(block.days[0].dry);
  EXPECT_EQ(block.days[0].value, 0.0);
}

}  // namespace
}  // namespace raincorr
