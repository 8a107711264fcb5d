// Bad input gets a clear error and loses nothing: every refusal of
// raincorr-apply, with its status and message, leaves the output folder as
// it was (an earlier corrected.csv untouched, no temporary file).
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/apply/apply_support.h"
#include "tests/support/support.h"

namespace raincorr::testing {
namespace {

using nlohmann::json;

// Entry names directly in dir; expect_refused compares them to prove that no temporary file or
// other output was left.
std::set<std::string> all_names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// One refused invocation: the arguments before -o, the expected exit status and the expected
// standard error.
struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* err;  // the whole of standard error, or a part of it with `part`
  // When true, err need only occur somewhere in standard error, for messages that end in details
  // the test does not pin down.
  bool part = false;
};

// Seeds out with an earlier corrected.csv and runs with -o out appended. It checks the status, the
// message and an empty standard output, then checks that out still holds just that file with its
// bytes unchanged. It relies on write_example having made out.
void expect_refused(const Case& c) {
  write_file("out/corrected.csv", "an earlier run\n");
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-o", "out"});
  const ProgramRun run = run_apply(args);
  EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
  if (c.part) {
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
  } else {
    EXPECT_EQ(run.err, c.err) << c.name;
  }
  EXPECT_EQ(run.out, "") << c.name;
  EXPECT_EQ(all_names("out"), std::set<std::string>{"corrected.csv"}) << c.name;
  EXPECT_EQ(read_file("out/corrected.csv"), "an earlier run\n") << c.name;
}

// Station and model of the shipped example, which hold the years 1976 to 2000 by the messages
// below; callers add the calibration and any other options.
const std::vector<std::string> kExample = {"--station", "stobs.wtd", "--model", "gcmdaily.txt"};

std::vector<std::string> example(std::vector<std::string> more) {
  std::vector<std::string> args = kExample;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Copies the example inputs into the scratch folder and makes the out folder that expect_refused
// writes into.
void write_example() {
  write_file("stobs.wtd", read_file(RAINCORR_EXAMPLES "/stobs.wtd"));
  write_file("gcmdaily.txt", read_file(RAINCORR_EXAMPLES "/gcmdaily.txt"));
  std::filesystem::create_directory("out");
}

// Status 1 marks refusals of the command line, and of a calibration whose months cannot be fitted.
TEST(ApplyRefusal, CommandLineAndCalibration) {
  ScratchDir dir;
  write_example();
  // A station whose Januaries are all wet: no dry day, so no cut.
  auto days = generate_days(4, 1991, 5, Style::kNormal);
  // Every January station day is 5.0 mm, above the default 0.1 mm threshold; five Januaries of 31
  // days give the 155 days of the expected message, all of them above.
  for (GeneratedDay& d : days)
    if (d.month == 1) d.station = 5.0;
  write_file("wetjan.wtd", station_text(days));
  write_file("model.txt", model_text(days));

  // The threshold-50 counts follow from 25 years: January has 25 × 31 = 775 days and February has
  // 25 × 28 + 7 leap days = 707. With one February day above 50 mm, the cut falls at row 706.
  const Case cases[] = {
      {"window outside 1-365", example({"--calibration", "1976-2000", "--window", "0-365"}), 1,
       "raincorr-apply: --window \"0-365\" is not D1-D2 with days of a common year, 1 to 365 "
       "(D1 > D2 runs across the year end)\n"},
      {"window of one day", example({"--calibration", "1976-2000", "--window", "300"}), 1,
       "--window \"300\" is not D1-D2", true},
      {"unknown method", example({"--calibration", "1976-2000", "--method", "quantile"}), 1,
       "raincorr-apply: unknown method \"quantile\": gamma, empirical, scaling or qdm\n"},
      {"years backwards", example({"--calibration", "2000-1976"}), 1,
       "raincorr-apply: --calibration \"2000-1976\": the first year must not be after the last, "
       "and both within 0001-9998\n"},
      {"years not FIRST-LAST", example({"--calibration", "1976-00"}), 1,
       "raincorr-apply: --calibration \"1976-00\" is not FIRST-LAST (two four-digit years, both "
       "included) or one year\n"},
      {"negative threshold", example({"--calibration", "1976-2000", "--threshold", "-1"}), 1,
       "raincorr-apply: --threshold \"-1\" is not a number of 0 or more (mm)\n"},
      {"no calibration", kExample, 1,
       "raincorr-apply: --calibration is required (or --fit with a saved calibration)\n"},
      {"a fit with a station",
       {"--fit", "f.json", "--station", "stobs.wtd", "--apply", "x"},
       1,
       "raincorr-apply: --station cannot be given with --fit, which holds it\n"},
      {"a fit without the file to correct",
       {"--fit", "f.json"},
       1,
       "raincorr-apply: --fit needs --apply, the model file to correct\n"},
      {"unknown option", example({"--calibration", "1976-2000", "--years", "3"}), 1, "--years",
       true},
      // Every month that cannot be fitted, with its counts.
      {"a station month without a wet day",
       example({"--calibration", "1976-2000", "--threshold", "50"}), 1,
       "raincorr-apply: calibration 1976-2000, month 1 (January) cannot be fitted: the station "
       "has no wet day to fit; station 775 days, 775 at or below 50 mm, 0 above; model cut at "
       "row 775, 0 days above it\n"
       "raincorr-apply: calibration 1976-2000, month 2 (February) cannot be fitted: the station "
       "has one wet day, and no variance to fit; station 707 days, 706 at or below 50 mm, 1 "
       "above; model cut at row 706, 1 day above it\n",
       true},
      {"a station month without a dry day",
       {"--station", "wetjan.wtd", "--model", "model.txt", "--calibration", "1991-1995"},
       1,
       "raincorr-apply: calibration 1991-1995, month 1 (January) cannot be fitted: the station "
       "has no day at or below the threshold, so no cut; station 155 days, 0 at or below 0.1 mm, "
       "155 above; model cut at row 0, 155 days above it\n"},
  };
  // All cases share one scratch folder; expect_refused rewrites corrected.csv before each one.
  for (const Case& c : cases) expect_refused(c);
}

// Status 2 marks refusals caused by the contents of the input files or by the years they hold.
TEST(ApplyRefusal, InputsAndYears) {
  ScratchDir dir;
  write_example();
  const std::string gcm = read_file("gcmdaily.txt");
  // Two header lines, then a day per line: 2000-07-01, day 8,949, on line
  // 8,951; 1980-03-01, day 1,522, on line 1,524.
  write_file("cut.txt", gcm.substr(0, gcm.find("\n", gcm.find(" 1 Jul 2000")) + 1));
  std::string gap = gcm;
  const auto day = gap.rfind('\n', gap.find(" 1 Mar 1980")) + 1;
  gap.erase(day, gap.find('\n', day) + 1 - day);
  write_file("gap.txt", gap);
  // Six header lines: 1977-02-01, day 398, is on line 404.
  std::string station = read_file("stobs.wtd");
  const auto line = station.find("1977032");
  station.replace(line + 26, 5, "-99.0");
  write_file("missing.wtd", station);
  // An empty model file, which opens but is refused with a read error.
  write_file("empty.txt", "");

  const Case cases[] = {
      {"calibration years that neither file holds", example({"--calibration", "1970-2000"}), 2,
       "raincorr-apply: \"stobs.wtd\" (station) holds the years 1976 to 2000; the calibration "
       "asks for the years 1970 to 2000\n"
       "raincorr-apply: \"gcmdaily.txt\" (model) holds the years 1976 to 2000; the calibration "
       "asks for the years 1970 to 2000\n"},
      {"application years the model does not hold",
       example({"--calibration", "1976-2000", "--period", "1990-2010"}), 2,
       "raincorr-apply: \"gcmdaily.txt\" (model) holds the years 1976 to 2000; the application "
       "asks for the years 1990 to 2010\n",
       true},
      {"a scenario file cut in its last year",
       example({"--calibration", "1976-2000", "--apply", "cut.txt", "--period", "1999-2000"}), 2,
       "raincorr-apply: \"cut.txt\" (application) ends at line 8951, before 2000-07-02; the "
       "window's last day of the years 1999 to 2000 is 2000-12-31\n",
       true},
      {"a model without one day",
       {"--station", "stobs.wtd", "--model", "gap.txt", "--calibration", "1976-2000"},
       2,
       "raincorr-apply: read error in \"gap.txt\", line 1524: the day 1980-03-02 stands where "
       "the day 1980-03-01 is due; every day of every year must be there, in order\n"},
      {"a station day marked missing",
       {"--station", "missing.wtd", "--model", "gcmdaily.txt", "--calibration", "1976-2000"},
       2,
       "raincorr-apply: read error in \"missing.wtd\", line 404: rainfall -99 is negative (a "
       "missing-value mark?); fill the day or leave the year out\n"},
      {"no model file",
       {"--station", "stobs.wtd", "--model", "none.txt", "--calibration", "1976"},
       2,
       "raincorr-apply: cannot open the model file \"none.txt\": No such file or directory\n"},
      {"an empty model file",
       {"--station", "stobs.wtd", "--model", "empty.txt", "--calibration", "1976"},
       2,
       "raincorr-apply: cannot read the model file \"empty.txt\": Error reading, file does not "
       "exist\n"},
  };
  for (const Case& c : cases) expect_refused(c);
}

// Each damage edits one field of a fit written by a good run and expects a refusal naming that
// field; status defaults to 2.
TEST(ApplyRefusal, DamagedOrNewerFits) {
  ScratchDir dir;
  write_example();
  // A good calibration of all 25 years, whose fit.json is the base that each damage edits.
  ASSERT_EQ(run_apply(example({"--calibration", "1976-2000", "-o", "good"})).status, 0);
  const json good = json::parse(read_file("good/fit.json"));
  struct Damage {
    const char* name;
    std::function<void(json&)> change;
    const char* err;
    int status = 2;
  };
  // The expected texts rest on that calibration: month 1 holds 775 days, so 775.5 is no whole
  // number, and the tie message quotes its 25 years.
  const Damage damages[] = {
      {"newer", [](json& j) { j["format_version"] = 2; },
       "it was written by a newer raincorr-apply (format version 2; this one reads up to 1)"},
      {"another format", [](json& j) { j["format"] = "geojson"; },
       "it is not a fit file of raincorr-apply (no \"format\": \"raincorr-apply fit\")"},
      {"a key missing", [](json& j) { j["months"][3]["model"].erase("scale"); },
       "month 4, model.scale is missing"},
      {"a text for a number", [](json& j) { j["threshold_mm"] = "0.1"; },
       "threshold_mm is not a number"},
      {"a fraction for a count", [](json& j) { j["months"][0]["days"] = 775.5; },
       "month 1.days is not a whole number"},
      {"eleven months", [](json& j) { j["months"].erase(11); }, "months holds 11 entries, not 12"},
      {"counts that disagree", [](json& j) { j["months"][0]["station"]["wet_days"] = 71; },
       "month 1, station: dry_days and wet_days do not add up to days"},
      {"a short calibrated month", [](json& j) { j["months"][0]["from_cut"].erase(5); },
       "month 1: from_cut holds 72 values where 73 are due"},
      {"a quota that disagrees", [](json& j) { j["months"][0]["ties"]["many"] = true; },
       "month 1, ties: countfill 2 over 25 years gives many false and per_occurrence 0"},
      {"a window outside 1-365", [](json& j) { j["window"]["last_day"] = 366; },
       "window.last_day is 366, outside 1..365"},
      {"a fit that cannot be used", [](json& j) { j["months"][6]["station"]["shape"] = -1.0; },
       "month 7 (July) cannot be fitted: the station's wet days give no gamma fit (station mean "},
  };
  // Each damage starts from an unchanged copy of the good fit, so only one fault is present at a
  // time.
  for (const Damage& d : damages) {
    json j = good;
    d.change(j);
    write_file("damaged.json", j.dump(1));
    // Only the start of the message is fixed: the common prefix naming the file, then the damage's
    // own text.
    expect_refused(
        {d.name,
         {"--fit", "damaged.json", "--apply", "gcmdaily.txt"},
         d.status,
         (std::string("raincorr-apply: \"damaged.json\" cannot be used: ") + d.err).c_str(),
         true});
  }
  // Text that is not a fit at all.
  write_file("bad.json", "{\"format\": \"raincorr-apply fit\", \"format_version\": 1e999}");
  // 1e999 exceeds the range of a double, so parsing fails on the value itself, and the whole
  // message is compared.
  expect_refused({"a number too large",
                  {"--fit", "bad.json", "--apply", "gcmdaily.txt"},
                  2,
                  "raincorr-apply: \"bad.json\" cannot be used: it is not JSON: number overflow "
                  "parsing '1e999'\n"});
  // JSON cut off after an opening bracket; only the prefix is compared, since the parser's own
  // detail follows it.
  write_file("bad.json", "{\"months\": [");
  expect_refused({"cut JSON",
                  {"--fit", "bad.json", "--apply", "gcmdaily.txt"},
                  2,
                  "raincorr-apply: \"bad.json\" cannot be used: it is not JSON: ",
                  true});
}

// A fit that passes the checks but makes the gamma routines fail must end the run with status 1
// and leave out as it was.
TEST(ApplyRefusal, AnErrorOfTheGammaRoutinesEndsTheRunWithoutOutput) {
  ScratchDir dir;
  write_example();
  ASSERT_EQ(run_apply(example({"--calibration", "1976-2000", "-o", "good"})).status, 0);
  // A model shape beyond the range of ln Gamma: a TERMINAL error of the
  // distribution function on the first wet January day.
  json j = json::parse(read_file("good/fit.json"));
  // Only January's model shape changes, so the failure comes on a January day; the message is
  // matched up to 1976-01- because the day itself is not fixed.
  j["months"][0]["model"]["shape"] = 1e306;
  write_file("huge.json", j.dump(1));
  expect_refused({"a shape beyond ln Gamma",
                  {"--fit", "huge.json", "--apply", "gcmdaily.txt"},
                  1,
                  "raincorr-apply: the gamma routines stopped the correction (their message is "
                  "above) at 1976-01-",
                  true});
}

}  // namespace
}  // namespace raincorr::testing
