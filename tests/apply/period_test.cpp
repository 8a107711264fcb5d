// Another period than the calibration's: blocks, quantile delta mapping,
// scaling where raincorr leaves a month out, and a saved calibration
// applied again. The application files are the calibration's own values
// dated a whole number of leap cycles later, so that what the rules must
// give follows from the calibration's run.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/apply/apply_support.h"
#include "tests/support/support.h"
#include "textio/fields.h"

namespace raincorr::testing {
namespace {

using nlohmann::json;

int month_of(const std::string& date) { return std::stoi(date.substr(5, 2)); }
int year_of(const std::string& date) { return std::stoi(date.substr(0, 4)); }

Csv corrected(const std::string& dir) { return read_csv(read_file(dir + "/corrected.csv")); }

json fit_of(const std::string& dir) { return json::parse(read_file(dir + "/fit.json")); }

void write_pair(const std::vector<GeneratedDay>& days) {
  write_file("stati.wtd", station_text(days));
  write_file("model.txt", model_text(days));
}

ProgramRun apply(std::vector<std::string> args) {
  std::vector<std::string> all = {"--station", "stati.wtd", "--model", "model.txt"};
  all.insert(all.end(), args.begin(), args.end());
  return run_apply(all);
}

TEST(ApplyPeriod, EachBlockOfTheCalibrationsLengthIsTheCalibrationsRun) {
  ScratchDir dir;
  // 28 years hold whole leap cycles without a century year, so 1961-1988
  // dated 400 and 428 years later keeps every date and leap year.
  const auto days = generate_days(11, 1961, 28, Style::kZeros);
  write_pair(days);
  auto scenario = shifted(days, 400);
  const auto second = shifted(days, 428);
  scenario.insert(scenario.end(), second.begin(), second.end());
  write_file("scen.txt", model_text(scenario));

  for (const char* method : {"gamma", "empirical"}) {
    const std::string label = method;
    ASSERT_EQ(apply({"--calibration", "1961-1988", "--method", method, "-o", "cal"}).status, 0);
    const ProgramRun run = apply({"--calibration", "1961-1988", "--method", method, "--apply",
                                  "scen.txt", "--period", "2361-2416", "-o", "scen"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("block 1 of 2: 2361-2388, 28 years, 10227 days"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("block 2 of 2: 2389-2416, 28 years, 10227 days"), std::string::npos)
        << run.err;
    const Csv cal = corrected("cal");
    const Csv scen = corrected("scen");
    ASSERT_EQ(scen.rows.size(), 2 * cal.rows.size()) << label;
    for (std::size_t i = 0; i < scen.rows.size(); ++i) {
      const CsvRow& c = cal.rows[i % cal.rows.size()];
      const CsvRow& s = scen.rows[i];
      ASSERT_EQ(s.at("corrected_mm"), c.at("corrected_mm")) << label << ", " << s.at("date");
      ASSERT_EQ(s.at("block"), i < cal.rows.size() ? "2361-2388" : "2389-2416") << label;
    }
  }

  // Shorter blocks: ten years, the last one six.
  const ProgramRun run = apply({"--calibration", "1961-1988", "--apply", "scen.txt", "--period",
                                "2361-2416", "--block-years", "10", "-o", "tens"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("block 1 of 6: 2361-2370, 10 years, 3652 days, tie limits scaled by "
                         "10/28"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("block 6 of 6: 2411-2416, 6 years, 2192 days, tie limits scaled by 6/28"),
            std::string::npos)
      << run.err;
  for (const CsvRow& row : corrected("tens").rows) {
    const int first = 2361 + (year_of(row.at("date")) - 2361) / 10 * 10;
    ASSERT_EQ(row.at("block"),
              std::to_string(first) + "-" + std::to_string(std::min(first + 9, 2416)))
        << row.at("date");
  }
}

// Mean of the corrected wet days of each month.
std::map<int, double> wet_means(const Csv& csv) {
  std::map<int, std::pair<double, int>> sums;
  for (const CsvRow& row : csv.rows) {
    const double v = number(row.at("corrected_mm"));
    if (v <= 0.0) continue;
    auto& s = sums[month_of(row.at("date"))];
    s.first += v;
    ++s.second;
  }
  std::map<int, double> means;
  for (const auto& [m, s] : sums) means[m] = s.first / s.second;
  return means;
}

TEST(ApplyQdm, KeepsTheGammaMethodWithoutChangeAndCarriesARelativeChange) {
  ScratchDir dir;
  const auto days = generate_days(9, 1961, 30, Style::kNormal);
  write_pair(days);
  ASSERT_EQ(apply({"--calibration", "1961-1990", "-o", "gamma"}).status, 0);
  const json fit = fit_of("gamma");

  // The same values 400 years later, and with every value above its
  // month's cut 1.2 times larger (as the model's text holds it: one
  // decimal once prepared).
  write_file("same.txt", model_text(shifted(days, 400)));
  std::vector<GeneratedDay> wetter = shifted(days, 400);
  const Csv calibration = corrected("gamma");
  ASSERT_EQ(calibration.rows.size(), wetter.size());
  for (std::size_t i = 0; i < wetter.size(); ++i) {
    GeneratedDay& d = wetter[i];
    const double prepared = number(calibration.rows[i].at("model_mm"));
    const double cut = fit["months"][d.month - 1]["model"]["cut_mm"].get<double>();
    if (prepared > cut) d.model = prepared * 1.2;
  }
  write_file("wetter.txt", model_text(wetter));

  for (const auto& [file, out] :
       {std::pair{"same.txt", "same"}, std::pair{"wetter.txt", "wetter"}}) {
    const ProgramRun run = apply({"--calibration", "1961-1990", "--method", "qdm", "--apply", file,
                                  "--period", "2361-2390", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  ASSERT_EQ(apply({"--calibration", "1961-1990", "--method", "qdm", "-o", "qdm"}).status, 0);

  // Without a change, qdm is the gamma method within 0.01 mm on every day
  // of the months without ties at the cut.
  const Csv gamma = corrected("gamma");
  const Csv same = corrected("same");
  ASSERT_EQ(same.rows.size(), gamma.rows.size());
  int months_without_ties = 0;
  for (int m = 1; m <= 12; ++m)
    if (fit["months"][m - 1]["ties"]["countfill"].get<int>() == 0) ++months_without_ties;
  ASSERT_GE(months_without_ties, 3) << "the fixture needs months without ties at the cut";
  int compared = 0;
  for (std::size_t i = 0; i < same.rows.size(); ++i) {
    const int m = month_of(same.rows[i].at("date"));
    if (fit["months"][m - 1]["ties"]["countfill"].get<int>() != 0) continue;
    ++compared;
    ASSERT_NEAR(number(same.rows[i].at("corrected_mm")), number(gamma.rows[i].at("corrected_mm")),
                0.01)
        << same.rows[i].at("date");
  }
  EXPECT_GT(compared, 2000);

  // 1.2 times the model's wet values: 1.2 times the corrected wet days'
  // monthly means of the calibration.
  const auto base = wet_means(corrected("qdm"));
  const auto scaled = wet_means(corrected("wetter"));
  ASSERT_EQ(base.size(), 12u);
  for (const auto& [m, mean] : base) EXPECT_NEAR(scaled.at(m) / mean, 1.2, 0.012) << "month " << m;
}

TEST(ApplyScaling, CorrectsTheMonthsRaincorrLeavesOut) {
  ScratchDir dir;
  // The drizzling model has a dry day in few months: in the others
  // raincorr computes no model mean under method 2 and leaves the month as
  // it is.
  const auto days = generate_days(2, 1990, 6, Style::kDrizzle);
  write_pair(days);
  ASSERT_EQ(
      run_raincorr({"stati.wtd", "model.txt", "1990", "1996", "1", "365", "0.1", "2", "0"}).status,
      0);
  const ProgramRun run = apply({"--calibration", "1990-1995", "--method", "scaling", "-o", "out"});
  ASSERT_EQ(run.status, 0) << run.err;

  // The ratio of the means of the rule, summed here in date order: every
  // station day above 0.1 mm and every model day above 0, each over all
  // the month's days.
  const Csv csv = corrected("out");
  std::map<int, double> station_sum, model_sum;
  std::map<int, int> count, model_dry;
  ASSERT_EQ(csv.rows.size(), days.size());
  for (std::size_t i = 0; i < days.size(); ++i) {
    const GeneratedDay& d = days[i];
    const double x = number(csv.rows[i].at("model_mm"));
    if (d.station > 0.1) station_sum[d.month] += d.station;
    model_sum[d.month] += x;
    model_dry[d.month] += x <= 0.0 ? 1 : 0;
    ++count[d.month];
  }
  const auto raincorr_days = read_file("model_cd.pcp");
  int left_out = 0;
  for (std::size_t i = 0; i < csv.rows.size(); ++i) {
    const CsvRow& row = csv.rows[i];
    const int m = month_of(row.at("date"));
    const double x = number(row.at("model_mm"));
    const double ratio = (station_sum[m] / count[m]) / (model_sum[m] / count[m]);
    const double mine = number(row.at("corrected_mm"));
    ASSERT_NEAR(mine, x * ratio, 1e-12 * x * ratio) << row.at("date");
    // raincorr writes the model's own value where the model has no dry
    // day, and the same value as raincorr-apply elsewhere.
    const std::string want = fixed_field(model_dry[m] == 0 ? x : mine, 6, 2) + "\n";
    ASSERT_EQ(raincorr_days.substr(7 * i, 7), want) << row.at("date");
    if (model_dry[m] == 0 && std::abs(ratio - 1.0) > 0.1) ++left_out;
  }
  EXPECT_GT(left_out, 100) << "the fixture needs months without a model dry day";
}

TEST(ApplyFit, ASavedCalibrationCorrectsAsTheRunThatWroteIt) {
  ScratchDir dir;
  const auto days = generate_days(3, 1971, 12, Style::kZeros);
  write_pair(days);
  write_file("scen.txt", model_text(shifted(days, 400, [](double x) { return x * 1.1; })));
  const std::vector<std::string> scenario = {"--apply", "scen.txt", "--period", "2371-2382"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), scenario.begin(), scenario.end());
    return args;
  };
  for (const char* out : {"qdm1", "qdm2"}) {
    ASSERT_EQ(apply(with({"--calibration", "1971-1982", "--method", "qdm", "-o", out})).status, 0);
  }
  ASSERT_EQ(
      apply(with({"--calibration", "1971-1982", "--method", "empirical", "-o", "emp"})).status, 0);
  ASSERT_EQ(apply(with({"--calibration", "1971-1982", "--method", "scaling", "-o", "scal"})).status,
            0);
  struct Case {
    const char* fit;
    const char* method;  // nullptr: the fit's
    const char* same_as;
  };
  const Case cases[] = {
      {"qdm1/fit.json", nullptr, "qdm1"},
      {"qdm1/fit.json", "empirical", "emp"},  // gamma, empirical and qdm share a calibration
      {"emp/fit.json", "qdm", "qdm1"},
      {"scal/fit.json", nullptr, "scal"},
  };
  // The same inputs give the same bytes.
  EXPECT_EQ(read_file("qdm1/corrected.csv"), read_file("qdm2/corrected.csv"));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--fit", c.fit, "-o", "again"};
    if (c.method) args.insert(args.end(), {"--method", c.method});
    const ProgramRun run = run_apply(with(args));
    ASSERT_EQ(run.status, 0) << c.fit << ": " << run.err;
    EXPECT_EQ(read_file("again/corrected.csv"),
              read_file(std::string(c.same_as) + "/corrected.csv"))
        << c.fit;
    // The calibration read back is written again bit for bit.
    EXPECT_EQ(fit_of("again")["months"], fit_of(std::string(c.same_as))["months"]) << c.fit;
    EXPECT_EQ(fit_of("again")["calibration"], fit_of(std::string(c.same_as))["calibration"])
        << c.fit;
  }
  const ProgramRun refused = run_apply(with({"--fit", "scal/fit.json", "--method", "gamma"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "raincorr-apply: the fit \"scal/fit.json\" is a calibration for scaling; method gamma "
            "needs its own (calibrate with --method gamma)\n");
}

}  // namespace
}  // namespace raincorr::testing
