// The invariant that pins raincorr-apply to raincorr: calibrated and
// applied on the same years, methods gamma, empirical and scaling give,
// day for day, the values raincorr writes to <gcm>_cd.pcp with methods 0,
// 1 and 2 and year2 = the last year + 1, rounded to two decimals. raincorr
// runs here as the reference, in the same scratch folder, on the shipped
// example and on generated pairs built to reach the tie rules.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/apply/apply_support.h"
#include "tests/support/support.h"
#include "textio/fields.h"

namespace raincorr::testing {
namespace {

struct Span {
  int first, last;  // years, both included
  int doy1, doy2;
  const char* thresh;
};

constexpr const char* kMethods[] = {"gamma", "empirical", "scaling"};

// ISO date of a raincorr date code yyyyddd.
std::string iso_of_code(const std::string& code) {
  const int year = std::stoi(code.substr(0, 4));
  int doy = std::stoi(code.substr(4, 3));
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int m = 0;
  while (doy > kDays[m] + (m == 1 && leap ? 1 : 0)) doy -= kDays[m] + (m == 1 && leap ? 1 : 0), ++m;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, m + 1, doy);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The tie rules the gamma run's calibration reached: (case, many).
using TieRules = std::set<std::pair<int, bool>>;

// Runs raincorr and raincorr-apply with method `method` (0, 1, 2) on the
// station and model files in the working folder, and compares every day.
void expect_same_as_raincorr(const std::string& name, const std::string& station,
                             const std::string& model, const Span& r, int method,
                             TieRules& reached) {
  const std::string label = name + ", " + kMethods[method];
  const ProgramRun ref = run_raincorr(
      {station, model, std::to_string(r.first), std::to_string(r.last + 1), std::to_string(r.doy1),
       std::to_string(r.doy2), r.thresh, std::to_string(method), "0"});
  ASSERT_EQ(ref.status, 0) << label << ": " << ref.err;
  const std::string out = std::string("out-") + kMethods[method];
  const ProgramRun run =
      run_apply({"--station", station, "--model", model, "--calibration",
                 std::to_string(r.first) + "-" + std::to_string(r.last), "--window",
                 std::to_string(r.doy1) + "-" + std::to_string(r.doy2), "--threshold", r.thresh,
                 "--method", kMethods[method], "-o", out});
  ASSERT_EQ(run.status, 0) << label << ": " << run.err;

  const Csv csv = read_csv(read_file(out + "/corrected.csv"));
  const std::string stem = name_stem(model);
  const auto corrected = lines_of(read_file(stem + "_cd.pcp"));
  const auto series = lines_of(read_file(stem + ".pcp"));
  ASSERT_EQ(csv.rows.size(), corrected.size()) << label;
  ASSERT_EQ(series.size(), corrected.size()) << label;
  ASSERT_FALSE(corrected.empty()) << label;
  for (std::size_t i = 0; i < corrected.size(); ++i) {
    const CsvRow& row = csv.rows[i];
    // The series record: a blank, the date code in 8 columns, F5.1.
    ASSERT_EQ(row.at("date"), iso_of_code(series[i].substr(1, 7))) << label << ", day " << i + 1;
    ASSERT_EQ(fixed_field(number(row.at("model_mm")), 5, 1), series[i].substr(9, 5))
        << label << ", " << row.at("date");
    ASSERT_EQ(fixed_field(number(row.at("corrected_mm")), 6, 2), corrected[i])
        << label << ", " << row.at("date") << " (" << row.at("model_mm") << " mm)";
  }
  if (method != 0) return;
  const auto fit = nlohmann::json::parse(read_file(out + "/fit.json"));
  for (const auto& month : fit.at("months"))
    if (month.at("days").get<int>() > 0) {
      const auto& ties = month.at("ties");
      reached.insert({ties.at("case").get<int>(), ties.at("many").get<bool>()});
    }
}

TEST(ApplyInvariant, ItsOwnYearsAreRaincorrsRun) {
  struct Case {
    const char* name;
    bool example;  // the shipped pair, else a generated one
    unsigned seed;
    Style style;
    Span run;
    int methods;  // how many of gamma, empirical, scaling
  };
  const Case cases[] = {
      {"example, whole years", true, 0, Style::kNormal, {1976, 2000, 1, 365, "0.1"}, 3},
      {"example, across the year end", true, 0, Style::kNormal, {1976, 1989, 305, 59, "0.1"}, 3},
      {"example, spring, threshold 0.5", true, 0, Style::kNormal, {1977, 1984, 60, 151, "0.5"}, 3},
      // Ties of equal wet values at the cut, many and few per year; the
      // model never has a dry day, which raincorr's scaling cannot take.
      {"drizzle, 3 years", false, 1, Style::kDrizzle, {2000, 2002, 1, 365, "0.1"}, 2},
      {"drizzle, 12 years", false, 2, Style::kDrizzle, {1990, 2001, 1, 365, "0.1"}, 2},
      // A model drier than the station: the cut falls in its zeros, which
      // are refilled; many and few per year.
      {"zeros, 30 years", false, 3, Style::kZeros, {1971, 2000, 1, 365, "0.1"}, 3},
      {"zeros, threshold 0", false, 4, Style::kZeros, {1996, 1999, 1, 365, "0"}, 3},
      {"coarse, across the year end", false, 5, Style::kCoarse, {1995, 2000, 335, 59, "0.5"}, 3},
      // About as many wet days as the station: a few zeros past the cut.
      {"normal, 30 years", false, 9, Style::kNormal, {1961, 1990, 1, 365, "0.1"}, 3},
      {"normal, spring", false, 7, Style::kNormal, {1999, 2003, 32, 120, "0.1"}, 3},
  };
  TieRules reached;
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string station = "stati.wtd";
    std::string model = "model.txt";
    if (c.example) {
      station = "stobs.wtd";
      model = "gcmdaily.txt";
      write_file(station, read_file(RAINCORR_EXAMPLES "/stobs.wtd"));
      write_file(model, read_file(RAINCORR_EXAMPLES "/gcmdaily.txt"));
    } else {
      const auto days = generate_days(c.seed, c.run.first, c.run.last - c.run.first + 1, c.style);
      write_file(station, station_text(days));
      write_file(model, model_text(days));
    }
    for (int method = 0; method < c.methods; ++method)
      expect_same_as_raincorr(c.name, station, model, c.run, method, reached);
  }
  // The table reaches both tie cases under both rationing rules.
  for (const auto& rule : TieRules{{1, true}, {1, false}, {2, true}, {2, false}}) {
    EXPECT_TRUE(reached.count(rule)) << "no month of tie case " << rule.first << " under the "
                                     << (rule.second ? "many" : "few") << "-ties rule";
  }
}

}  // namespace
}  // namespace raincorr::testing
