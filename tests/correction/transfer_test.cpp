// The lookups of the empirical method in a calibrated month, and what the
// transfer does with a value the month does not hold.
#include "correction/transfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace raincorr {
namespace {

// A month cut at row 3 whose zeros after the cut were refilled: rows 3..8
// hold 0 (the cut), 0.1f twice (refill), 0.1, 2.5 and 7.0. The refilled
// rows stand before the smaller 0.1, so the month is not sorted there.
const double kRefilled = static_cast<double>(0.1f);
const std::vector<double> kFromCut = {0.0, kRefilled, kRefilled, 0.1, 2.5, 7.0};

TEST(MonthRows, FindsTheFirstRowHoldingAValueOrAbove) {
  const MonthRows rows(3, kFromCut);
  EXPECT_EQ(rows.last_row(), 8);
  struct Case {
    double x;
    std::optional<std::int32_t> exact, above;
  };
  const Case cases[] = {
      {0.0, 3, 4},        // the cut itself; above it the first refilled row
      {-0.0, 3, 4},       // a negative zero is the same value
      {kRefilled, 4, 7},  // first of the two refilled rows; above: 2.5 at row 7
      {0.1, 6, 4},        // 0.1 < 0.1f: the refilled rows, earlier, are above it
      {0.05, std::nullopt, 4},
      {2.5, 7, 8},
      {3.0, std::nullopt, 8},
      {7.0, 8, std::nullopt},  // the largest has nothing above it
      {9.9, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows.find(c.x), c.exact) << "x=" << c.x;
    EXPECT_EQ(rows.first_above(c.x), c.above) << "x=" << c.x;
  }
}

// A January fit for the empirical method on the month above, with station
// shape 1 and scale 1 (quantile -ln(1 - p)) and no tie at the cut.
std::array<MonthFit, 12> january_fit() {
  std::array<MonthFit, 12> fits{};
  fits[0].cut = 0.0;
  fits[0].posit = 3;
  fits[0].from_cut = kFromCut;
  fits[0].station = {1.0, 1.0};
  return fits;
}

TEST(Transfer, AbsentValuesKeepThePreviousDayOrTakeTheNextRowAbove) {
  // Five wet rows after the cut: rank r gives p = r / 5.
  struct Case {
    AbsentValue rule;
    double x;
    double p;
    std::int32_t row, rank;
    bool dry;
  };
  const Case cases[] = {
      // raincorr's own rule: an absent value keeps the (reset) probability
      // of the day before and is dry; the row is where a scan stops.
      {AbsentValue::kKeepPrevious, 3.0, 0.0, 9, 0, true},
      // Other years: the first calibrated row above 3.0 is row 8, rank 5,
      // p = 1 which becomes 0.999.
      {AbsentValue::kNextAbove, 3.0, static_cast<double>(0.999f), 8, 5, false},
      {AbsentValue::kNextAbove, 1.0, 0.8, 7, 4, false},
      // Above the largest: the largest's row.
      {AbsentValue::kNextAbove, 50.0, static_cast<double>(0.999f), 8, 5, false},
      // Present values are found under either rule: 2.5 at row 7, rank 4.
      {AbsentValue::kKeepPrevious, 2.5, 0.8, 7, 4, false},
  };
  for (const Case& c : cases) {
    Transfer transfer(january_fit(), Method::kEmpirical, c.rule);
    SeriesState state;
    const DayOutcome day = transfer.correct_day(1, 31, c.x, state);
    EXPECT_EQ(day.dry, c.dry) << "x=" << c.x;
    EXPECT_DOUBLE_EQ(day.p, c.p) << "x=" << c.x;
    EXPECT_EQ(day.row, c.row) << "x=" << c.x;
    EXPECT_EQ(day.rank, c.rank) << "x=" << c.x;
    if (!c.dry) {
      EXPECT_NEAR(day.value, -std::log(1.0 - c.p), 1e-6) << "x=" << c.x;
    }
  }
}

}  // namespace
}  // namespace raincorr
