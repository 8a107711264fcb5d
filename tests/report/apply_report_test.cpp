// raincorr-report --apply run as a program, on folders that the real
// raincorr-apply writes in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/report/report_support.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace raincorr::testing {
namespace {

// Runs the real raincorr-apply on synthetic station and model files in a scratch folder, then runs
// raincorr-report --apply on the folder it wrote and checks the HTML page, the summary, the change
// CSV and the error messages. write_inputs builds the same inputs on every run from a hash-based
// uniform draw, and ApplyFolder pairs those inputs with one apply run. The verdict checks rebuild
// the expected table rows from metrics.csv through read_metrics and percent. The line and cell
// editors spoil one file of a finished folder, so the refusal tests can check that the report
// names the file and line and writes no report.html. Every report run fixes SOURCE_DATE_EPOCH, so
// two runs on one folder can be compared byte for byte.
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Gregorian rule: every fourth year, except centuries not divisible by 400; 1984 and 2000 are leap
// years, 1900 is not.
bool leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// m counts from 0 (January), so only m == 1 gains the leap day; month_days(1984, 1) is 29 and
// month_days(1985, 1) is 28.
int month_days(int year, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[m] + (m == 1 && leap(year) ? 1 : 0);
}

// A uniform number in [0, 1) from the day and a salt, the same on every
// platform (the standard library's distributions are not).
double uniform(int year, int doy, unsigned salt) {
  // Folds year, day and salt into one 64-bit seed, so each salt gives a different seed for the
  // same day. The sum wraps modulo 2^64 instead of overflowing.
  std::uint64_t x = static_cast<std::uint64_t>(year) * 1000003u +
                    static_cast<unsigned>(doy) * 7919u + salt * 104729u;
  // Xor-shift and multiply rounds scramble the seed, so that days next to each other do not get
  // draws next to each other.
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9e34ec3e1b3ULL;
  x ^= x >> 33;
  // The shift keeps 53 bits, which a double holds exactly. Dividing by 2^53 then gives a result of
  // at least 0 and below 1, with no rounding that depends on the platform.
  return static_cast<double>(x >> 11) / 9007199254740992.0;
}

// Rain in tenths of a millimetre on a third of the days (the station) or
// half of them (the model, lighter): amounts drawn from an exponential.
double rain(int year, int doy, unsigned salt, double share, double scale) {
  // The day is wet when the first draw is below share, so share is the expected fraction of wet
  // days: 0.33 for the station and 0.5 for the model.
  if (uniform(year, doy, salt) >= share) return 0.0;
  // The amount uses salt + 1, a draw separate from the wet test. -scale * log(1 - u) is an
  // exponential amount, finite because u < 1. Adding 0.2 makes every wet day at least 0.2, and
  // rounding keeps one decimal. With u = 0.5 and scale 6: 0.2 + 6 * 0.693 = 4.36, stored as 4.4.
  return std::round((0.2 - scale * std::log(1.0 - uniform(year, doy, salt + 1))) * 10.0) / 10.0;
}

// The station's weather file and the model's historical file for the years
// first..last, and a scenario file of the years 100 later whose every day
// is twice the historical model's: with values of one decimal, twice is
// exact, every wet day stays wet, and the model's change of the mean and of
// every wet-day percentile is exactly +100 % and of the wet-day frequency 0.
void write_inputs(const fs::path& dir, int first, int last, unsigned station_salt = 11) {
  // Each file starts with its header lines; the rows appended below follow the columns these
  // headers name.
  std::string wtd = "*WEATHER DATA : test station\n\n@  DATE  SRAD  TMAX  TMIN  RAIN\n";
  std::string hist = "Daily precipitation, test GCM\nday month year mm\n";
  std::string scen = hist;
  char buf[96];
  // doy restarts at 1 each year, so the station's date field is YYYYDDD: 31 December 1984 is
  // 1984366.
  for (int year = first; year <= last; ++year) {
    int doy = 0;
    for (int m = 0; m < 12; ++m) {
      for (int day = 1; day <= month_days(year, m); ++day) {
        ++doy;
        // Radiation and temperatures are the same on every row; only RAIN varies, in a field six
        // wide with one decimal.
        std::snprintf(buf, sizeof buf, "%04d%03d  18.3  27.5  14.1%6.1f\n", year, doy,
                      rain(year, doy, station_salt, 0.33, 6.0));
        wtd += buf;
        // The model's amount is drawn once per day and written to both files, so each scenario day
        // is exactly twice its historical day.
        const double model = rain(year, doy, 5, 0.5, 2.5);
        std::snprintf(buf, sizeof buf, "%2d %s %4d%15.2f\n", day, kMonthNames[m], year, model);
        hist += buf;
        // Shifting by 100 years maps 1981-1986 onto 2081-2086, the --period of kScenario. Both
        // spans have their leap year in the same place (1984, 2084), so month_days gives the
        // scenario the same calendar.
        std::snprintf(buf, sizeof buf, "%2d %s %4d%15.2f\n", day, kMonthNames[m], year + 100,
                      2 * model);
        scen += buf;
      }
    }
  }
  write_file(dir / "stobs.wtd", wtd);
  write_file(dir / "hist.txt", hist);
  write_file(dir / "scen.txt", scen);
}

ProgramRun apply_run(const fs::path& dir, const std::vector<std::string>& args) {
  return run_program(APPLY_EXE, args, dir);
}

ProgramRun report(const fs::path& dir, const std::vector<std::string>& args) {
  // A fixed SOURCE_DATE_EPOCH fixes the time the page prints, which the tests need to compare two
  // pages byte for byte.
  return run_program(REPORT_EXE, args, dir, {"SOURCE_DATE_EPOCH=1765000000"});
}

// Index 5 holds the calibration years and index 7 the fold count; RefusesFilesThatAreNotOfOneRun
// overwrites these by position.
const std::vector<std::string> kCrossValidation = {
    "--station", "stobs.wtd",        "--model", "hist.txt", "--calibration",
    "1981-1986", "--cross-validate", "3",       "-o",       "out"};
// Two-year blocks over 2081-2086 give the three blocks that the scenario test expects.
const std::vector<std::string> kScenario = {
    "--station",     "stobs.wtd", "--model",  "hist.txt", "--calibration",
    "1981-1986",     "--apply",   "scen.txt", "--period", "2081-2086",
    "--block-years", "2",         "-o",       "out"};

// args is taken by value, so the shared constants stay unchanged while the extra options go on the
// end.
std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A scratch folder with the inputs and raincorr-apply's folder out/ of
// `args` (1981-1986).
struct ApplyFolder {
  ScratchDir dir;
  // A failed apply run is recorded as a test failure, but construction goes on; later reads of
  // out/ then fail as well.
  explicit ApplyFolder(const std::vector<std::string>& args = kCrossValidation) {
    write_inputs(dir.path(), 1981, 1986);
    const auto run = apply_run(dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  fs::path out() const { return dir.path() / "out"; }
};

// The cells of metrics.csv by month, index and series.
struct Metrics {
  // The key joins the first three cells of a line; the value holds the remaining three, with
  // column 2 being the relative error.
  std::map<std::string, std::vector<std::string>> rows;  // "1,mean,raw" -> value, diff, rel
  // Every line of the file, the header at index 0 included.
  std::vector<std::string> lines;
  // rows.at throws when the key is absent. A cell that from_chars cannot parse leaves v at 0.0.
  double number(const std::string& key, int column) const {
    const std::string& cell = rows.at(key)[static_cast<std::size_t>(column)];
    double v = 0.0;
    std::from_chars(cell.data(), cell.data() + cell.size(), v);
    return v;
  }
};

Metrics read_metrics(const fs::path& file) {
  Metrics m;
  std::string text = read_file(file);
  // Cuts the text at each '\n' and keeps every line, the header included.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    m.lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Starts at 1 to skip the header. The appended ',' makes the last cell get pushed too, so
  // "1,mean,raw,2.5,0.1,0.04" gives six cells. A key that occurs twice keeps the later line.
  for (std::size_t i = 1; i < m.lines.size(); ++i) {
    std::vector<std::string> cells;
    std::string cell;
    for (const char c : m.lines[i] + ",") {
      if (c == ',') {
        cells.push_back(cell);
        cell.clear();
      } else {
        cell += c;
      }
    }
    m.rows[cells[0] + "," + cells[1] + "," + cells[2]] = {cells[3], cells[4], cells[5]};
  }
  return m;
}

// A relative error as the verdict shows it: a signed percentage with one
// decimal and a no-break space.
std::string percent(double fraction) {
  char buf[32];
  // One decimal with a sign always shown: 0.1234 gives "+12.3".
  std::snprintf(buf, sizeof buf, "%+.1f", 100.0 * fraction);
  std::string text = buf;
  // Small errors can print as "-0.0" or "+0.0"; both become "0.0", so zero carries no sign. The
  // suffix &#160; is the no-break space written as an HTML character reference.
  if (text == "+0.0" || text == "-0.0") text = "0.0";
  return text + "&#160;%";
}

// report.html inside the apply folder, the page's name when no -o is given.
std::string page_of(const fs::path& out) { return read_file(out / "report.html"); }

// A cross-validation page must put the out-of-sample verdict first, cite each file of the run by
// size and hash, and leave the run's own files untouched.
TEST(ApplyReport, ACrossValidationLeadsWithItsOutOfSampleVerdict) {
  ApplyFolder f;
  const fs::path& dir = f.dir.path();
  std::map<std::string, std::string> before;
  // A snapshot of every file of the run, used to prove that the report rewrites none of them.
  for (const auto& name : list_files(f.out())) before[name] = read_file(f.out() / name);

  const auto run = report(dir, {"--apply", "out", "--summary", "summary.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  for (const auto& [name, content] : before) EXPECT_EQ(read_file(f.out() / name), content) << name;
  // report.html is the only file added to out/, and summary.txt goes to the working folder, as
  // --summary asks.
  EXPECT_EQ(list_files(f.out()), (std::set<std::string>{"corrected.csv", "in_sample.csv",
                                                        "metrics.csv", "fit.json", "report.html"}));
  EXPECT_EQ(list_files(dir),
            (std::set<std::string>{"stobs.wtd", "hist.txt", "scen.txt", "summary.txt"}));

  const std::string page = page_of(f.out());
  EXPECT_EQ(xmllint(page, true), "");
  const auto svgs = embedded_svgs(page);
  EXPECT_EQ(svgs.size(), 2u);  // the monthly means and the wet-day frequency
  for (const auto& svg : svgs) EXPECT_EQ(xmllint(svg, false), "");
  // The page must contain no script.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  const auto out_of_sample = page.find("<h2>Verdict (out-of-sample)</h2>");
  const auto in_sample = page.find("<h2>Verdict (in-sample)</h2>");
  ASSERT_NE(out_of_sample, std::string::npos);
  ASSERT_NE(in_sample, std::string::npos);
  EXPECT_LT(out_of_sample, in_sample);
  for (const char* want : {
           "<title>raincorr-apply cross-validation: hist.txt against stobs.wtd</title>",
           "<code>raincorr-apply --station stobs.wtd --model hist.txt --calibration 1981-1986 "
           "--cross-validate 3 -o out</code>",
           // Six years in three folds of two; 1984 is a leap year.
           "3 folds of whole years, each corrected with a calibration made on the other years: "
           "<span class=\"nowrap\">1: 1981&#8211;1982 (730 days)</span>; <span "
           "class=\"nowrap\">2: 1983&#8211;1984 (731 days)</span>; <span class=\"nowrap\">3: "
           "1985&#8211;1986 (730 days)</span>",
           "1981&#8211;1986, 6 years: 2191 days",
           "Wet-day frequency (matched by construction)",
           "2025-12-06 05:46:40 UTC",
       }) {
    EXPECT_NE(page.find(want), std::string::npos) << want;
  }
  for (const char* file :
       {"out/corrected.csv", "out/in_sample.csv", "out/metrics.csv", "out/fit.json"}) {
    // sha256sum prints 64 hex digits and then the name; the page must quote that hash after the
    // file's size in bytes.
    const auto sum = run_program("sha256sum", {file}, dir);
    ASSERT_EQ(sum.status, 0);
    const std::string want = std::string("<code>") + file + "</code>, " +
                             std::to_string(fs::file_size(dir / file)) +
                             " bytes, SHA-256 <code class=\"hash\">" + sum.out.substr(0, 64);
    EXPECT_NE(page.find(want), std::string::npos) << want;
  }

  // Each verdict row holds metrics.csv's relative errors of the month, the
  // correction's marked where it is larger in size than the raw model's.
  const Metrics m = read_metrics(f.out() / "metrics.csv");
  // Totals of the absolute wet_freq relative error over the months: raw, in-sample and
  // out-of-sample, in the order of the keys below.
  double sums[3] = {0, 0, 0};
  for (int month = 1; month <= 12; ++month) {
    const std::string key = std::to_string(month) + ",";
    // A corrected cell gets the further class and a dagger (&#8224;) when its relative error is
    // larger in size than raw's. For example, raw -5 % against corrected +7 % is marked.
    const auto cell = [&](const char* series, const char* index) {
      const double raw = m.number(key + index + ",raw", 2);
      const double v = m.number(key + index + "," + series, 2);
      return std::abs(v) > std::abs(raw) ? "<td class=\"further\">" + percent(v) + "&#8224;</td>"
                                         : "<td>" + percent(v) + "</td>";
    };
    for (const char* series : {"out_of_sample", "in_sample"}) {
      const std::string row =
          std::string("<tr><td>") + kMonthNames[month - 1] + "</td><td>" +
          percent(m.number(key + "mean,raw", 2)) + "</td>" + cell(series, "mean") + "<td>" +
          percent(m.number(key + "wet_freq,raw", 2)) + "</td>" + cell(series, "wet_freq") + "</tr>";
      // Each row is searched for from its own verdict heading onward.
      EXPECT_NE(page.find(row, std::string(series) == "in_sample" ? in_sample : out_of_sample),
                std::string::npos)
          << row;
    }
    sums[0] += std::abs(m.number(key + "wet_freq,raw", 2));
    sums[1] += std::abs(m.number(key + "wet_freq,in_sample", 2));
    sums[2] += std::abs(m.number(key + "wet_freq,out_of_sample", 2));
  }
  const std::string summary = read_file(dir / "summary.txt");
  EXPECT_TRUE(summary.starts_with(
      "kind=cross-validation\nmethod=gamma\ncalibration=1981-1986\nperiod=1981-1986\nfolds=3\n"))
      << summary;
  EXPECT_TRUE(summary.ends_with("mean_months=12\nwet_months=12\nverdict=out-of-sample\n"));
  const char* keys[3] = {"wet_error_raw=", "wet_error_in_sample=", "wet_error_out_of_sample="};
  for (int k = 0; k < 3; ++k) {
    const auto at = summary.find(keys[k]);
    ASSERT_NE(at, std::string::npos) << keys[k];
    // The summary's wet errors are the mean of the twelve monthly absolute errors. 5e-7 is half a
    // unit in the sixth decimal that the summary prints.
    EXPECT_NEAR(std::stod(summary.substr(at + std::string(keys[k]).size())), sums[k] / 12, 5e-7)
        << keys[k];
  }

  // The same folder and SOURCE_DATE_EPOCH give the same bytes.
  const auto again = report(dir, {"--apply", "out", "-o", "again.html"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file(dir / "again.html"), page);
}

// A scenario run doubles the model, so the page's change signal must show +100 % for the mean and
// the P95 of wet days, and 0 points for the wet-day frequency.
TEST(ApplyReport, AScenarioShowsTheModelsChangeBesideTheCorrected) {
  ApplyFolder f(kScenario);
  const fs::path& dir = f.dir.path();
  const auto run =
      report(dir, {"--apply", "out", "--csv", "change.csv", "--summary", "summary.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = page_of(f.out());
  EXPECT_EQ(xmllint(page, true), "");
  const auto svgs = embedded_svgs(page);
  EXPECT_EQ(svgs.size(), 3u);  // one chart per index of the change
  for (const auto& svg : svgs) EXPECT_EQ(xmllint(svg, false), "");
  // A scenario has no folds, so no out-of-sample verdict may appear.
  EXPECT_EQ(page.find("out-of-sample)"), std::string::npos);
  for (const char* want : {
           "<h2>Change signal</h2>",
           "<h2>Verdict (in-sample)</h2>",
           "2081&#8211;2086, 2191 days in 3 blocks: <span class=\"nowrap\">2081&#8211;2082 "
           "(730 days)</span>; <span class=\"nowrap\">2083&#8211;2084 (731 days)</span>; <span "
           "class=\"nowrap\">2085&#8211;2086 (730 days)</span>",
           "<code>scen.txt</code>, SHA-256",
           // The scenario is the historical model doubled (write_inputs).
           "<b>Mean</b>: over the year the model changes by +100.0&#160;%",
           "<b>Wet-day frequency</b>: over the year the model changes by 0.0&#160;points",
           "<b>P95 of wet days</b>: over the year the model changes by +100.0&#160;%",
       }) {
    EXPECT_NE(page.find(want), std::string::npos) << want;
  }
  // Every month and the year: the model's column of each index.
  for (int g = 0; g <= 12; ++g) {
    const std::string label = g == 12 ? "Year" : kMonthNames[g];
    // The search starts at the Change signal heading, so a month's row in the verdict table above
    // is not taken instead.
    const auto row = page.find("<td>" + label + "</td><td>", page.find("<h2>Change signal</h2>"));
    ASSERT_NE(row, std::string::npos) << label;
    std::vector<std::string> cells;
    // Collects the first ten cells from the row. Cell 0 is the label, and cells 1, 4 and 7 are the
    // model's change in the three groups of columns for mean, wet-day frequency and P95.
    for (auto at = page.find("<td", row); cells.size() < 10; at = page.find("<td", at + 1)) {
      // Skips to after the tag's '>', so a cell with attributes such as a class is read the same
      // way as a plain one.
      const auto open = page.find('>', at) + 1;
      cells.push_back(page.substr(open, page.find("</td>", open) - open));
    }
    EXPECT_EQ(cells[1], "+100.0") << label;
    EXPECT_EQ(cells[4], "0.0") << label;
    EXPECT_EQ(cells[7], "+100.0") << label;
  }
  const std::string csv = read_file(dir / "change.csv");
  ASSERT_TRUE(
      csv.starts_with("month,index,raw_calibration,raw_application,corrected_calibration,"
                      "corrected_application,raw_change,corrected_change,kept\n"));
  int rows = 0;
  // Every line ends with '\n', so after the last one at equals csv.size() and the loop stops.
  for (std::size_t at = csv.find('\n') + 1; at < csv.size(); at = csv.find('\n', at) + 1) {
    const std::string line = csv.substr(at, csv.find('\n', at) - at);
    std::vector<std::string> cells;
    std::string cell;
    for (const char c : line + ",") {
      if (c == ',') {
        cells.push_back(cell);
        cell.clear();
      } else {
        cell += c;
      }
    }
    ASSERT_EQ(cells.size(), 9u) << line;
    // raw_change is "0" for wet_freq and "1" for the other indices, since the doubled model keeps
    // every wet day wet.
    EXPECT_EQ(cells[6], cells[1] == "wet_freq" ? "0" : "1") << line;
    EXPECT_TRUE(cells[8] == "yes" || cells[8] == "no") << line;
    ++rows;
  }
  // Twelve months and the year, times three indices.
  EXPECT_EQ(rows, 13 * 3);
  const std::string summary = read_file(dir / "summary.txt");
  for (const char* want : {"kind=scenario\nmethod=gamma\ncalibration=1981-1986\nperiod=2081-2086\n"
                           "blocks=3\n",
                           "\nmean_change_raw=1.000000\n", "\nwet_change_raw=0.000000\n",
                           "\np95_change_raw=1.000000\n", "\nverdict=in-sample\n"}) {
    EXPECT_NE(summary.find(want), std::string::npos) << want << "\n" << summary;
  }
}

// Every method and window raincorr-apply offers makes a page: the checks
// correct every table again with fit.json, bit for bit.
TEST(ApplyReport, EveryMethodAndWindow) {
  // says must appear on the page, and lacks must not.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<const char*> says;
    std::vector<const char*> lacks;
  };
  const std::vector<Case> cases = {
      {"empirical, cross-validated",
       with(kCrossValidation, {"--method", "empirical"}),
       {"empirical: empirical-to-gamma quantile mapping"},
       {}},
      {"scaling, cross-validated",
       with(kCrossValidation, {"--method", "scaling"}),
       {"Monthly mean (nearly matched by construction)"},
       {"Wet-day frequency (matched by construction)"}},
      {"qdm, a scenario",
       with(kScenario, {"--method", "qdm"}),
       {"qdm: quantile delta mapping"},
       {}},
      // November to February: the indices have no column of another month.
      {"a window across the year end",
       with(kCrossValidation, {"--window", "305-59"}),
       {"<th>Jan</th><th>Feb</th><th>Nov</th><th>Dec</th><th>Year</th>",
        "day 305 to day 59 of the next year"},
       {"<th>Mar</th>"}},
      {"the calibration's own years in blocks",
       {"--station", "stobs.wtd", "--model", "hist.txt", "--calibration", "1981-1986", "--window",
        "60-200", "--block-years", "4", "-o", "out"},
       {"<title>raincorr-apply: hist.txt against stobs.wtd</title>",
        "1981&#8211;1986, 846 days in 2 blocks: <span class=\"nowrap\">1981&#8211;1984 (564 "
        "days)</span>; <span class=\"nowrap\">1985&#8211;1986 (282 days)</span>",
        "raincorr-apply --cross-validate K"},
       {"Change signal"}},
  };
  // Each case gets a fresh folder and apply run, so no case sees another case's files.
  for (const auto& c : cases) {
    ApplyFolder f(c.args);
    const auto run = report(f.dir.path(), {"--apply", "out"});
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    const std::string page = page_of(f.out());
    EXPECT_EQ(xmllint(page, true), "") << c.name;
    for (const char* s : c.says) EXPECT_NE(page.find(s), std::string::npos) << c.name << ": " << s;
    for (const char* s : c.lacks) EXPECT_EQ(page.find(s), std::string::npos) << c.name << ": " << s;
  }
}

// Replaces line `line` (1 is the first) of `file` with `text`.
void replace_line(const fs::path& file, std::size_t line, const std::string& text) {
  std::string content = read_file(file);
  std::size_t at = 0;
  for (std::size_t i = 1; i < line; ++i) at = content.find('\n', at) + 1;
  // Replaces up to the next '\n' and keeps the newline itself.
  content.replace(at, content.find('\n', at) - at, text);
  write_file(file, content);
}

std::string line_of(const fs::path& file, std::size_t line) {
  const std::string content = read_file(file);
  std::size_t at = 0;
  for (std::size_t i = 1; i < line; ++i) at = content.find('\n', at) + 1;
  // Walks to the line the same way as replace_line and returns it without its '\n'.
  return content.substr(at, content.find('\n', at) - at);
}

// The cells of a CSV line with cell `column` replaced.
std::string with_cell(const std::string& line, std::size_t column, const std::string& text) {
  std::size_t start = 0;
  // column counts from 0. Skipping column commas reaches the cell's start: in "a,b,c", column 1
  // starts at index 2.
  for (std::size_t i = 0; i < column; ++i) start = line.find(',', start) + 1;
  const std::size_t end = line.find(',', start);
  // The last cell has no comma after it, so end is npos and nothing follows the new text.
  // with_cell("a,b,c", 1, "x") gives "a,x,c".
  return line.substr(0, start) + text + (end == std::string::npos ? "" : line.substr(end));
}

void edit_cell(const fs::path& file, std::size_t line, std::size_t column,
               const std::string& text) {
  // line counts from 1 and column from 0, as in the two helpers it combines.
  replace_line(file, line, with_cell(line_of(file, line), column, text));
}

// raincorr-apply's folder other/ of `args` beside out/: their -o out
// becomes -o other.
void other_run(const fs::path& dir, std::vector<std::string> args) {
  // The value after -o is renamed, so the second run writes other/ beside out/. An ASSERT failure
  // returns from this void helper.
  const auto o = std::find(args.begin(), args.end(), "-o");
  ASSERT_NE(o, args.end());
  *(o + 1) = "other";
  const auto run = apply_run(dir, args);
  ASSERT_EQ(run.status, 0) << run.err;
}

void copy_from_other(const fs::path& dir, const char* name) {
  // overwrite_existing lets out/ take the other run's file in place of its own.
  fs::copy_file(dir / "other" / name, dir / "out" / name, fs::copy_options::overwrite_existing);
}

// The advice expected while fit.json is intact: it quotes the run that fit.json records, which is
// kCrossValidation.
const char* kRedo =
    "run raincorr-apply again with -o out to write the folder whole; \"out/fit.json\" records "
    "its run as:\n  raincorr-apply --station stobs.wtd --model hist.txt --calibration 1981-1986 "
    "--cross-validate 3 -o out\n";

// Each case mixes or removes files of a cross-validation folder. The report must then exit with 2,
// print nothing on stdout, prefix its message with its name, and write no report.html.
TEST(ApplyReport, RefusesFilesThatAreNotOfOneRun) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;  // of a cross-validation's folder in out/
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"no metrics",
       [](const fs::path& d) { fs::remove(d / "out/metrics.csv"); },
       {"cannot open \"out/metrics.csv\": No such file or directory; ", kRedo}},
      {"no in-sample table",
       [](const fs::path& d) { fs::remove(d / "out/in_sample.csv"); },
       {"cannot open \"out/in_sample.csv\": No such file or directory; a cross-validation "
        "writes it; ",
        kRedo}},
      {"no fit",
       [](const fs::path& d) { fs::remove(d / "out/fit.json"); },
       {"cannot open \"out/fit.json\": No such file or directory; run raincorr-apply again with "
        "-o out to write the folder whole\n"}},
      {"no folder",
       [](const fs::path& d) { fs::remove_all(d / "out"); },
       {"--apply \"out\": No such file or directory; give the folder that raincorr-apply wrote"}},
      {"metrics of another threshold",
       [](const fs::path& d) {
         other_run(d, with(kCrossValidation, {"--threshold", "0.5"}));
         copy_from_other(d, "metrics.csv");
       },
       // Month 1: mean and sd (lines 2 to 9) do not depend on the threshold;
       // wet_freq of the station is line 10, of raw line 11.
       {"\"out/metrics.csv\", line 11: the value of wet_freq for raw in Jan is ",
        "but \"out/in_sample.csv\" (model_mm) scored with \"out/fit.json\"'s threshold gives",
        "; the files are not those of one run: ", kRedo}},
      {"out-of-sample series of other folds",
       [](const fs::path& d) {
         auto args = kCrossValidation;
         // Index 7 is the fold count, so this run corrects with two folds instead of three.
         args[7] = "2";
         other_run(d, args);
         copy_from_other(d, "corrected.csv");
       },
       {"\"out/metrics.csv\", line ", "for out_of_sample in Jan",
        "but \"out/corrected.csv\" (corrected_mm) scored"}},
      {"a fit of another window",
       [](const fs::path& d) {
         other_run(d, with(kCrossValidation, {"--window", "1-180"}));
         copy_from_other(d, "fit.json");
       },
       // Day 181 of 1981 is 30 June, on line 182.
       {"\"out/in_sample.csv\", line 182: 1981-06-30 where the window 1-180 of \"out/fit.json\" "
        "in the calibration 1981-1986 has 1982-01-01",
        // The command of the fit's own run.
        "run raincorr-apply again with -o out to write the folder whole; \"out/fit.json\" "
        "records its run as:\n  raincorr-apply --station stobs.wtd --model hist.txt "
        "--calibration 1981-1986 --cross-validate 3 -o other --window 1-180\n"}},
      {"a fit of other years",
       [](const fs::path& d) {
         auto args = kCrossValidation;
         // Index 5 is the calibration; the other fit stops at 1985, so the 1986 rows of
         // in_sample.csv fall outside it.
         args[5] = "1981-1985";
         other_run(d, args);
         copy_from_other(d, "fit.json");
       },
       // 1981 to 1985 hold 1826 days, on lines 2 to 1827.
       {"\"out/in_sample.csv\", line 1828: 1986-01-01 is beyond the window 1-365 of "
        "\"out/fit.json\" in the calibration 1981-1985, which ends with 1985-12-31"}},
      {"a fit of another station",
       [](const fs::path& d) {
         fs::create_directory(d / "other-station");
         // Salt 23 draws different station rain for the same model, so this fit corrects the
         // model's days to other amounts.
         write_inputs(d / "other-station", 1981, 1986, 23);
         fs::copy_file(d / "other-station/stobs.wtd", d / "stobs2.wtd");
         auto args = kCrossValidation;
         args[1] = "stobs2.wtd";
         other_run(d, args);
         copy_from_other(d, "fit.json");
       },
       {"\"out/in_sample.csv\", line ", ": corrected_mm ",
        "but the calibration in \"out/fit.json\" corrects its model_mm ", " to "}},
      {"a fit of another method",
       [](const fs::path& d) {
         other_run(d, with(kCrossValidation, {"--method", "scaling"}));
         copy_from_other(d, "fit.json");
       },
       {"\"out/corrected.csv\" has a probability and no delta column, but \"out/fit.json\" is a "
        "calibration for scaling, whose tables have no probability and no delta"}},
      {"a scenario's table in a cross-validation",
       [](const fs::path& d) {
         other_run(d, kScenario);
         copy_from_other(d, "corrected.csv");
       },
       {"\"out/corrected.csv\" has a block column, but \"out/metrics.csv\" holds the series of a "
        "cross-validation"}},
      {"a station figure edited",
       // Line 2 is January's mean of the station: raw's diff (line 3) is
       // no longer its value minus the station's.
       [](const fs::path& d) { edit_cell(d / "out/metrics.csv", 2, 3, "9"); },
       {"\"out/metrics.csv\", line 3: diff of mean for raw in Jan is "}},
      {"a run with --fit",
       [](const fs::path& d) {
         // The saved fit is applied to the scenario alone, so the new metrics.csv has no station
         // to score against.
         fs::copy_file(d / "out/fit.json", d / "saved.json");
         fs::remove_all(d / "out");
         const auto run = apply_run(d, {"--fit", "saved.json", "--apply", "scen.txt", "--period",
                                        "2081-2086", "-o", "out"});
         ASSERT_EQ(run.status, 0) << run.err;
       },
       {"\"out/metrics.csv\" has no station series: the run applied a saved calibration (--fit)"}},
  };
  for (const auto& c : cases) {
    ApplyFolder f;
    c.spoil(f.dir.path());
    const auto run = report(f.dir.path(), {"--apply", "out"});
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_TRUE(run.err.starts_with("raincorr-report: ")) << c.name << ": " << run.err;
    for (const auto& s : c.says)
      EXPECT_NE(run.err.find(s), std::string::npos) << c.name << ": " << run.err;
    EXPECT_FALSE(fs::exists(f.out() / "report.html")) << c.name;
  }
}

// Each case damages one cell, line or the end of one file. The message must name that file and
// line, and still advise running raincorr-apply again.
TEST(ApplyReport, RefusesADamagedFileAtItsLine) {
  struct Case {
    const char* file;
    std::function<void(const fs::path&)> spoil;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"corrected.csv", [](const fs::path& p) { edit_cell(p, 5, 2, "x"); },
       "\"out/corrected.csv\", line 5: corrected_mm \"x\" is not a finite number"},
      {"corrected.csv", [](const fs::path& p) { edit_cell(p, 3, 0, "1981-02-30"); },
       "\"out/corrected.csv\", line 3: the date \"1981-02-30\" is not a calendar date"},
      {"corrected.csv", [](const fs::path& p) { edit_cell(p, 7, 4, "0"); },
       "\"out/corrected.csv\", line 7: the fold \"0\" is not 1 or more"},
      {"corrected.csv", [](const fs::path& p) { replace_line(p, 4, line_of(p, 4) + ",1"); },
       "\"out/corrected.csv\", line 4: 6 cells where the header has 5"},
      {"corrected.csv",
       [](const fs::path& p) { replace_line(p, 1, "date,model,corrected_mm,probability,fold"); },
       "\"out/corrected.csv\", line 1: the header \"date,model,corrected_mm,probability,fold\" is "
       "not"},
      {"in_sample.csv",
       [](const fs::path& p) {
         const std::string third = line_of(p, 3);
         replace_line(p, 3, line_of(p, 4));
         replace_line(p, 4, third);
       },
       "\"out/in_sample.csv\", line 4: the date \"1981-01-02\" does not come after the row before"},
      {"in_sample.csv", [](const fs::path& p) { edit_cell(p, 9, 4, "1981"); },
       "\"out/in_sample.csv\", line 9: the block \"1981\" is not FIRST-LAST"},
      // 2191 days on lines 2 to 2192.
      {"in_sample.csv",
       [](const fs::path& p) {
         std::string text = read_file(p);
         text.pop_back();
         write_file(p, text);
       },
       "\"out/in_sample.csv\", line 2192: the line does not end: the file is cut"},
      {"metrics.csv", [](const fs::path& p) { edit_cell(p, 2, 1, "median"); },
       "\"out/metrics.csv\", line 2: the index \"median\" is unknown"},
      {"metrics.csv", [](const fs::path& p) { edit_cell(p, 4, 3, "nan"); },
       "\"out/metrics.csv\", line 4: value \"nan\" is not a finite number"},
      {"metrics.csv", [](const fs::path& p) { edit_cell(p, 4, 0, "13"); },
       "\"out/metrics.csv\", line 4: the month \"13\" is not 1 to 12 or year"},
      {"metrics.csv", [](const fs::path& p) { write_file(p, read_file(p) + line_of(p, 3) + "\n"); },
       "repeats line 3"},
      // Line 7 is January's sd of raw.
      {"metrics.csv", [](const fs::path& p) { replace_line(p, 7, line_of(p, 8)); },
       "\"out/metrics.csv\", line 8: sd of \"in_sample\" in month 1 repeats line 7"},
      {"fit.json", [](const fs::path& p) { write_file(p, "{\"format\": "); },
       "\"out/fit.json\" cannot be used: it is not JSON: "},
      {"fit.json",
       [](const fs::path& p) {
         std::string text = read_file(p);
         // 19 is the length of "\"format_version\": 1", so only the digit changes.
         text.replace(text.find("\"format_version\": 1"), 19, "\"format_version\": 2");
         write_file(p, text);
       },
       "\"out/fit.json\" cannot be used: it was written by a newer raincorr-apply"},
  };
  for (const auto& c : cases) {
    ApplyFolder f;
    // spoil receives the damaged file's own path, not the folder.
    c.spoil(f.out() / c.file);
    const auto run = report(f.dir.path(), {"--apply", "out"});
    EXPECT_EQ(run.status, 2) << c.says << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("raincorr-apply again"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(f.out() / "report.html")) << c.says;
  }
}

// Command-line mistakes here expect status 1, unlike the 2 of refused folders. None of them may
// write report.html or change.csv.
TEST(ApplyReport, OutputsAndCommandLine) {
  ApplyFolder f;
  const fs::path& dir = f.dir.path();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--apply", "out", "-o", "out/metrics.csv"}, 1, "\"out/metrics.csv\" is a file of the run"},
      {{"--apply", "out", "--summary", "./out/fit.json"},
       1,
       "\"./out/fit.json\" is a file of the run"},
      {{"--apply", "out", "--csv", "change.csv"},
       1,
       "--csv writes the change signal of a scenario, and \"out\" holds a cross-validation"},
      {{"--apply", "out", "stobs.wtd", "hist.txt", "1981", "1987", "1", "365", "0.1"},
       1,
       "excludes"},
      {{"--apply", "out", "--log", "run.log"}, 1, "excludes"},
      {{}, 1, "the run's arguments or --apply DIR"},
  };
  for (const auto& c : cases) {
    const auto run = report(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.says << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(f.out() / "report.html")) << c.says;
    EXPECT_FALSE(fs::exists(dir / "change.csv")) << c.says;
  }
  // A trailing slash on the folder is accepted, and -o sends the page elsewhere, so out/ gets no
  // report.html.
  const auto named = report(dir, {"--apply", "out/", "-o", "page.html"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(fs::exists(dir / "page.html"));
  EXPECT_FALSE(fs::exists(f.out() / "report.html"));
  const auto help = report(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--apply"), std::string::npos);
}

}  // namespace
}  // namespace raincorr::testing
