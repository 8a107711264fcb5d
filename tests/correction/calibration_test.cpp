// The correction made in memory is the one raincorr writes: the same
// station and model files, read into series, calibrated and corrected by
// the engine, give raincorr's corrected series and detail records day for
// day. raincorr itself runs here as the reference, on the shipped example
// and on generated pairs built to reach the tie rules.
#include "correction/calibration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles/calendar.h"
#include "datafiles/gcm_prepare.h"
#include "datafiles/weather_extract.h"
#include "tests/support/support.h"
#include "textio/fields.h"
#include "textio/linefile.h"

namespace raincorr {
namespace {

using testing::read_file;
using testing::run_tool;
using testing::ScratchDir;
using testing::write_file;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// How the generated model rains: each style reaches other tie rules.
enum class Style {
  kDrizzle,  // most days 0.1 to 0.3 mm: ties of equal wet values at the cut
  kZeros,    // nine days in ten dry: long runs of zeros after the cut
  kCoarse,   // whole millimetres only: ties everywhere
  kNormal,   // a third of the days wet, gamma amounts
};

// A station file (WTD) and a cleaned GCM file of `years` whole years from
// `first`, seeded; rainfall with one decimal as both files carry it.
void write_pair(unsigned seed, int first, int years, Style style) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::gamma_distribution<double> station_amount(0.8, 8.0);
  std::gamma_distribution<double> model_amount(1.3, 5.0);
  std::string obs = "@  DATE  SRAD  TMAX  TMIN  RAIN\n";
  std::string gcm = "generated model\nmm/day\n";
  char line[96];
  for (int year = first; year < first + years; ++year) {
    const int leap = LEAPYEAR(year);
    for (int doy = 1, m = 1, day = 1; doy <= 365 + leap; ++doy, ++day) {
      if (day > month_length(m, leap)) {
        ++m;
        day = 1;
      }
      const double o = u(rng) < 0.35 ? station_amount(rng) : 0.0;
      double g = 0.0;
      switch (style) {
        case Style::kDrizzle:
          g = u(rng) < 0.8 ? 0.1 * (1 + static_cast<int>(u(rng) * 3)) : model_amount(rng);
          break;
        case Style::kZeros:
          g = u(rng) < 0.9 ? 0.0 : model_amount(rng);
          break;
        case Style::kCoarse:
          g = static_cast<int>(u(rng) * 4);
          break;
        case Style::kNormal:
          g = u(rng) < 0.35 ? model_amount(rng) : 0.0;
          break;
      }
      std::snprintf(line, sizeof line, "%04d%03d  20.0  25.0  14.0%6.1f\n", year, doy, o);
      obs += line;
      std::snprintf(line, sizeof line, "%2d %s%5d%15.4f\n", day, kMonths[m - 1], year, g);
      gcm += line;
    }
  }
  write_file("stati.wtd", obs);
  write_file("model.txt", gcm);
}

struct Case {
  const char* name;
  int year1, year2, doy1, doy2;
  const char* thresh;
  int method;
};

// Reads both series, calibrates and corrects in memory, and compares every
// day with what raincorr wrote in the same folder.
void expect_same_as_run(const Case& c, const std::string& station_file,
                        const std::string& model_file) {
  const std::vector<std::string> args = {station_file,
                                         model_file,
                                         std::to_string(c.year1),
                                         std::to_string(c.year2),
                                         std::to_string(c.doy1),
                                         std::to_string(c.doy2),
                                         c.thresh,
                                         std::to_string(c.method),
                                         "0"};
  const auto run = run_tool(args, ".");
  ASSERT_EQ(run.status, 0) << c.name << ": " << run.out << run.err;

  const std::string y1 = std::to_string(c.year1);
  const std::string y2 = std::to_string(c.year2);
  LineFile station_text = LineFile::open_or_stop(station_file);
  const auto station = select_window(station_text, c.doy1, c.doy2, y1, y2).days;
  LineFile model_text(model_file, prepared_gcm_text(model_file));
  const auto model = select_window(model_text, c.doy1, c.doy2, y1, y2).days;

  const double thresh = std::stod(c.thresh);
  const Calibration cal = calibrate(station, model, thresh, c.method, c.year2 - c.year1);
  Transfer transfer(cal.fits, method_of(c.method), AbsentValue::kKeepPrevious);
  const std::vector<DayOutcome> days = correct_series(transfer, model);

  const std::string stem = name_stem(model_file);
  std::istringstream series(read_file(stem + "_cd.pcp"));
  std::istringstream detail(read_file(stem + "_c.pcp"));
  std::string written;
  std::size_t i = 0;
  for (; std::getline(series, written); ++i) {
    ASSERT_LT(i, days.size()) << c.name << ": raincorr wrote more days";
    ASSERT_EQ(fixed_field(days[i].value, 6, 2), written) << c.name << ", day " << i + 1;
    if (c.method == 2) continue;
    std::string record;
    ASSERT_TRUE(std::getline(detail, record)) << c.name;
    // Probability, row and rank: columns 16-31 of the detail record.
    const std::string mine =
        fixed_field(days[i].p, 8, 4) + int_field(days[i].row, 4) + int_field(days[i].rank, 4);
    ASSERT_EQ(mine, record.substr(15, 16)) << c.name << ", day " << i + 1;
  }
  EXPECT_EQ(i, days.size()) << c.name;
  EXPECT_GT(i, 0u) << c.name;
}

TEST(Calibration, ShippedExampleInMemoryIsTheRun) {
  const Case cases[] = {
      {"whole years, gamma", 1976, 2001, 1, 365, "0.1", 0},
      {"whole years, empirical", 1976, 2001, 1, 365, "0.1", 1},
      {"whole years, scaling", 1976, 2001, 1, 365, "0.1", 2},
      {"across the year end, gamma", 1976, 1990, 305, 59, "0.1", 0},
      {"across the year end, empirical", 1980, 1990, 305, 59, "1", 1},
      {"spring, scaling", 1977, 1985, 60, 151, "0.5", 2},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file("stobs.wtd", read_file(RAINCORR_EXAMPLES "/stobs.wtd"));
    write_file("gcmdaily.txt", read_file(RAINCORR_EXAMPLES "/gcmdaily.txt"));
    expect_same_as_run(c, "stobs.wtd", "gcmdaily.txt");
  }
}

TEST(Calibration, GeneratedPairsInMemoryAreTheRun) {
  struct Pair {
    unsigned seed;
    int years;
    Style style;
    Case run;
  };
  const Pair pairs[] = {
      // Ties of equal wet values at the cut, few and many per year.
      {1, 3, Style::kDrizzle, {"drizzle, gamma", 2000, 2003, 1, 365, "0.1", 0}},
      {2, 12, Style::kDrizzle, {"drizzle, empirical", 1990, 2002, 1, 365, "0.1", 1}},
      // Runs of zeros after the cut, refilled; many and few per year.
      {3, 30, Style::kZeros, {"zeros, 30 years, empirical", 1971, 2001, 1, 365, "0.1", 1}},
      {4, 4, Style::kZeros, {"zeros, gamma", 1996, 2000, 1, 365, "0", 0}},
      {5, 6, Style::kCoarse, {"coarse, across the year end", 1995, 2001, 335, 59, "1", 0}},
      {6, 6, Style::kCoarse, {"coarse, empirical", 1995, 2001, 1, 365, "2", 1}},
      {7, 5, Style::kNormal, {"normal, spring", 1999, 2004, 32, 120, "0.1", 1}},
      {8, 5, Style::kNormal, {"normal, scaling", 1999, 2004, 1, 365, "0.1", 2}},
      // As many wet days as the station: a few zeros past the cut, fewer
      // than the years, in about half the months.
      {9, 30, Style::kNormal, {"normal, 30 years, gamma", 1961, 1991, 1, 365, "0.1", 0}},
      {10, 30, Style::kNormal, {"normal, 30 years, empirical", 1961, 1991, 1, 365, "0.1", 1}},
  };
  for (const Pair& p : pairs) {
    ScratchDir dir;
    write_pair(p.seed, p.run.year1, p.years, p.style);
    expect_same_as_run(p.run, "stati.wtd", "model.txt");
  }
}

}  // namespace
}  // namespace raincorr
