// raincorr-report run as a program, in the folder of a real raincorr run.
#include <gtest/gtest.h>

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

// The eight positional arguments of every run here: index 6 is the wet-day threshold and index 7
// the method, which the tests replace. Years 1981 to 1983 with days 1 to 365 give a window of 2 ×
// 365 = 730 days, as the page and the CSV expect.
const std::vector<std::string> kArgs = {"stobs.wtd", "gcmfile.txt", "1981", "1983",
                                        "1",         "365",         "0.1",  "0"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Common-year month lengths, so the day of year runs 1..365 with no leap day; this holds because
// 1981 and 1982 are common years.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Station rain on four days in ten, in steps of a third of a millimetre.
double station_rain(int year, int doy) {
  // For 1981, day 3: (111 + 1981) % 10 = 2, which is below 4, so the day is wet with 39 % 97 / 3 =
  // 13.0 mm; day 1 gives 8 and is dry.
  return (doy * 37 + year) % 10 < 4 ? (doy * 13 % 97) / 3.0 : 0.0;
}
// GCM rain on seven days in ten, lighter: the drizzle bias to correct.
double gcm_rain(int year, int doy) {
  // For 1981, day 2: (34 + 1981) % 10 = 5, which is below 7, so the day is wet with 14 % 53 / 4 +
  // 0.2 = 3.7 mm; the value-file case below relies on this number.
  return (doy * 17 + year) % 10 < 7 ? (doy * 7 % 53) / 4.0 + 0.2 : 0.0;
}

// 1981 and 1982 (common years) and the first day of 1983, so that the
// extraction finds the end of the window; the GCM file may end earlier.
void write_inputs(const fs::path& dir, int gcm_last_doy_1982 = 365,
                  int station_last_doy_1982 = 365) {
  std::string wtd = "*WEATHER DATA : test station\n\n@  DATE  SRAD  TMAX  TMIN  RAIN\n";
  std::string gcm = "Daily precipitation, test GCM\nday month year mm\n";
  // Each formatted line is about 32 characters, well within the buffer.
  char buf[64];
  for (int year = 1981; year <= 1983; ++year) {
    int doy = 0;
    for (int m = 0; m < 12; ++m) {
      for (int day = 1; day <= kMonthDays[m]; ++day) {
        ++doy;
        // Only day 1 of 1983 is written; in every later month of 1983 the first step pushes doy
        // past 1 and breaks at once.
        if (year == 1983 && doy > 1) break;
        std::snprintf(buf, sizeof buf, "%04d%03d  18.3  27.5  14.1%6.1f\n", year, doy,
                      station_rain(year, doy));
        // Station lines go out for all of 1981, for 1982 up to station_last_doy_1982, and for 1983
        // only when the station file is not cut.
        if (year == 1981 || (year == 1982 && doy <= station_last_doy_1982) ||
            station_last_doy_1982 == 365) {
          wtd += buf;
        }
        // The GCM file gets no 1983 line, and in 1982 it stops after gcm_last_doy_1982.
        if (year == 1983 || (year == 1982 && doy > gcm_last_doy_1982)) continue;
        // A GCM line gives day, month name, year and millimetres to two decimals; for 1981, day 2
        // this is " 2 Jan 1981" followed by "3.70".
        std::snprintf(buf, sizeof buf, "%2d %s %4d%15.2f\n", day, kMonthNames[m], year,
                      gcm_rain(year, doy));
        gcm += buf;
      }
    }
  }
  write_file(dir / "stobs.wtd", wtd);
  write_file(dir / "gcmfile.txt", gcm);
}

// Takes args by value and appends, so kArgs itself is never changed.
std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

ProgramRun raincorr(const fs::path& dir, const std::vector<std::string>& args = kArgs) {
  return run_program(RAINCORR_EXE, args, dir);
}

ProgramRun report(const fs::path& dir, const std::vector<std::string>& args) {
  // A fixed SOURCE_DATE_EPOCH makes the page's time stamp, and so its bytes, the same on every
  // run.
  return run_program(REPORT_EXE, args, dir, {"SOURCE_DATE_EPOCH=1765000000"});
}

// A folder holding the inputs and a complete run of kArgs with its log.
struct RunFolder {
  ScratchDir dir;
  explicit RunFolder(int gcm_last_doy_1982 = 365, int station_last_doy_1982 = 365) {
    write_inputs(dir.path(), gcm_last_doy_1982, station_last_doy_1982);
    const auto run = raincorr(dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    write_file(dir.path() / "run.log", run.out);
  }
};

TEST(ReportRun, WritesThePageCsvAndSummaryAndLeavesTheRunAlone) {
  RunFolder f;
  const fs::path& dir = f.dir.path();
  std::map<std::string, std::string> before;
  // Snapshots the content of every file of the run, so the test can check afterwards that the
  // report changed none of them.
  for (const auto& name : list_files(dir)) before[name] = read_file(dir / name);

  const auto run = report(
      dir, with(kArgs, {"--log", "run.log", "--csv", "days.csv", "--summary", "summary.txt"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  for (const auto& [name, content] : before) EXPECT_EQ(read_file(dir / name), content) << name;
  auto after = list_files(dir);
  for (const auto& [name, content] : before) after.erase(name);
  // Only three names are new: the default page "gcmfi_report.html", which shares the stem of the
  // run's gcmfi files, and the two outputs asked for.
  EXPECT_EQ(after, (std::set<std::string>{"gcmfi_report.html", "days.csv", "summary.txt"}));

  const std::string page = read_file(dir / "gcmfi_report.html");
  EXPECT_EQ(xmllint(page, true), "");
  const auto svgs = embedded_svgs(page);
  EXPECT_EQ(svgs.size(), 14u);
  for (const auto& svg : svgs) EXPECT_EQ(xmllint(svg, false), "");
  EXPECT_NE(page.find("Station 730 of 730; GCM raw 730 of 730; GCM corrected 730 of 730"),
            std::string::npos);
  EXPECT_NE(page.find("2025-12-06 05:46:40 UTC"), std::string::npos);  // 1765000000 s
  // Sizes and digests of both inputs, the digests as sha256sum gives them.
  for (const char* input : {"stobs.wtd", "gcmfile.txt"}) {
    // sha256sum prints the 64 hex digits first, so the first 64 characters of its output are the
    // digest the page must show.
    const auto sum = run_program("sha256sum", {input}, dir);
    ASSERT_EQ(sum.status, 0);
    const std::string want =
        std::string("<code>") + input + "</code>, " + std::to_string(fs::file_size(dir / input)) +
        " bytes, SHA-256 <code class=\"hash\">" + sum.out.substr(0, 64) + "</code>";
    EXPECT_NE(page.find(want), std::string::npos) << want;
  }
  EXPECT_NE(page.find("As the run printed them in <code>run.log</code>"), std::string::npos);

  const std::string csv = read_file(dir / "days.csv");
  EXPECT_TRUE(csv.starts_with("date,station,gcm_raw,gcm_corrected\n1981-01-01,"));
  // 731 newlines: one header line plus one row for each of the 730 window days.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 731);
  EXPECT_TRUE(read_file(dir / "summary.txt")
                  .starts_with("window_days=730\nstation_days=730\ngcm_days=730\ndays_corrected="
                               "730\nmean_error_raw="));

  // The same arguments and SOURCE_DATE_EPOCH give the same bytes, and the
  // report reads the run in memory: it needs no temporary folder.
  const auto again =
      run_program(REPORT_EXE, with(kArgs, {"--log", "run.log", "-o", "again.html"}), dir,
                  {"SOURCE_DATE_EPOCH=1765000000", "TMPDIR=" + (dir / "no-such-folder").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file(dir / "again.html"), page);
}

TEST(ReportRun, AuditsTheLogOfEveryMethod) {
  // Each method gets a fresh folder, run and log, so no case reads files left by another method.
  for (const char* method : {"0", "1", "2"}) {
    ScratchDir dir;
    write_inputs(dir.path());
    auto args = kArgs;
    args[7] = method;
    const auto run = raincorr(dir.path(), args);
    ASSERT_EQ(run.status, 0) << method;
    write_file(dir.path() / "run.log", run.out);
    const auto page_run = report(dir.path(), with(args, {"--log", "run.log"}));
    ASSERT_EQ(page_run.status, 0) << method << ": " << page_run.err;
    const std::string page = read_file(dir.path() / "gcmfi_report.html");
    EXPECT_NE(page.find("As the run printed them in <code>run.log</code>"), std::string::npos);
    // The multiplicative adjustment prints no value at the cut.
    const auto audit = page.find("<tr><td>Jan</td>", page.find("As the run printed them"));
    const std::string jan = page.substr(audit, page.find("</tr>", audit) - audit);
    std::vector<std::string> cells;
    for (auto at = jan.find("<td>"); at != std::string::npos; at = jan.find("<td>", at + 1)) {
      cells.push_back(jan.substr(at + 4, jan.find("</td>", at) - at - 4));
    }
    // Seven cells: the month name and the six printed values.
    ASSERT_EQ(cells.size(), 7u) << jan;
    // The fourth cell is a dash exactly for method 2 and holds a value for methods 0 and 1.
    EXPECT_EQ(cells[3] == "&#8211;", std::string(method) == "2") << method << ": " << jan;
    // A log of another method is refused.
    auto other = args;
    // The other method is 1 for method 0 and 0 for methods 1 and 2.
    other[7] = std::string(method) == "0" ? "1" : "0";
    write_file(dir.path() / "other.log", raincorr(dir.path(), other).out);
    // Running args again puts the folder's files back to those of the audited method, so only the
    // log belongs to another run.
    ASSERT_EQ(raincorr(dir.path(), args).status, 0);
    const auto refused = report(dir.path(), with(args, {"--log", "other.log"}));
    EXPECT_EQ(refused.status, 2) << method << ": " << refused.err;
    EXPECT_NE(refused.err.find("from another run"), std::string::npos) << refused.err;
  }
}

TEST(ReportRun, AlignsAnInputThatEndsBeforeTheWindow) {
  struct Case {
    int gcm_last, station_last;  // last day of 1982 in each input
    const char* held;
    std::vector<const char*> rows;
  };
  const Case cases[] = {
      // The GCM file ends on 10 April 1982. 9 April (day 99): dry at the
      // station, 693 % 53 / 4 + 0.2 = 1.2 mm in the GCM; 11 April (day 101):
      // dry at the station, no GCM day.
      {100,
       365,
       "Station 730 of 730; GCM raw 465 of 730; GCM corrected 465 of 730",
       {"\n1982-04-09,0,1.2,", "\n1982-04-11,0,,\n", "\n1982-12-31,"}},
      // The weather file ends on 27 October 1982. 28 October (day 301):
      // no station day, (301 * 17 + 1982) % 10 = 9 so a dry GCM day.
      {365,
       300,
       "Station 665 of 730; GCM raw 730 of 730; GCM corrected 730 of 730",
       {"\n1982-10-28,,0,", "\n1982-12-31,,"}},
  };
  for (const auto& c : cases) {
    // A fresh folder whose run used the shortened inputs.
    RunFolder f(c.gcm_last, c.station_last);
    const auto run = report(f.dir.path(), with(kArgs, {"--log", "run.log", "--csv", "days.csv"}));
    ASSERT_EQ(run.status, 0) << c.held << ": " << run.err;
    const std::string page = read_file(f.dir.path() / "gcmfi_report.html");
    EXPECT_NE(page.find(c.held), std::string::npos) << c.held;
    const std::string csv = read_file(f.dir.path() / "days.csv");
    // The CSV still has a row for every window day; a day an input lacks gets an empty cell, as in
    // "1982-04-11,0,,".
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 731) << c.held;
    for (const char* row : c.rows) EXPECT_NE(csv.find(row), std::string::npos) << row;
  }
}

TEST(ReportRun, RefusesWhatIsNotOneRun) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;  // applied to a complete run's folder
    std::vector<std::string> extra;              // after the run's arguments
    std::vector<std::string> args = kArgs;
    std::vector<const char*> says;
  };
  // Erases from just after the next-to-last newline. "a\nb\n" becomes "a\n". The file must end
  // with a newline and hold at least two lines, or rfind finds none and everything is erased.
  const auto drop_last_line = [](const fs::path& p) {
    std::string text = read_file(p);
    text.erase(text.rfind('\n', text.size() - 2) + 1);
    write_file(p, text);
  };
  const std::vector<Case> cases = {
      {"no corrected series",
       [](const fs::path& d) { fs::remove(d / "gcmfi_cd.pcp"); },
       {},
       kArgs,
       {"cannot open \"gcmfi_cd.pcp\"", "run raincorr first", "raincorr stobs.wtd gcmfile.txt"}},
      {"no detail file",
       [](const fs::path& d) { fs::remove(d / "gcmfi_c.pcp"); },
       {},
       kArgs,
       {"\"gcmfi_c.pcp\"", "run raincorr first"}},
      {"no kept series",
       [](const fs::path& d) { fs::remove(d / "gcmfi.pcp"); },
       {},
       kArgs,
       {"\"gcmfi.pcp\"", "run raincorr first"}},
      {"no input",
       [](const fs::path& d) { fs::remove(d / "stobs.wtd"); },
       {},
       kArgs,
       {"\"stobs.wtd\""}},
      {"station file without the first year",
       [](const fs::path& d) {
         std::string text = read_file(d / "stobs.wtd");
         // Removes every station line of 1981: from the first line of 1981 up to the first line of
         // 1982.
         text.erase(text.find("1981001"), text.find("1982001") - text.find("1981001"));
         write_file(d / "stobs.wtd", text);
       },
       {},
       kArgs,
       {"cannot take the window days of \"stobs.wtd\": End of file reached, the word not "
        "matched, no meaning.",
        "the run of these arguments fails the same way"}},
      {"corrected series a day short",
       [&](const fs::path& d) { drop_last_line(d / "gcmfi_cd.pcp"); },
       {},
       kArgs,
       {"\"gcmfi_cd.pcp\" holds 729 days but \"gcmfi.pcp\" 730", "run raincorr first"}},
      {"detail file a day short",
       [&](const fs::path& d) { drop_last_line(d / "gcmfi_c.pcp"); },
       {},
       kArgs,
       {"\"gcmfi_c.pcp\" holds 729 days"}},
      {"a value file of another run",
       // Line 2: 2 January 1981, 14 % 53 / 4 + 0.2 = 3.7 mm.
       [](const fs::path& d) {
         std::string values = read_file(d / "gcmfi.pkp");
         const auto second = values.find('\n') + 1;
         // ASSERT inside the lambda leaves only the lambda. Replacing five characters keeps the
         // newline, so the file keeps its length and layout.
         ASSERT_EQ(values.substr(second, 6), "  3.7\n");
         values.replace(second, 5, "  9.9");
         write_file(d / "gcmfi.pkp", values);
       },
       {},
       kArgs,
       {"\"gcmfi.pkp\" and \"gcmfi.pcp\" differ from 1981-01-02 on", "run raincorr first"}},
      {"another window",
       [](const fs::path&) {},
       {},
       {"stobs.wtd", "gcmfile.txt", "1981", "1982", "1", "365", "0.1", "0"},
       {"\"stobs.pkp\" holds 730 values but the window of \"stobs.wtd\" has 365 days"}},
      {"another threshold",
       [](const fs::path&) {},
       {},
       {"stobs.wtd", "gcmfile.txt", "1981", "1983", "1", "365", "0.5", "0"},
       {"\"gcmfi_c.pcp\" holds the observed gamma fit"}},
      {"a log of another threshold",
       [](const fs::path& d) {
         // The other-threshold run happens in a separate folder, so that only run.log in the run's
         // folder comes from it.
         ScratchDir other;
         write_inputs(other.path());
         const auto run = raincorr(
             other.path(), {"stobs.wtd", "gcmfile.txt", "1981", "1983", "1", "365", "0.5", "0"});
         write_file(d / "run.log", run.out);
       },
       {"--log", "run.log"},
       kArgs,
       {"\"run.log\", line ", "from another run", "| tee run.log"}},
      {"a log of other files",
       [](const fs::path& d) {
         std::string log = read_file(d / "run.log");
         log.replace(log.find("stobs.wtd"), 9, "other.wtd");
         write_file(d / "run.log", log);
       },
       {"--log", "run.log"},
       kArgs,
       {"\"run.log\", line 1:", "from another run"}},
      {"a cut log",
       [](const fs::path& d) {
         const std::string log = read_file(d / "run.log");
         // Keeps the log only up to the line the report requires, so the check finds the log cut.
         write_file(d / "run.log", log.substr(0, log.find("Determining which case")));
       },
       {"--log", "run.log"},
       kArgs,
       {"without \"Determining which case...\"", "is cut"}},
      {"a log without its end",
       [](const fs::path& d) {
         const std::string log = read_file(d / "run.log");
         // Drops the end marker and everything after it.
         write_file(d / "run.log", log.substr(0, log.find("---D O N E---")));
       },
       {"--log", "run.log"},
       kArgs,
       {"without \"---D O N E---\"", "is cut"}},
      {"no log",
       [](const fs::path&) {},
       {"--log", "nolog.txt"},
       kArgs,
       {"cannot open the log \"nolog.txt\""}},
  };
  for (const auto& c : cases) {
    // A fresh run per case, so no spoiled file carries into the next one.
    RunFolder f;
    c.spoil(f.dir.path());
    const auto run = report(f.dir.path(), with(c.args, c.extra));
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_TRUE(run.err.starts_with("raincorr-report: ")) << c.name << ": " << run.err;
    for (const char* s : c.says)
      EXPECT_NE(run.err.find(s), std::string::npos) << c.name << ": " << run.err;
    EXPECT_FALSE(fs::exists(f.dir.path() / "gcmfi_report.html")) << c.name;
  }
}

// Replaces the text `from` in the line of `file` that starts with `line`.
void edit_line(const fs::path& file, const std::string& line, const std::string& from,
               const std::string& to) {
  std::string text = read_file(file);
  // The match must start a line and cannot be the first line, because "\n" is prepended.
  const auto at = text.find("\n" + line);
  ASSERT_NE(at, std::string::npos) << line;
  const auto field = text.find(from, at + 1);
  // The text to replace must lie within that line; a match found further on fails here instead of
  // editing another line.
  ASSERT_LT(field, text.find('\n', at + 1)) << line << ": " << from;
  text.replace(field, from.size(), to);
  write_file(file, text);
}

// The page scores only the data the run used: an input changed after the
// run, or arguments the run did not have, are refused even without --log.
TEST(ReportRun, RefusesInputsOrArgumentsTheRunDidNotHave) {
  // kArgs with only the method, at index 7, replaced.
  const auto method = [](const char* m) {
    auto args = kArgs;
    args[7] = m;
    return args;
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;  // after a run of kArgs (method 0)
    std::vector<std::string> args;               // the report's
    std::vector<const char*> says;
  };
  const std::vector<Case> cases = {
      {"a wet station day changed, method 2",
       [&](const fs::path& d) {
         // Reruns raincorr with method 2 first, so the folder holds a method-2 run before the
         // input changes.
         ASSERT_EQ(raincorr(d, method("2")).status, 0);
         // 5 March 1982: 18.7 mm.
         edit_line(d / "stobs.wtd", "1982064", "  18.7", "  18.8");
       },
       method("2"),
       {"\"stobs.wtd\" differs from the run's window values in \"stobs.pkp\" from 1982-03-05 on",
        "18.7 in the run, 18.8 now", "run raincorr first"}},
      {"a dry station day changed within the threshold, method 0",
       // 6 March 1982: dry, 0.1 mm stays dry at a threshold of 0.1, so no fit
       // changes.
       [&](const fs::path& d) { edit_line(d / "stobs.wtd", "1982065", "   0.0", "   0.1"); },
       kArgs,
       {"from 1982-03-06 on", "0 in the run, 0.1 now"}},
      {"a GCM day changed",
       // 1 July 1981, day 182: 1274 % 53 / 4 + 0.2 = 0.7 mm.
       [&](const fs::path& d) { edit_line(d / "gcmfile.txt", " 1 Jul 1981", "0.70", "9.70"); },
       kArgs,
       {"\"gcmfile.txt\" differs from the run's series \"gcmfi.pcp\" from 1981-07-01 on"}},
      {"another threshold, method 2",
       [&](const fs::path& d) { ASSERT_EQ(raincorr(d, method("2")).status, 0); },
       {"stobs.wtd", "gcmfile.txt", "1981", "1983", "1", "365", "0.5", "2"},
       {"\"gcmfi_cd.pcp\" differs from what these arguments give from 1981-",
        "by the ratio of the monthly means", "run raincorr first"}},
      {"method 0 given for a method-2 run",
       // The detail file a method-2 run leaves is that of the run before.
       [&](const fs::path& d) { ASSERT_EQ(raincorr(d, method("2")).status, 0); },
       kArgs,
       {"\"gcmfi_c.pcp\" and \"gcmfi_cd.pcp\" differ from 1981-01-0"}},
      {"method 1 given for a method-0 run",
       [](const fs::path&) {},
       method("1"),
       {"\"gcmfi_c.pcp\" holds no rank", "method 0"}},
      {"method 0 given for a method-1 run",
       [&](const fs::path& d) { ASSERT_EQ(raincorr(d, method("1")).status, 0); },
       kArgs,
       {"\"gcmfi_c.pcp\" holds ranks", "method 1"}},
  };
  for (const auto& c : cases) {
    RunFolder f;
    c.spoil(f.dir.path());
    const auto run = report(f.dir.path(), c.args);
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    for (const char* s : c.says)
      EXPECT_NE(run.err.find(s), std::string::npos) << c.name << ": " << run.err;
    EXPECT_FALSE(fs::exists(f.dir.path() / "gcmfi_report.html")) << c.name;
  }
}

TEST(ReportRun, NeverWritesOverTheRunsFiles) {
  RunFolder f;
  const fs::path& dir = f.dir.path();
  std::map<std::string, std::string> before;
  for (const auto& name : list_files(dir)) before[name] = read_file(dir / name);
  // A hard link to the station file, a relative symbolic link to the GCM file, and an absolute one
  // to the corrected series: run files under names of their own.
  fs::create_hard_link(dir / "stobs.wtd", dir / "hard.html");
  fs::create_symlink("gcmfile.txt", dir / "soft.csv");
  fs::create_symlink(dir / "gcmfi_cd.pcp", dir / "absolute.txt");
  struct Case {
    std::vector<std::string> extra;
    const char* says;
  };
  const Case cases[] = {
      {{"-o", "gcmfi_cd.pcp"}, "\"gcmfi_cd.pcp\" is a file of the run"},
      {{"--csv", "./stobs.wtd"}, "\"./stobs.wtd\" is a file of the run"},
      {{"--log", "run.log", "--summary", "run.log"}, "\"run.log\" is a file of the run"},
      // The same files under other names.
      {{"-o", "hard.html"}, "\"hard.html\" is a file of the run"},
      {{"--csv", "soft.csv"}, "\"soft.csv\" is a file of the run"},
      {{"--summary", "absolute.txt"}, "\"absolute.txt\" is a file of the run"},
  };
  for (const auto& c : cases) {
    const auto run = report(dir, with(kArgs, c.extra));
    // An output that names a file of the run is refused with status 1, not the status 2 of a run
    // that does not check out.
    EXPECT_EQ(run.status, 1) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  for (const auto& [name, content] : before) EXPECT_EQ(read_file(dir / name), content) << name;
  // The symbolic link itself is still there, and nothing was written through it.
  EXPECT_TRUE(fs::is_symlink(dir / "soft.csv"));
  EXPECT_FALSE(fs::exists(dir / "gcmfi_report.html"));
}

// Every output is checked before any is written, written under a temporary
// name in its folder and renamed at the end: a refusal leaves no output
// and no temporary file, and what was there before stays as it was.
TEST(ReportRun, OutputsAppearWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;
    std::vector<std::string> extra;
    int status;
    std::vector<const char*> says;
    std::vector<std::string> absent;  // names that must not exist afterwards
  };
  // An old page at the default name, so every case also checks that a refused report leaves an
  // existing output as it was.
  const auto page_exists = [](const fs::path& d) { write_file(d / "gcmfi_report.html", "old"); };
  const std::vector<Case> cases = {
      {"a folder that does not exist",
       page_exists,
       {"--csv", "nodir/d.csv", "--summary", "s.txt"},
       2,
       {"cannot write \"nodir/d.csv\": folder \"nodir\": No such file or directory"},
       {"nodir", "s.txt"}},
      {"one name twice",
       page_exists,
       {"-o", "same.html", "--csv", "same.html"},
       1,
       {"\"same.html\" and \"same.html\" name the same file"},
       {"same.html"}},
      {"one new file under two spellings",
       [&](const fs::path& d) {
         page_exists(d);
         // "sub" must exist for "sub/../d.csv" to lead back to "d.csv".
         fs::create_directory(d / "sub");
       },
       {"--csv", "d.csv", "--summary", "sub/../d.csv"},
       1,
       {"\"d.csv\" and \"sub/../d.csv\" name the same file"},
       {"d.csv"}},
      {"one file through a hard link",
       [&](const fs::path& d) {
         page_exists(d);
         fs::create_hard_link(d / "gcmfi_report.html", d / "twin.txt");
       },
       {"--summary", "twin.txt"},
       1,
       {"\"gcmfi_report.html\" and \"twin.txt\" name the same file"},
       {}},
      {"a symbolic link",
       [&](const fs::path& d) {
         page_exists(d);
         write_file(d / "target.txt", "kept");
         fs::create_symlink("target.txt", d / "link.csv");
       },
       {"--csv", "link.csv"},
       1,
       {"\"link.csv\" is a symbolic link"},
       {}},
      {"a dangling symbolic link",
       [&](const fs::path& d) {
         page_exists(d);
         fs::create_symlink("nowhere.txt", d / "link.txt");
       },
       {"--summary", "link.txt"},
       1,
       {"\"link.txt\" is a symbolic link"},
       {"nowhere.txt"}},
      {"a read-only file",
       [&](const fs::path& d) {
         page_exists(d);
         write_file(d / "s.txt", "kept");
         // Read-only at the file level gives status 2, whereas names refused outright give status
         // 1.
         fs::permissions(d / "s.txt", fs::perms::owner_read | fs::perms::group_read);
       },
       {"--summary", "s.txt"},
       2,
       {"cannot write \"s.txt\": the file is read-only"},
       {}},
      {"a folder",
       [&](const fs::path& d) {
         page_exists(d);
         fs::create_directory(d / "out.csv");
       },
       {"--csv", "out.csv"},
       1,
       {"\"out.csv\" is a folder"},
       {}},
  };
  for (const auto& c : cases) {
    RunFolder f;
    const fs::path& dir = f.dir.path();
    c.setup(dir);
    std::map<std::string, std::string> before;
    for (const auto& name : list_files(dir)) before[name] = read_file(dir / name);
    const auto run = report(dir, with(kArgs, c.extra));
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    for (const char* s : c.says)
      EXPECT_NE(run.err.find(s), std::string::npos) << c.name << ": " << run.err;
    // The same number of files as before, so no temporary is left behind, and every earlier file
    // keeps its content.
    EXPECT_EQ(list_files(dir).size(), before.size()) << c.name;
    for (const auto& [name, content] : before)
      EXPECT_TRUE(read_file(dir / name) == content) << c.name << ": " << name << " changed";
    for (const auto& name : c.absent)
      EXPECT_FALSE(fs::exists(dir / name)) << c.name << ": " << name;
  }
}

// The report writes its outputs and nothing else, not in TMPDIR either,
// even for a GCM name that climbs out of the run's folder and back (the run
// takes it: its stem, "abcde", holds no '/').
TEST(ReportRun, WritesNothingButItsOutputs) {
  ScratchDir top;
  const fs::path run_dir = top.path() / "run";
  const fs::path tmp = top.path() / "tmp";
  // "abcde" must exist inside the run's folder so that "abcde/../../gcmfile.txt" climbs through it
  // to the GCM file in the top folder.
  fs::create_directories(run_dir / "abcde");
  fs::create_directory(tmp);
  write_inputs(top.path());
  // Only the station file moves into the run's folder; the GCM file stays one level up, reached
  // through the climbing name.
  fs::rename(top.path() / "stobs.wtd", run_dir / "stobs.wtd");
  auto args = kArgs;
  args[1] = "abcde/../../gcmfile.txt";
  ASSERT_EQ(raincorr(run_dir, args).status, 0);
  const auto run = run_program(REPORT_EXE, with(args, {"-o", "page.html"}), run_dir,
                               {"SOURCE_DATE_EPOCH=1765000000", "TMPDIR=" + tmp.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(run_dir / "page.html"));
  // The given TMPDIR is still empty after the report.
  EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
  // The top folder still lists only the GCM file, so nothing was written beside it by following
  // the climbing name.
  EXPECT_EQ(list_files(top.path()), (std::set<std::string>{"gcmfile.txt"}));
}

// A FIFO and a character device are written through and stay what they
// are; the texts they get are those a plain file gets.
TEST(ReportRun, WritesThroughAFifoAndADevice) {
  RunFolder f;
  const fs::path& dir = f.dir.path();
  // A run to plain files gives the reference texts that the FIFO and the device runs must match.
  ASSERT_EQ(report(dir, with(kArgs, {"--csv", "days.csv", "--summary", "s.txt"})).status, 0);
  ASSERT_EQ(run_program("mkfifo", {"pipe"}, dir).status, 0);
  // The reader gives up after a minute, so that a report that never opens
  // the FIFO fails the test instead of hanging it.
  auto args = std::vector<std::string>{
      "-c",
      "timeout 60 cat pipe >got.csv & reader=$!; \"$@\"; status=$?; wait $reader; exit $status",
      "sh", REPORT_EXE};
  args = with(with(args, kArgs), {"--csv", "pipe"});
  const auto piped = run_program("sh", args, dir, {"SOURCE_DATE_EPOCH=1765000000"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  // The FIFO is still a FIFO, and what cat read through it equals the plain CSV.
  EXPECT_EQ(read_file(dir / "got.csv"), read_file(dir / "days.csv"));

  // A device node of its own (the null device), so that a fault replaces
  // nothing outside the test's folder.
  if (run_program("mknod", {"null", "c", "1", "3"}, dir).status != 0) {
    GTEST_SKIP() << "mknod is not allowed here";
  }
  // The page goes to the device and the summary to a plain file, which must match the summary of
  // the earlier run.
  const auto devnull = report(dir, with(kArgs, {"-o", "null", "--summary", "s2.txt"}));
  EXPECT_EQ(devnull.status, 0) << devnull.err;
  EXPECT_TRUE(fs::is_character_file(dir / "null"));
  EXPECT_EQ(read_file(dir / "s2.txt"), read_file(dir / "s.txt"));
}

// A message shows a byte it quotes from a file as \xNN, so that a NUL
// does not cut it, and a file that cannot be opened comes with the
// system's reason.
TEST(ReportRun, MessagesAreWholeAndSayWhy) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::vector<std::string> extra;
    std::vector<std::string> says;
  };
  // Overwrites the one byte at offset at with NUL and keeps the file's length.
  const auto put_nul = [](const fs::path& p, std::size_t at) {
    std::string text = read_file(p);
    text[at] = '\0';
    write_file(p, text);
  };
  const std::vector<Case> cases = {
      {"a NUL in a log line",
       [&](const fs::path& d) {
         const std::string log = read_file(d / "run.log");
         // Offset 4 is the "a" of "Preparing", so the message quotes "Prep\x00ring".
         put_nul(d / "run.log", log.find("Preparing") + 4);
       },
       {"--log", "run.log"},
       {"it reads \"Prep\\x00ring daily GCM data from gcmfile.txt please wait...\" where this "
        "run prints"}},
      {"a NUL in the detail file's gamma fit",
       [&](const fs::path& d) { put_nul(d / "gcmfi_c.pcp", 33); },
       {},
       {"holds the observed gamma fit \"", "\\x00", "for month 1, but these arguments give"}},
      {"a missing output of the run",
       [](const fs::path& d) { fs::remove(d / "gcmfi_cd.pcp"); },
       {},
       {"cannot open \"gcmfi_cd.pcp\": No such file or directory; run raincorr first"}},
      {"an input that is a folder",
       [](const fs::path& d) {
         fs::remove(d / "stobs.wtd");
         fs::create_directory(d / "stobs.wtd");
       },
       {},
       {"cannot open the input file \"stobs.wtd\": it is a folder"}},
      {"a log that is not there",
       [](const fs::path&) {},
       {"--log", "none.log"},
       {"cannot open the log \"none.log\": No such file or directory"}},
  };
  for (const auto& c : cases) {
    RunFolder f;
    c.spoil(f.dir.path());
    const auto run = report(f.dir.path(), with(kArgs, c.extra));
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    // The message carries no raw NUL, so nothing after the quoted byte is cut off.
    EXPECT_EQ(run.err.find('\0'), std::string::npos) << c.name;
    for (const auto& s : c.says)
      EXPECT_NE(run.err.find(s), std::string::npos) << c.name << ": " << run.err;
  }
}

TEST(ReportRun, RefusesAFolderWithoutARun) {
  ScratchDir dir;
  write_inputs(dir.path());
  // Only the inputs are there, with no run in the folder.
  const auto run = report(dir.path(), kArgs);
  EXPECT_EQ(run.status, 2);
  // The first missing file named is "gcmfi.pcp", and the message repeats the raincorr command to
  // run, built from these arguments.
  EXPECT_NE(
      run.err.find("cannot open \"gcmfi.pcp\": No such file or directory; run raincorr first in "
                   "this folder with the same arguments:\n  raincorr stobs.wtd gcmfile.txt 1981 "
                   "1983 1 365 0.1 0\n"),
      std::string::npos)
      << run.err;
}

TEST(ReportRun, BadCommandLinesEndWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"stobs.wtd", "gcmfile.txt", "1981", "1983", "1", "365"}, "At least 7 required"},
      {{"stobs.wtd", "gcmfile.txt", "1981", "1983", "1", "365", "wet"}, "raincorr refuses"},
      {{"stobs.wtd", "gcmfile.txt", "1981", "1983", "1", "365", "0.1", "3"}, "raincorr refuses"},
      {with(kArgs, {"--bogus"}), "--bogus"},
  };
  ScratchDir dir;
  write_inputs(dir.path());
  for (const auto& c : cases) {
    const auto run = report(dir.path(), c.args);
    EXPECT_EQ(run.status, 1) << c.args.size() << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // --help ends with status 0 and lists the --log option on standard output.
  const auto help = report(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--log"), std::string::npos);
  const auto bad_epoch =
      run_program(REPORT_EXE, kArgs, dir.path(), {"SOURCE_DATE_EPOCH=yesterday"});
  EXPECT_EQ(bad_epoch.status, 1);
  EXPECT_NE(bad_epoch.err.find("SOURCE_DATE_EPOCH"), std::string::npos);
}

}  // namespace
}  // namespace raincorr::testing
