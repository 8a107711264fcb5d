// Cross-validation by years and the indices of metrics.csv, through the
// program: which years each fold holds, the first and the last fold against
// a plain run calibrated on the other years (whose years are contiguous, so
// the command line can give them), the in-sample series against a plain
// run, the figures against the files they come from, and the refusals.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "tests/apply/apply_support.h"
#include "tests/support/support.h"

namespace raincorr::testing {
namespace {

int year_of(const std::string& date) { return std::stoi(date.substr(0, 4)); }

void write_example() {
  write_file("stobs.wtd", read_file(RAINCORR_EXAMPLES "/stobs.wtd"));
  write_file("gcmdaily.txt", read_file(RAINCORR_EXAMPLES "/gcmdaily.txt"));
}

ProgramRun example(std::vector<std::string> more) {
  std::vector<std::string> args = {"--station", "stobs.wtd", "--model", "gcmdaily.txt"};
  args.insert(args.end(), more.begin(), more.end());
  return run_apply(args);
}

TEST(ApplyCrossValidation, FoldsOfWholeYearsEachCorrectedFromTheOthers) {
  ScratchDir dir;
  write_example();
  for (const char* method : {"gamma", "empirical", "qdm"}) {
    const std::string m = method;
    const ProgramRun cv =
        example({"--calibration", "1976-2000", "--cross-validate", "3", "--method", m, "-o", "cv"});
    ASSERT_EQ(cv.status, 0) << cv.err;
    // 25 years in 3 folds: 9, 8 and 8 years.
    for (const char* line : {"fold 1 of 3: 1976-1984, 3288 days, calibrated on the other 16 years",
                             "fold 2 of 3: 1985-1992, 2922 days, calibrated on the other 17 years",
                             "fold 3 of 3: 1993-2000, 2922 days, calibrated on the other 17 years"})
      EXPECT_NE(cv.err.find(line), std::string::npos) << m << ": " << cv.err;
    const Csv out = read_csv(read_file("cv/corrected.csv"));
    ASSERT_EQ(out.rows.size(), 9132u) << m;
    for (const CsvRow& row : out.rows) {
      const int year = year_of(row.at("date"));
      ASSERT_EQ(row.at("fold"), year <= 1984 ? "1" : year <= 1992 ? "2" : "3") << row.at("date");
    }

    // The first fold is a plain run calibrated on 1985-2000 and applied to
    // 1976-1984, the last one calibrated on 1976-1992 and applied to
    // 1993-2000: the same days, probabilities and deltas.
    ASSERT_EQ(example({"--calibration", "1985-2000", "--period", "1976-1984", "--method", m, "-o",
                       "first"})
                  .status,
              0);
    ASSERT_EQ(example({"--calibration", "1976-1992", "--period", "1993-2000", "--method", m, "-o",
                       "last"})
                  .status,
              0);
    const Csv first = read_csv(read_file("first/corrected.csv"));
    const Csv last = read_csv(read_file("last/corrected.csv"));
    ASSERT_EQ(first.rows.size() + last.rows.size() + 2922, out.rows.size()) << m;
    for (std::size_t i = 0; i < out.rows.size(); ++i) {
      const bool in_first = i < first.rows.size();
      const bool in_last = i >= out.rows.size() - last.rows.size();
      if (!in_first && !in_last) continue;
      CsvRow plain = in_first ? first.rows[i] : last.rows[i - (out.rows.size() - last.rows.size())];
      CsvRow fold = out.rows[i];
      plain.erase("block");
      fold.erase("fold");
      ASSERT_EQ(fold, plain) << m << ", " << out.rows[i].at("date");
    }

    // In sample: the plain run on the calibration years, byte for byte.
    ASSERT_EQ(example({"--calibration", "1976-2000", "--method", m, "-o", "plain"}).status, 0);
    EXPECT_EQ(read_file("cv/in_sample.csv"), read_file("plain/corrected.csv")) << m;
  }
}

TEST(ApplyCrossValidation, LeaveOneOutHasAFoldPerYear) {
  ScratchDir dir;
  const auto days = generate_days(9, 1991, 4, Style::kNormal);
  write_file("stati.wtd", station_text(days));
  write_file("model.txt", model_text(days));
  const ProgramRun run = run_apply({"--station", "stati.wtd", "--model", "model.txt",
                                    "--calibration", "1991-1994", "--cross-validate", "loo"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("fold 4 of 4: 1994-1994, 365 days, calibrated on the other 3 years"),
            std::string::npos)
      << run.err;
  for (const CsvRow& row : read_csv(read_file("corrected.csv")).rows)
    ASSERT_EQ(std::stoi(row.at("fold")), year_of(row.at("date")) - 1990) << row.at("date");
}

// The figure of `index` for `month` and `series` in metrics.csv.
struct Figure {
  std::string value, diff, rel;
};
std::map<std::string, Figure> figures(const std::string& metrics) {
  std::map<std::string, Figure> out;
  const Csv csv = read_csv(metrics);
  for (const CsvRow& row : csv.rows) {
    auto cell = [&](const char* name) { return row.count(name) ? row.at(name) : std::string(); };
    out[row.at("month") + "," + row.at("index") + "," + row.at("series")] = {
        cell("value"), cell("diff"), cell("rel")};
  }
  return out;
}

TEST(ApplyMetrics, EveryFigureComesFromTheFilesWritten) {
  ScratchDir dir;
  write_example();
  ASSERT_EQ(example({"--calibration", "1976-2000", "--cross-validate", "5", "-o", "cv"}).status, 0);
  const std::string metrics = read_file("cv/metrics.csv");
  EXPECT_EQ(metrics.substr(0, metrics.find('\n')), "month,index,series,value,diff,rel");
  const auto f = figures(metrics);
  // 13 groups, 17 indices, 4 series.
  EXPECT_EQ(f.size(), 13u * 17u * 4u);

  // January's mean and wet-day frequency of each series, summed here in
  // date order from the files: the station's file, the raw model and the
  // corrections as corrected.csv and in_sample.csv hold them.
  const Csv out = read_csv(read_file("cv/corrected.csv"));
  const Csv in = read_csv(read_file("cv/in_sample.csv"));
  std::map<std::string, std::vector<double>> january;
  for (std::size_t i = 0; i < out.rows.size(); ++i) {
    if (out.rows[i].at("date").substr(5, 2) != "01") continue;
    january["raw"].push_back(number(in.rows[i].at("model_mm")));
    january["in_sample"].push_back(number(in.rows[i].at("corrected_mm")));
    january["out_of_sample"].push_back(number(out.rows[i].at("corrected_mm")));
  }
  for (const auto& line : std::vector<std::string>{read_file("stobs.wtd")}) {
    std::size_t at = 0;
    for (std::size_t end; (end = line.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string l = line.substr(at, end - at);
      // Days 1-31 of every year are January.
      if (l.size() >= 31 && std::isdigit(l[0]) && std::stoi(l.substr(4, 3)) <= 31)
        january["station"].push_back(std::stod(l.substr(26, 5)));
    }
  }
  ASSERT_EQ(january["station"].size(), 775u);
  std::map<std::string, double> mean;
  for (const auto& [series, values] : january) {
    double sum = 0.0;
    int wet = 0;
    for (const double v : values) {
      sum += v;
      wet += v > 0.1 ? 1 : 0;
    }
    mean[series] = sum / static_cast<double>(values.size());
    EXPECT_EQ(number(f.at("1,mean," + series).value), mean[series]) << series;
    EXPECT_EQ(number(f.at("1,wet_freq," + series).value),
              static_cast<double>(wet) / static_cast<double>(values.size()))
        << series;
  }
  for (const char* series : {"raw", "in_sample", "out_of_sample"}) {
    const double diff = mean[series] - mean["station"];
    EXPECT_EQ(number(f.at(std::string("1,mean,") + series).diff), diff) << series;
    EXPECT_EQ(number(f.at(std::string("1,mean,") + series).rel), diff / mean["station"]) << series;
  }
  // The station against itself: no distance, and no relative difference
  // from a figure of 0.
  EXPECT_EQ(f.at("year,ks_wet,station").value, "0");
  EXPECT_EQ(f.at("year,ks_wet,station").rel, "");
}

TEST(ApplyMetrics, APlainRunScoresTheCalibrationAndTheApplication) {
  ScratchDir dir;
  write_example();
  // A spring window: the months outside it have no rows.
  ASSERT_EQ(example({"--calibration", "1976-1990", "--period", "1991-2000", "--window", "60-151",
                     "-o", "out"})
                .status,
            0);
  const auto f = figures(read_file("out/metrics.csv"));
  EXPECT_EQ(f.size(), 4u * 17u * 5u);  // March, April, May and the year; five series
  for (const char* series :
       {"station", "raw", "corrected", "raw_application", "corrected_application"})
    EXPECT_TRUE(f.count(std::string("4,sdii,") + series)) << series;
  EXPECT_FALSE(f.count("1,mean,station"));
  // The application's raw figures come from corrected.csv.
  const Csv app = read_csv(read_file("out/corrected.csv"));
  double sum = 0.0;
  for (const CsvRow& row : app.rows) sum += number(row.at("model_mm"));
  EXPECT_EQ(number(f.at("year,mean,raw_application").value),
            sum / static_cast<double>(app.rows.size()));
  // The in-sample correction of the calibration years is written beside it.
  EXPECT_EQ(read_csv(read_file("out/in_sample.csv")).rows.size(), 1380u);
}

TEST(ApplyCrossValidation, Refusals) {
  ScratchDir dir;
  write_example();
  // A station whose Januaries are wet only in 1976-1984: the calibration on
  // the other years has no January wet day.
  std::string station = read_file("stobs.wtd");
  for (std::size_t at = 0; (at = station.find('\n', at)) != std::string::npos;) {
    ++at;
    if (station.size() - at < 31 || !std::isdigit(station[at])) continue;
    const int year = std::stoi(station.substr(at, 4));
    const int doy = std::stoi(station.substr(at + 4, 3));
    if (doy <= 31 && year > 1984) station.replace(at + 26, 5, "  0.0");
  }
  write_file("dryjan.wtd", station);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {"a fold that cannot be calibrated",
       {"--station", "dryjan.wtd", "--model", "gcmdaily.txt", "--calibration", "1976-2000",
        "--cross-validate", "3"},
       "raincorr-apply: fold 1 (1976-1984 left out, calibrated on 16 years), month 1 (January) "
       "cannot be fitted: the station has no wet day to fit; station 496 days, 496 at or below "
       "0.1 mm, 0 above; model cut at row 496, 0 days above it\n"},
      {"one fold",
       {"--station", "stobs.wtd", "--model", "gcmdaily.txt", "--calibration", "1976-2000",
        "--cross-validate", "1"},
       "raincorr-apply: --cross-validate \"1\" is neither a number of folds, 2 or more, nor loo\n"},
      {"more folds than years",
       {"--station", "stobs.wtd", "--model", "gcmdaily.txt", "--calibration", "1976-2000",
        "--cross-validate", "26"},
       "raincorr-apply: --cross-validate: 26 folds of whole years cannot be made of the 25 years "
       "1976..2000\n"},
      {"an application period",
       {"--station", "stobs.wtd", "--model", "gcmdaily.txt", "--calibration", "1976-2000",
        "--cross-validate", "5", "--period", "1990-2000"},
       "raincorr-apply: --period cannot be given with --cross-validate, which corrects the "
       "calibration years\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_apply(c.args);
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(list_files("."), (std::set<std::string>{"dryjan.wtd", "gcmdaily.txt", "stobs.wtd"}))
        << c.name;
  }
}

}  // namespace
}  // namespace raincorr::testing
