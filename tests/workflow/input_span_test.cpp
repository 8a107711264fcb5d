// The first and last days of every kind of input, read from the files'
// ends, and the check that a pair's files hold its years.
#include "workflow/input_span.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "workflow/plan.h"
#include "workflow/safe_files.h"

#ifndef NCGEN_EXE
#error "NCGEN_EXE must name ncgen"
#endif

namespace raincorr::batch {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

std::string iso(const convert::Date& d) { return convert::iso_date(d); }

std::string span_text(const DaySpan& s) { return iso(s.first) + " " + iso(s.last); }

// A weather line of day `doy` of `year`.
std::string wtd_line(int year, int doy, const char* rain = "  0.0") {
  char code[8];
  std::snprintf(code, sizeof code, "%04d%03d", year, doy);
  return std::string(code) + "  20.0  25.0  14.0 " + rain + "\n";
}

const std::string kWtdHeader =
    "*WEATHER DATA : test\n\n@ INSI      LAT     LONG  ELEV\n  TEST   -1.300   36.800  1700\n\n"
    "@  DATE  SRAD  TMAX  TMIN  RAIN\n";

// A GHCN-Daily record of `element` for a month (values not read here).
std::string ghcn_record(int year, int month, const char* element) {
  char head[22];
  std::snprintf(head, sizeof head, "USC00000001%04d%02d%s", year, month, element);
  return std::string(head) + std::string(31 * 8, ' ') + "\n";
}

TEST(InputSpan, TextFilesFromTheirEnds) {
  struct Case {
    const char* name;
    const char* kind;  // wtd, gcm or dly
    std::string text;
    std::string want;  // "first last", or the refusal after the file's name
  };
  const std::string gcm_head = "model header one\nmodel header two\n";
  const Case cases[] = {
      {"weather after its header", "wtd",
       kWtdHeader + wtd_line(1976, 1) + wtd_line(1976, 2) + wtd_line(1980, 366),
       "1976-01-01 1980-12-31"},
      // Lines after the last day are kept for the pair's check to judge.
      {"weather with a blank line at its end", "wtd",
       kWtdHeader + wtd_line(1981, 32) + wtd_line(1981, 59) + "\n", "1981-02-01 1981-02-28"},
      {"weather without a date code", "wtd", kWtdHeader + "1981 1  20.0\n",
       ", line 7: does not begin with a date code YYYYDDD"},
      {"weather day 366 of a common year", "wtd", kWtdHeader + wtd_line(1981, 366),
       ", line 7: date code 1981366 names no day of 1981"},
      // Layout 1 (cleaned), 0 (raw free, date after the blank in columns
      // 23-26) and 2 (date after the blank in columns 39-45).
      {"GCM cleaned then raw", "gcm",
       gcm_head + " 1 Jan 1976          4.32\n" +
           "EXAMPLE_GCM_pr_day_A1B 31 Dec 2000  0.00000000E+00  lat=-1.25 lon=36.75 cell=0412\n",
       "1976-01-01 2000-12-31"},
      // Layout 2: columns 52-69 blank, the value after them.
      {"GCM layout 2", "gcm",
       gcm_head + std::string(38, 'N') + " 29 Feb 1984" + std::string(19, ' ') + "1.0E-08\n" +
           std::string(38, 'N') + "  1 Mar 1984" + std::string(19, ' ') + "1.0E-08\n",
       "1984-02-29 1984-03-01"},
      {"GCM with a blank last line", "gcm", gcm_head + " 1 Jan 1976          4.32\n\n",
       ": its last line \"\" gives no date (day, month Jan..Dec, year); raincorr reads every line "
       "after the two header lines as a day"},
      {"GCM 29 February of a common year", "gcm", gcm_head + "29 Feb 1981          4.32\n",
       ", line 3: the line gives the date 29 Feb 1981, which is not a day of the calendar"},
      {"GCM with only its header", "gcm", gcm_head, ": no data line after the two header lines"},
      {"GHCN from the first to the last PRCP record", "dly",
       ghcn_record(1975, 12, "TMAX") + ghcn_record(1976, 1, "PRCP") + ghcn_record(1976, 1, "TMIN") +
           ghcn_record(1999, 2, "PRCP") + ghcn_record(1999, 3, "SNOW"),
       "1976-01-01 1999-02-28"},
      {"GHCN short record", "dly", "USC0000000119760\n",
       ", line 1: the record is shorter than a GHCN-Daily record (21 columns before the values)"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const fs::path file = dir.path() / (std::string("input.") + c.kind);
    write_file(file, c.text);
    SpanReader spans;
    std::string got;
    try {
      const std::string k = c.kind;
      got = span_text(k == "wtd"   ? spans.weather(file)
                      : k == "gcm" ? spans.gcm_text(file)
                                   : spans.ghcn(file));
    } catch (const BatchError& e) {
      got = e.text();
    }
    const std::string shown = quoted(file);
    EXPECT_EQ(got, c.want.front() == ',' || c.want.front() == ':' ? shown + c.want : c.want)
        << c.name;
  }
}

// A file of decades: the check reads its first and last megabyte only, so
// a middle it never reads may hold anything.
TEST(InputSpan, ReadsOnlyTheEndsOfALargeFile) {
  ScratchDir dir;
  const fs::path file = dir.path() / "long.wtd";
  std::string text = kWtdHeader + wtd_line(1901, 1);
  text += std::string(3 << 20, '\n');
  text += wtd_line(2000, 366);
  write_file(file, text);
  SpanReader spans;
  EXPECT_EQ(span_text(spans.weather(file)), "1901-01-01 2000-12-31");
}

void ncgen(const fs::path& cdl, const fs::path& nc) {
  const std::string command =
      std::string(NCGEN_EXE) + " -o '" + nc.string() + "' '" + cdl.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A series of `days` steps of variable pr, one a day at noon from `first`
// days after the reference date, in `calendar`.
std::string cdl(const std::string& calendar, int first, int days, const char* var = "pr") {
  std::string times;
  for (int i = 0; i < days; ++i) times += (i ? ", " : "") + std::to_string(first + i) + ".5";
  std::string values;
  for (int i = 0; i < days; ++i) values += (i ? ", " : "") + std::string("1e-5");
  return "netcdf x {\ndimensions:\n  time = UNLIMITED ; lat = 1 ; lon = 1 ;\nvariables:\n"
         "  double time(time) ;\n    time:units = \"days since 1980-01-01\" ;\n"
         "    time:calendar = \"" +
         calendar +
         "\" ;\n  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
         "  double lon(lon) ;\n    lon:units = \"degrees_east\" ;\n  float " +
         var + "(time, lat, lon) ;\n    " + var +
         ":units = \"kg m-2 s-1\" ;\ndata:\n  lat = 0 ;\n  lon = 0 ;\n  time = " + times +
         " ;\n  " + var + " = " + values + " ;\n}\n";
}

TEST(InputSpan, NetcdfTimeAxisInTheRealCalendar) {
  std::string skipping = cdl("standard", 0, 2);  // its second step two days on
  skipping.replace(skipping.find("1.5"), 3, "2.5");
  struct Case {
    const char* name;
    std::vector<std::string> files;  // CDL texts, written as f0.nc, f1.nc, ...
    std::string want;
  };
  const Case cases[] = {
      {"standard calendar", {cdl("standard", 0, 366)}, "1980-01-01 1980-12-31"},
      // Two files in either order: the earliest first day, the latest last.
      {"two files", {cdl("standard", 366, 365), cdl("standard", 0, 366)}, "1980-01-01 1981-12-31"},
      // Files the conversion would refuse are refused by the check already,
      // in the conversion's words.
      {"two calendars",
       {cdl("standard", 366, 365), cdl("proleptic_gregorian", 0, 366)},
       "~use different calendars (proleptic_gregorian, standard)"},
      {"a gap between files",
       {cdl("standard", 0, 366), cdl("standard", 367, 365)},
       "~: a gap of 1 days (from 1981-01-01)"},
      {"steps that are not consecutive days",
       {skipping},
       ": time step 2 falls on 1980-01-03, expected the next day 1980-01-02"},
      // 365-day model days are real dates; the converter adds 29 February.
      {"noleap", {cdl("noleap", 0, 365)}, "1980-01-01 1980-12-31"},
      // A 360-day year is spread over the real year: model day 360 of 1980
      // is real 31 December.
      {"360_day", {cdl("360_day", 0, 360)}, "1980-01-01 1980-12-31"},
      {"unknown calendar", {cdl("lunar", 0, 2)}, ": calendar \"lunar\" is not supported"},
      {"no pr", {cdl("standard", 0, 2, "tas")}, ": no variable \"pr\""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const std::string name = std::string(1, 'f') + std::to_string(i);
      const fs::path text = dir.path() / (name + ".cdl");
      write_file(text, c.files[i]);
      files.push_back(dir.path() / (name + ".nc"));
      ncgen(text, files.back());
    }
    SpanReader spans;
    std::string got;
    try {
      got = span_text(spans.netcdf(files));
    } catch (const BatchError& e) {
      got = e.text();
    }
    if (c.want.front() == '~') {
      EXPECT_NE(got.find(c.want.substr(1)), std::string::npos) << c.name << ": " << got;
    } else if (c.want.front() == ':') {
      // The refusal names the file; the converter's calendar code words it.
      EXPECT_EQ(got.rfind(quoted(files.front()) + ": ", 0), 0u) << c.name << ": " << got;
      EXPECT_NE(got.find(c.want.substr(2)), std::string::npos) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

// A pair is refused when a file begins after 1 January of year1 or ends
// before the window's last day before year2; raincorr's year2 is the
// first year not analysed.
TEST(Coverage, RefusesPairsWhoseFilesMissTheirYears) {
  ScratchDir dir;
  std::string wtd = kWtdHeader;
  for (int y = 1976; y <= 1980; ++y)
    for (int d = 1; d <= (y % 4 == 0 ? 366 : 365); ++d) wtd += wtd_line(y, d);
  write_file(dir.path() / "stobs.wtd", wtd);
  write_file(dir.path() / "short.wtd", wtd + "\n");  // a blank line after 1980-12-31
  write_file(dir.path() / "gcmdaily.txt",
             "h1\nh2\n 1 Jan 1977          4.32\n30 Jun 1980          4.32\n");
  write_file(dir.path() / "USC00000001.dly",
             ghcn_record(1977, 1, "PRCP") + ghcn_record(1980, 6, "PRCP"));
  write_file(dir.path() / "pairs.csv",
             "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt\n"
             "ok,stobs.wtd,gcmdaily.txt,1977,1980,1,365,0.1,0,0\n"
             "inside,stobs.wtd,gcmdaily.txt,1977,1981,1,181,0.1,0,0\n"
             "late,stobs.wtd,gcmdaily.txt,1976,1980,1,365,0.1,0,0\n"
             "across,stobs.wtd,gcmdaily.txt,1977,1981,300,60,0.1,0,0\n"
             "blank,short.wtd,gcmdaily.txt,1977,1981,1,60,0.1,0,0\n"
             "blank-early,short.wtd,gcmdaily.txt,1977,1980,1,60,0.1,0,0\n"
             "ghcn,USC00000001.dly,gcmdaily.txt,1977,1981,1,120,0.1,0,0\n");
  const fs::path manifest = dir.path() / "pairs.csv";
  const auto pairs = read_manifest(manifest);
  std::string got;
  try {
    check_pairs(manifest, pairs, "");
  } catch (const ManifestError& e) {
    got = e.text();
  }
  const std::string m = manifest.string();
  const std::string gcm = "model \"" + (dir.path() / "gcmdaily.txt").string() + "\" holds ";
  // "ok", "inside" (day 181 is 30 June, in a leap year too) and
  // "blank-early" (its window never reaches the blank line) pass.
  EXPECT_EQ(got, m + ":4: " + gcm +
                     "1977-01-01 to 1980-06-30; the pair needs 1976-01-01 (1 January of year1) to "
                     "1979-12-31 (the window's last day before year2 1980)\n" +
                     m + ":5: " + gcm +
                     "1977-01-01 to 1980-06-30; the pair needs 1977-01-01 (1 January of year1) to "
                     "1980-12-31 (the window's last day before year2 1981)\n" +
                     m + ":6: station \"" + (dir.path() / "short.wtd").string() +
                     "\" ends in the line \"\" after its last day 1980-12-31, which raincorr would "
                     "read as a day of the window; remove it\n" +
                     // The window ends on 30 April, but the station is converted
                     // in whole years.
                     m + ":8: station \"" + (dir.path() / "USC00000001.dly").string() +
                     "\" holds 1977-01-01 to 1980-06-30; the pair needs 1977-01-01 to 1980-12-31 "
                     "(whole years year1 to year2 - 1, as the station is converted)\n");
}

// A raincorr-apply row: the station and the model must hold the
// calibration's years, the scenario the period's.
TEST(Coverage, ChecksTheCalibrationAndTheScenarioOfARaincorrApplyRow) {
  ScratchDir dir;
  std::string wtd = kWtdHeader;
  for (int y = 1976; y <= 1980; ++y)
    for (int d = 1; d <= (y % 4 == 0 ? 366 : 365); ++d) wtd += wtd_line(y, d);
  write_file(dir.path() / "stobs.wtd", wtd);
  write_file(dir.path() / "gcmdaily.txt",
             "h1\nh2\n 1 Jan 1977          4.32\n31 Dec 1980          4.32\n");
  write_file(dir.path() / "ssp.txt",
             "h1\nh2\n 1 Jan 2041          4.32\n30 Apr 2045          4.32\n");
  write_file(dir.path() / "pairs.csv",
             "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt,scenario,calibration,period,"
             "validate\n"
             "ok,stobs.wtd,gcmdaily.txt,,,1,365,0.1,,,ssp.txt,1977-1980,2041-2044,\n"
             "window,stobs.wtd,gcmdaily.txt,,,1,120,0.1,,,ssp.txt,1977-1980,2041-2045,\n"
             "cv,stobs.wtd,gcmdaily.txt,1977,1981,1,365,0.1,,,,,,4\n"
             "late,stobs.wtd,gcmdaily.txt,,,1,365,0.1,,,ssp.txt,1976-1980,2041-2044,\n"
             "short,stobs.wtd,gcmdaily.txt,,,1,365,0.1,,,ssp.txt,1977-1980,2041-2045,\n"
             // Without a period the scenario must hold the calibration years.
             "default,stobs.wtd,gcmdaily.txt,,,1,365,0.1,,,ssp.txt,1977-1980,,\n");
  const fs::path manifest = dir.path() / "pairs.csv";
  std::string got;
  try {
    check_pairs(manifest, read_manifest(manifest), "");
  } catch (const ManifestError& e) {
    got = e.text();
  }
  const std::string m = manifest.string();
  const std::string ssp = "scenario \"" + (dir.path() / "ssp.txt").string() + "\" holds ";
  EXPECT_EQ(got, m + ":5: model \"" + (dir.path() / "gcmdaily.txt").string() +
                     "\" holds 1977-01-01 to 1980-12-31; the calibration 1976-1980 needs "
                     "1976-01-01 (1 January of its first year) to 1980-12-31 (the window's last "
                     "day in its last year)\n" +
                     m + ":6: " + ssp +
                     "2041-01-01 to 2045-04-30; the period 2041-2045 needs 2041-01-01 (1 January "
                     "of its first year) to 2045-12-31 (the window's last day in its last year)\n" +
                     m + ":7: " + ssp +
                     "2041-01-01 to 2045-04-30; the period 1977-1980 needs 1977-01-01 (1 January "
                     "of its first year) to 1980-12-31 (the window's last day in its last year)\n");
}

}  // namespace
}  // namespace raincorr::batch
