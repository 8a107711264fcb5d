// raincorr-convert ghcn, through its library: GHCN-Daily records to the
// weather layout.
#include "convert/ghcn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/convert/station_fixture.h"

namespace raincorr::convert {
namespace {

namespace fs = std::filesystem;
using raincorr::testing::dly_record;
using raincorr::testing::dly_year;
using raincorr::testing::read_file;
using raincorr::testing::ScratchDir;
using raincorr::testing::weather_file;
using raincorr::testing::write_file;

// Station identifier used in every record: 11 characters, which with the year (4), month (2) and
// element (4) make the 21-column record head that the tests search for, as in kId + "200103TMAX".
const std::string kId = "KE000063740";
// The four six-column fields of a day with no temperatures and 0.0 mm of rain; weather_file takes
// it as the tail of every day not listed otherwise.
const std::string kDry = " -99.0 -99.0 -99.0   0.0";  // no temperatures, no rain

// Outcome of one conversion: ok is set only when write_weather returns, and error holds the
// ConvertFailure text otherwise.
struct Result {
  bool ok = false;
  std::string out;  // the weather file, empty when none was written
  std::string log;
  std::string error;
};

// Writes the record text to st.dly, converts it to st.wtd and collects the log, the error and the
// output file. Only ConvertFailure is caught, so any other exception fails the test. Every caller
// holds a ScratchDir first, around these relative file names.
Result convert(const std::string& dly, std::optional<int> from = {}, std::optional<int> to = {},
               MissingPolicy missing = MissingPolicy::kRefuse) {
  write_file("st.dly", dly);
  Result r;
  std::ostringstream log;
  try {
    // read_ghcn runs before write_weather, so a record that cannot be parsed throws before
    // anything is logged or written.
    write_weather(read_ghcn("st.dly", from, to), missing, "st.dly", "st.wtd", log);
    r.ok = true;
  } catch (const ConvertFailure& e) {
    r.error = e.what();
  }
  // The log is kept on failure too, so tests can see what was printed before a refusal.
  r.log = log.str();
  r.out = read_file("st.wtd");
  return r;
}

TEST(Ghcn, WholeYearsWithRainAndTemperatures) {
  // 2001-02-01 has 12.5 mm; TMAX is 25.3 and TMIN -1.2 every day except a
  // -9999 TMAX on 5 March and a TMIN that failed its check on 6 March;
  // other elements are ignored whatever they hold.
  const std::string prcp = dly_record(kId, 2001, 1, "PRCP", 0) +
                           dly_record(kId, 2001, 2, "PRCP", 0, {{1, {125, ' '}}}) + [] {
                             std::string s;
                             for (int m = 3; m <= 12; ++m) s += dly_record(kId, 2001, m, "PRCP", 0);
                             return s;
                           }();
  // A year of TMAX at 25.3 degrees; its March record is swapped below for one carrying the -9999
  // day.
  std::string tmax = dly_year(kId, 2001, "TMAX", 253);
  // A record is 21 head columns plus 31 days of 8 columns (5 for the value, 3 for flags): 269. The
  // substr drops the new record's newline, so the original newline stays in place.
  tmax.replace(tmax.find(kId + "200103TMAX"), 269,
               dly_record(kId, 2001, 3, "TMAX", 253, {{5, {-9999, ' '}}}).substr(0, 269));
  std::string tmin = dly_year(kId, 2001, "TMIN", -12);
  tmin.replace(tmin.find(kId + "200103TMIN"), 269,
               dly_record(kId, 2001, 3, "TMIN", -12, {{6, {-12, 'I'}}}).substr(0, 269));
  // A SNWD record of 21 head columns and 248 junk columns: it parses only if elements other than
  // PRCP, TMAX and TMIN are skipped unread.
  const std::string snow = kId + "200101SNWD" + std::string(248, 'x') + "\n";

  struct Case {
    const char* label;
    std::string dly;
    std::string want;
  };
  // Records are given in any element order; a day without TMIN keeps -99.0 in its field, as in
  // "TMAX alone".
  const Case cases[] = {
      {"PRCP only", prcp,
       weather_file(kId, 2001, 2001, kDry, {{"2001-02-01", " -99.0 -99.0 -99.0  12.5"}})},
      {"PRCP, TMAX, TMIN and SNWD", snow + tmax + prcp + tmin,
       weather_file(kId, 2001, 2001, " -99.0  25.3  -1.2   0.0",
                    {{"2001-02-01", " -99.0  25.3  -1.2  12.5"},
                     {"2001-03-05", " -99.0 -99.0  -1.2   0.0"},
                     {"2001-03-06", " -99.0  25.3 -99.0   0.0"}})},
      {"TMAX alone", tmax + prcp,
       weather_file(kId, 2001, 2001, " -99.0  25.3 -99.0   0.0",
                    {{"2001-02-01", " -99.0  25.3 -99.0  12.5"},
                     {"2001-03-05", " -99.0 -99.0 -99.0   0.0"}})},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Result r = convert(c.dly);
    ASSERT_TRUE(r.ok) << c.label << ": " << r.error;
    EXPECT_EQ(r.out, c.want) << c.label;
    // 2001 is not a leap year: 365 days. None are missing because every PRCP day is present.
    EXPECT_EQ(r.log, "station " + kId + ", 2001..2001: 365 days written, 0 missing\n") << c.label;
  }
}

TEST(Ghcn, MissingDaysAreTabledPerYear) {
  // 2001: -9999 on 5 March, a failed quality check on 7 March; 2002: no
  // PRCP record for June (30 days).
  std::string dly = dly_year(kId, 2001, "PRCP", 3) + dly_year(kId, 2002, "PRCP", 3);
  dly.replace(
      dly.find(kId + "200103PRCP"), 269,
      dly_record(kId, 2001, 3, "PRCP", 3, {{5, {-9999, ' '}}, {7, {42, 'D'}}}).substr(0, 269));
  // Removes the June 2002 PRCP record: 269 columns plus its newline.
  dly.erase(dly.find(kId + "200206PRCP"), 270);
  // 2 missing days in 2001 plus the 30 days of June 2002 make the 32 of the heading.
  const std::string table =
      "\"st.dly\": 32 missing days in 2001..2002:\n"
      "  year  missing  first missing day\n"
      "  2001        2  2001-03-05\n"
      "  2002       30  2002-06-01\n";
  {
    ScratchDir dir;
    const Result r = convert(dly);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, table +
                           "pick complete years with --from and --to, or pass --missing dry to "
                           "write missing days as 0.0 mm");
    // A refusal leaves no partial weather file behind.
    EXPECT_FALSE(fs::exists("st.wtd"));
  }
  {
    ScratchDir dir;
    const Result r = convert(dly, {}, {}, MissingPolicy::kDry);
    ASSERT_TRUE(r.ok) << r.error;
    // Under kDry every missing day is written as kDry; all other days hold 3 tenths, written 0.3
    // mm.
    std::map<std::string, std::string> zero = {{"2001-03-05", kDry}, {"2001-03-07", kDry}};
    for (int d = 1; d <= 30; ++d)
      zero[std::string("2002-06-") + (d < 10 ? "0" : "") + std::to_string(d)] = kDry;
    EXPECT_EQ(r.out, weather_file(kId, 2001, 2002, " -99.0 -99.0 -99.0   0.3", zero));
    // The table is logged even when the run goes on, followed by the kDry note and the summary:
    // 365 + 365 = 730 days.
    EXPECT_EQ(r.log, table + "written as 0.0 mm (--missing dry)\n" + "station " + kId +
                         ", 2001..2002: 730 days written, 32 missing\n");
  }
}

TEST(Ghcn, ARunOfYearsWithoutADayIsOneRowOfTheTable) {
  // PRCP for 1990 and 2000 only: 1991..1999 have no day, 9 years of which
  // 1992 and 1996 are leap, 9 * 365 + 2 = 3287 days.
  ScratchDir dir;
  // With the default policy the gap is refused. The nine empty years are folded into one row
  // instead of nine.
  const Result r = convert(dly_year(kId, 1990, "PRCP", 0) + dly_year(kId, 2000, "PRCP", 0));
  EXPECT_EQ(r.error,
            "\"st.dly\": 3287 missing days in 1990..2000:\n"
            "  year  missing  first missing day\n"
            "  1991..1999: every day (3287 days)\n"
            "pick complete years with --from and --to, or pass --missing dry to write missing "
            "days as 0.0 mm");
}

TEST(Ghcn, YearLimits) {
  // PRCP for 2000..2003; a TMAX record of 1999 does not widen the default.
  std::string dly = dly_record(kId, 1999, 12, "TMAX", 300);
  // Each year's PRCP is 10 * (y - 1999) tenths, so 2000 writes 1.0 mm and 2003 writes 4.0 mm, and
  // every output line shows its year.
  for (int y = 2000; y <= 2003; ++y) dly += dly_year(kId, y, "PRCP", 10 * (y - 1999));
  struct Case {
    const char* label;
    std::optional<int> from;
    std::optional<int> to;
    int want_first;
    int want_last;
    const char* error;  // empty: written
  };
  // The default range follows the PRCP years only. A range reaching past them, or a year holding
  // only TMAX, counts every day of that year as missing: 366 for 2004, 365 for 1999.
  const Case cases[] = {
      {"default: first and last PRCP years", {}, {}, 2000, 2003, ""},
      {"--from 2001 --to 2002", 2001, 2002, 2001, 2002, ""},
      {"--from 2002", 2002, {}, 2002, 2003, ""},
      {"--to 2004, a year without records",
       {},
       2004,
       0,
       0,
       "366 missing days in 2000..2004:\n  year  missing  first missing day\n"
       "  2004      366  2004-01-01\n"},
      {"--from 1999, only a TMAX record", 1999, {}, 0, 0, "  1999      365  1999-01-01\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Result r = convert(dly, c.from, c.to);
    // An empty error means the case must convert; a non-empty one need only appear somewhere in
    // the refusal.
    if (*c.error != '\0') {
      EXPECT_FALSE(r.ok) << c.label;
      EXPECT_NE(r.error.find(c.error), std::string::npos) << c.label << ": " << r.error;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.label << ": " << r.error;
    std::string want;
    for (int y = c.want_first; y <= c.want_last; ++y) {
      char tail[32];
      // The rain field of year y: (y - 1999) mm in six columns, such as "   3.0" for 2002.
      std::snprintf(tail, sizeof tail, " -99.0 -99.0 -99.0%6.1f", (y - 1999) * 1.0);
      const std::string part = weather_file(kId, y, y, tail);
      // The file has one header, ending at "RAIN\n" (5 characters). Later years add only their day
      // lines after it.
      want += y == c.want_first ? part : part.substr(part.find("RAIN\n") + 5);
    }
    EXPECT_EQ(r.out, want) << c.label;
  }
}

TEST(Ghcn, RainOf1000MmDoesNotFitTheLayout) {
  struct Case {
    int tenths;
    const char* want;  // the line tail, or the refusal
  };
  // 9999 tenths is 999.9 mm, the largest rainfall accepted; one tenth more is refused.
  const Case cases[] = {
      {9999, " -99.0 -99.0 -99.0 999.9"},
      {10000, "\"st.dly\", 2001-05-05: rainfall 1000.0 mm cannot be written"},
      {25000, "\"st.dly\", 2001-05-05: rainfall 2500.0 mm cannot be written"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string dly = dly_year(kId, 2001, "PRCP", 0);
    dly.replace(dly.find(kId + "200105PRCP"), 269,
                dly_record(kId, 2001, 5, "PRCP", 0, {{5, {c.tenths, ' '}}}).substr(0, 269));
    const Result r = convert(dly);
    if (r.ok) {
      EXPECT_EQ(r.out, weather_file(kId, 2001, 2001, kDry, {{"2001-05-05", c.want}}));
    } else {
      // The refusal must begin with the file, the date and the rainfall, and no weather file may
      // exist.
      EXPECT_EQ(r.error.find(c.want), 0u) << r.error;
      EXPECT_FALSE(fs::exists("st.wtd"));
    }
  }
}

TEST(Ghcn, BadRecordsAreNamedByLine) {
  const std::string good = dly_record(kId, 2001, 1, "PRCP", 0);
  std::string bad_value = good;
  // Index 21 + 8 * 2 = 37 is the value of day 3, columns 38-42 counted from 1, as the expected
  // message names them.
  bad_value.replace(21 + 8 * 2, 5, "  1x3");
  struct Case {
    const char* label;
    std::string dly;
    const char* error;
  };
  const Case cases[] = {
      {"short record", good + good.substr(0, 100) + "\n",
       "\"st.dly\", line 2: a PRCP record has 269 columns; found 100"},
      {"not a number", good + "\n" + bad_value,
       "\"st.dly\", line 3: value of day 3 (columns 38-42) \"  1x3\" is not a number"},
      {"second station", good + dly_record("US000000001", 2001, 2, "PRCP", 0),
       "\"st.dly\", line 2: station \"US000000001\" follows station \"KE000063740\""},
      {"record given twice", good + good,
       "\"st.dly\", line 2: PRCP of 2001-01 is given a second time"},
      {"bad month", dly_record(kId, 2001, 13, "PRCP", 0),
       "\"st.dly\", line 1: month \"13\" in columns 16-17 is not 01..12"},
      // A year or month padded with blanks would name another century or
      // month; only all the digits are taken.
      {"blank-padded year", good + "KE000063740  1901PRCP" + good.substr(21),
       "\"st.dly\", line 2: year \"  19\" in columns 12-15 is not a year of four digits"},
      {"blank-padded month", good + "KE0000637402001 2PRCP" + good.substr(21),
       "\"st.dly\", line 2: month \" 2\" in columns 16-17 is not 01..12"},
      // Rainfall is never negative; -9999 alone marks a missing day.
      {"negative PRCP", dly_record(kId, 2001, 1, "PRCP", 0, {{5, {-50, ' '}}}),
       "\"st.dly\", line 1: PRCP of 2001-01-05 (columns 54-58) \"  -50\" is negative (tenths "
       "of mm; -9999 marks a missing day)"},
      {"PRCP -9998", dly_record(kId, 2001, 1, "PRCP", 0, {{31, {-9998, ' '}}}),
       "\"st.dly\", line 1: PRCP of 2001-01-31 (columns 262-266) \"-9998\" is negative"},
      // A TMIN of -999.8 would fill its field and run into TMAX.
      {"TMIN -999.8", good + dly_record(kId, 2001, 1, "TMIN", 0, {{2, {-9998, ' '}}}),
       "\"st.dly\", 2001-01-02: TMIN -999.8 degrees C cannot be written: raincorr's weather "
       "fields hold -99.9 to 999.9"},
      {"a NUL byte in the station", good + std::string("KE00006374\0", 11) + good.substr(11),
       "\"st.dly\", line 2: station \"KE00006374\\x00\" follows station \"KE000063740\""},
      {"no PRCP at all", dly_record(kId, 2001, 1, "TMAX", 0),
       "\"st.dly\" has no PRCP record; give the years with --from and --to"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Result r = convert(c.dly);
    EXPECT_FALSE(r.ok) << c.label;
    // find(...) == 0 requires the refusal to start with the expected text; any hint after it is
    // allowed.
    EXPECT_EQ(r.error.find(c.error), 0u) << c.label << ": " << r.error;
  }
}

}  // namespace
}  // namespace raincorr::convert
