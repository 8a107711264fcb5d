// raincorr-convert netcdf, through its library, on netCDF files that each
// test makes from CDL text with the real ncgen.
#include "convert/netcdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/convert/convert_support.h"

namespace raincorr::convert {
namespace {

namespace fs = std::filesystem;
using raincorr::testing::add_days;
using raincorr::testing::gcm_date;
using raincorr::testing::make_netcdf;
using raincorr::testing::read_file;
using raincorr::testing::ScratchDir;

// %.17g prints enough digits for the CDL value to read back as the same double.
std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Comma-separated CDL list, such as "1, 2.5".
std::string join(const std::vector<double>& v) {
  std::string s;
  for (std::size_t k = 0; k < v.size(); ++k) s += (k ? ", " : "") + num(v[k]);
  return s;
}

// A CDL file of variable pr(time, lat, lon) on a rectilinear grid; values
// run over time, then latitude, then longitude.
struct Cdl {
  std::string calendar = "standard";  // empty: no calendar attribute
  std::string time_units = "days since 2000-01-01";
  // By default, one time step and one cell holding 1 mm/day.
  std::vector<double> times = {0};
  std::string units = "mm/day";
  std::string type = "double";
  std::vector<double> lat = {0};
  std::vector<double> lon = {0};
  std::vector<double> values = {1};
  std::string attributes;   // more attributes of pr, one "pr:x = ... ;" each
  std::string values_text;  // CDL text of the values instead of `values` (NaN, Infinity)

  // time is UNLIMITED, which makes pr a record variable; the cut-file test relies on this and
  // replaces it. The pr values are listed in C order of pr(time, lat, lon), so lon varies fastest.
  std::string text() const {
    std::ostringstream o;
    o << "netcdf f {\ndimensions:\n  time = UNLIMITED ;\n  lat = " << lat.size()
      << " ;\n  lon = " << lon.size() << " ;\nvariables:\n  double time(time) ;\n"
      << "    time:units = \"" << time_units << "\" ;\n";
    // An empty calendar leaves the attribute out entirely, as the "no calendar attribute" cases
    // need.
    if (!calendar.empty()) o << "    time:calendar = \"" << calendar << "\" ;\n";
    o << "  double lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
      << "  double lon(lon) ;\n    lon:standard_name = \"longitude\" ;\n"
      << "  " << type << " pr(time, lat, lon) ;\n    pr:units = \"" << units << "\" ;\n"
      << attributes << "data:\n  time = " << join(times) << " ;\n  lat = " << join(lat)
      << " ;\n  lon = " << join(lon)
      << " ;\n  pr = " << (values_text.empty() ? join(values) : values_text) << " ;\n}\n";
    return o.str();
  }
};

// Consecutive model days 0, 1, ..., n-1 (stamped at noon) with values
// 1, 2, ..., n on a one-cell grid.
Cdl days(std::string calendar, std::string units, int n) {
  Cdl c;
  c.calendar = std::move(calendar);
  c.time_units = std::move(units);
  c.times.clear();
  c.values.clear();
  for (int k = 0; k < n; ++k) {
    c.times.push_back(k + 0.5);
    c.values.push_back(k + 1);
  }
  return c;
}

struct Result {
  bool ok = false;
  std::vector<std::string> lines;  // the whole output file
  std::string log;                 // what was printed
  std::string error;               // the refusal
};

// All files are made before the path list is built. A non-empty order replaces that list, so the
// converter can be given files out of time order.
Result convert(const std::vector<std::pair<std::string, Cdl>>& files, NetcdfOptions options = {},
               const std::vector<std::string>& order = {}) {
  Result r;
  std::vector<fs::path> paths;
  for (const auto& [name, cdl] : files) make_netcdf(name, cdl.text());
  for (const auto& [name, cdl] : files) paths.emplace_back(name);
  if (!order.empty()) paths.assign(order.begin(), order.end());
  std::ostringstream log;
  try {
    convert_netcdf(options, paths, "out.txt", log);
    r.ok = true;
  } catch (const ConvertFailure& e) {
    r.error = e.what();
  }
  r.log = log.str();
  // out.txt is read after failures too; refusal tests check separately that it does not exist.
  std::istringstream in(read_file("out.txt"));
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}

// The data lines expected for real days from `first` with `values`.
std::vector<std::string> want_lines(const std::string& first, const std::vector<double>& values) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < values.size(); ++k) {
    char value[32];
    std::snprintf(value, sizeof value, "%15.4f", values[k]);
    out.push_back(gcm_date(add_days(first, static_cast<int>(k))) + value);
  }
  return out;
}

// Skips the description line and the "source:" line; output with fewer than two lines is returned
// as it is.
std::vector<std::string> data_of(const Result& r) {
  return r.lines.size() < 2 ? r.lines
                            : std::vector<std::string>(r.lines.begin() + 2, r.lines.end());
}

TEST(NetcdfConvert, WritesTheCleanedLayoutWithTwoHeaderLines) {
  ScratchDir dir;
  // Three noleap days from 27 Feb 1991, a non-leap year, so nothing is inserted and the real dates
  // match the model ones.
  Cdl c = days("noleap", "days since 1991-02-27 00:00:00", 3);
  c.lat = {-1.25};
  c.lon = {36.75};
  // The point (-1.2, 36.7) picks the only cell, at (-1.25, 36.75).
  const Result r = convert({{"model_pr_day.nc", c}}, {.lat = -1.2, .lon = 36.7});
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<std::string> want = {
      "pr in mm/day, cell lat -1.2500 lon 36.7500, model calendar 365_day",
      "source: model_pr_day.nc",
      "27 Feb 1991         1.0000",
      "28 Feb 1991         2.0000",
      " 1 Mar 1991         3.0000",
  };
  EXPECT_EQ(r.lines, want);
  // 0.05 degrees of latitude and of longitude near the equator: 0.0707
  // degrees of arc, 7.9 km.
  EXPECT_EQ(r.log,
            "cell lat[0] lon[0] at lat -1.2500 lon 36.7500, 7.9 km from lat -1.2000 lon 36.7000\n"
            "days 1991-02-27 to 1991-03-01: 3 written, 0 inserted and 0 dropped by the 365_day "
            "calendar\n"
            "zeroed: 0 negative, 0 missing\n");
}

TEST(NetcdfConvert, EveryCalendarOnTheRealCalendar) {
  // A whole 360-day leap year: the six inserted days hold 0, the 360 model
  // values follow in order on the other days.
  std::vector<double> year2004;
  const std::set<std::string> inserted2004 = {"2004-02-01", "2004-04-02", "2004-06-02",
                                              "2004-08-02", "2004-10-02", "2004-12-02"};
  // Real days found in inserted2004 hold 0; every other day takes the next model value, so 1..360
  // fill the other 360 of 366 days.
  for (int k = 0, next = 1; k < 366; ++k)
    year2004.push_back(inserted2004.count(add_days("2004-01-01", k)) ? 0 : next++);

  struct Case {
    const char* label;
    Cdl cdl;
    LeapDay leap_day;
    std::string first;
    std::vector<double> want;  // empty: refused
    const char* error;
  };
  // 12, 36 and 60 hours after 28 Feb 2000 are noon of 28 Feb, 29 Feb and 1 Mar;
  // proleptic_gregorian has the leap day.
  Cdl hours = days("proleptic_gregorian", "hours since 2000-02-28 00:00", 3);
  hours.times = {12, 36, 60};
  Cdl reanalysis = days("standard", "hours since 1-1-1 00:00:0.0", 2);
  // Hours of days 730121 and 730122 after Julian 0001-01-01, which are 1 and 2 January 2000.
  reanalysis.times = {730121 * 24.0, 730122 * 24.0};
  // Same stamps without a calendar attribute, which must be read like standard.
  Cdl no_calendar = reanalysis;
  no_calendar.calendar = "";
  // With LeapDay::kDry an inserted 29 Feb holds 0, and with kCopy it repeats 28 Feb. A model-only
  // day is dropped: all_leap and julian drop 29 Feb in years with none on the real calendar.
  const Case cases[] = {
      {"standard",
       days("standard", "days since 2000-02-27", 4),
       LeapDay::kDry,
       "2000-02-27",
       {1, 2, 3, 4},
       ""},
      {"gregorian",
       days("gregorian", "days since 1900-02-27", 3),
       LeapDay::kDry,
       "1900-02-27",
       {1, 2, 3},
       ""},
      {"no calendar attribute",
       days("", "days since 2000-02-28", 2),
       LeapDay::kDry,
       "2000-02-28",
       {1, 2},
       ""},
      {"proleptic_gregorian, hours", hours, LeapDay::kDry, "2000-02-28", {1, 2, 3}, ""},
      {"noleap inserts 29 Feb",
       days("noleap", "days since 2000-02-27", 3),
       LeapDay::kDry,
       "2000-02-27",
       {1, 2, 0, 3},
       ""},
      {"365_day copies 28 Feb",
       days("365_day", "days since 2000-02-27", 3),
       LeapDay::kCopy,
       "2000-02-27",
       {1, 2, 2, 3},
       ""},
      {"noleap in 1900",
       days("noleap", "days since 1900-02-27", 3),
       LeapDay::kDry,
       "1900-02-27",
       {1, 2, 3},
       ""},
      {"all_leap drops 29 Feb",
       days("all_leap", "days since 2001-02-27", 4),
       LeapDay::kDry,
       "2001-02-27",
       {1, 2, 4},
       ""},
      {"366_day keeps a real 29 Feb",
       days("366_day", "days since 2000-02-27", 4),
       LeapDay::kDry,
       "2000-02-27",
       {1, 2, 3, 4},
       ""},
      // Real 4..8 Feb 2001 take model days k(d) = floor((2d - 1) * 180 / 365) + 1
      // = 35, 36, 37, 37, 38: model 5..8 Feb, with real 7 Feb inserted.
      {"360_day around 7 Feb",
       days("360_day", "days since 2001-02-05", 4),
       LeapDay::kDry,
       "2001-02-04",
       {1, 2, 3, 0, 4},
       ""},
      {"360_day over the year end",
       days("360_day", "days since 2001-12-29", 4),
       LeapDay::kDry,
       "2001-12-30",
       {1, 2, 3, 4},
       ""},
      {"360_day leap year", days("360_day", "days since 2004-01-01", 360), LeapDay::kDry,
       "2004-01-01", year2004, ""},
      {"julian drops 29 February 1900",
       days("julian", "days since 1900-02-27", 4),
       LeapDay::kDry,
       "1900-02-27",
       {1, 2, 4},
       ""},
      // The reanalysis reference: hours from 1 January of year 1 of the
      // Julian calendar, which a standard calendar (or none) has before the
      // reform. 2000-01-01 is JDN 2451545, Julian 0001-01-01 JDN 1721424:
      // 730121 days.
      {"standard, hours since 1-1-1", reanalysis, LeapDay::kDry, "2000-01-01", {1, 2}, ""},
      {"no calendar, hours since 1-1-1", no_calendar, LeapDay::kDry, "2000-01-01", {1, 2}, ""},
      {"standard before the reform",
       days("standard", "days since 1582-10-01", 4),
       LeapDay::kDry,
       "",
       {},
       "the series begins on 1582-10-01, a Julian date of the standard calendar"},
      {"none",
       days("none", "days since 2000-01-01", 2),
       LeapDay::kDry,
       "",
       {},
       "calendar \"none\" is not supported"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // Only leap_day is set; the point stays at the options' default, which the single-cell grid
    // makes irrelevant.
    const Result r = convert({{"f.nc", c.cdl}}, {.leap_day = c.leap_day});
    if (c.want.empty()) {
      EXPECT_FALSE(r.ok) << c.label;
      // Every refusal names the file as "\"f.nc\": ".
      EXPECT_NE(r.error.find("\"f.nc\": "), std::string::npos) << c.label << ": " << r.error;
      EXPECT_NE(r.error.find(c.error), std::string::npos) << c.label << ": " << r.error;
      EXPECT_FALSE(fs::exists("out.txt")) << c.label;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.label << ": " << r.error;
    EXPECT_EQ(data_of(r), want_lines(c.first, c.want)) << c.label;
  }
}

TEST(NetcdfConvert, EveryUnitSpelling) {
  struct Case {
    const char* units;
    double value;
    const char* want;  // mm/day as written, or the start of the refusal
  };
  const Case cases[] = {
      {"kg m-2 s-1", 2.5e-5, "2.1600"},
      {"kg m^-2 s^-1", 2.5e-5, "2.1600"},
      {"kg/m2/s", 2.5e-5, "2.1600"},
      {"mm s-1", 2.5e-5, "2.1600"},
      {"mm/s", 2.5e-5, "2.1600"},
      {" kg  m-2  s-1 ", 2.5e-5, "2.1600"},
      {"mm/day", 2.16, "2.1600"},
      {"mm d-1", 2.16, "2.1600"},
      {"mm day-1", 2.16, "2.1600"},
      {"mm/day", -0.0, "0.0000"},  // not "-0.0000"
      {"m s-1", 2.5e-8, "2.1600"},
      {"K", 1, "units \"K\" are not a rainfall rate"},
      {"kg m-2", 1, "units \"kg m-2\" are not a rainfall rate"},
      {"mm", 1, "units \"mm\" are not a rainfall rate"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Cdl cdl;
    cdl.units = c.units;
    cdl.values = {c.value};
    const Result r = convert({{"f.nc", cdl}});
    if (r.ok) {
      ASSERT_EQ(r.lines.size(), 3u) << c.units;
      EXPECT_EQ(r.lines[2],
                " 1 Jan 2000" + std::string(15 - std::string(c.want).size(), ' ') + c.want)
          << c.units;
    } else {
      EXPECT_NE(r.error.find(c.want), std::string::npos) << c.units << ": " << r.error;
      // A units refusal starts with the file's name.
      EXPECT_EQ(r.error.find("\"f.nc\": "), 0u) << r.error;
    }
  }
}

TEST(NetcdfConvert, PackedValuesNegativesAndFillValues) {
  // Packed shorts: value = raw * 0.5 + 1; raw -6 gives -2 (noise, written
  // 0); -999 is the fill value; the second cell's fill is never read.
  Cdl packed;
  // Values of the two cells alternate per time step: cell lon 0 gets raw 4, -6, -999, 2, unpacked
  // 3, -2, missing, 2. The -2 is written as 0 and counted negative.
  packed.type = "short";
  packed.lon = {0, 10};
  packed.times = {0, 1, 2, 3};
  // The fill -999 is matched on the raw short. Unpacked it would be -498.5, and it would be
  // counted negative, not missing.
  packed.values = {4, -999, -6, -999, -999, -999, 2, -999};
  packed.attributes =
      "    pr:scale_factor = 0.5 ;\n    pr:add_offset = 1. ;\n    pr:_FillValue = -999s ;\n";
  Cdl clean = packed;
  // Raw 5 at time 2 in the chosen cell unpacks to 3.5. The other cell's fill values then never
  // touch the output.
  clean.values = {4, -999, -6, -999, 5, -999, 2, -999};
  Cdl missing_value = days("standard", "days since 2000-01-01", 3);
  missing_value.type = "float";
  // The middle day equals missing_value, so 2 January is missing.
  missing_value.values = {1, 1e20, 3};
  missing_value.attributes = "    pr:missing_value = 1.e20f ;\n";
  // A double 1e20 on a float variable means the float nearest 1e20.
  Cdl double_missing = missing_value;
  double_missing.attributes = "    pr:missing_value = 1.e20 ;\n";
  Cdl nan_scale = days("standard", "days since 2000-01-01", 2);
  // Malformed packing attributes are refused even under kDry.
  nan_scale.attributes = "    pr:scale_factor = NaN ;\n";
  Cdl two_scales = nan_scale;
  two_scales.attributes = "    pr:scale_factor = 1., 2. ;\n";
  Cdl text_offset = nan_scale;
  text_offset.attributes = "    pr:add_offset = \"1\" ;\n";

  struct Case {
    const char* label;
    Cdl cdl;
    MissingPolicy missing;
    std::vector<double> want;  // empty: refused
    std::string log_zeroed;
    const char* error;
  };
  const Case cases[] = {
      {"packed, fill in the cell",
       packed,
       MissingPolicy::kRefuse,
       {},
       "",
       "\"f.nc\": \"pr\" is missing (a fill value, or not a finite number) in the chosen cell "
       "on 2000-01-03 (standard calendar); pass --missing dry"},
      {"packed, fill written dry",
       packed,
       MissingPolicy::kDry,
       {3, 0, 0, 2},
       "zeroed: 1 negative, 1 missing\n",
       ""},
      {"packed, fill only in the other cell",
       clean,
       MissingPolicy::kRefuse,
       {3, 0, 3.5, 2},
       "zeroed: 1 negative, 0 missing\n",
       ""},
      {"missing_value",
       missing_value,
       MissingPolicy::kRefuse,
       {},
       "",
       "missing (a fill value, or not a finite number) in the chosen cell on 2000-01-02"},
      {"missing_value of type double on a float",
       double_missing,
       MissingPolicy::kRefuse,
       {},
       "",
       "missing (a fill value, or not a finite number) in the chosen cell on 2000-01-02"},
      {"missing_value of type double, dry",
       double_missing,
       MissingPolicy::kDry,
       {1, 0, 3},
       "zeroed: 0 negative, 1 missing\n",
       ""},
      {"NaN scale_factor",
       nan_scale,
       MissingPolicy::kDry,
       {},
       "",
       "\"f.nc\": attribute scale_factor of \"pr\" is NaN; it must be one finite number"},
      {"two scale_factors",
       two_scales,
       MissingPolicy::kDry,
       {},
       "",
       "attribute scale_factor of \"pr\" is 2 values; it must be one finite number"},
      {"add_offset as text",
       text_offset,
       MissingPolicy::kDry,
       {},
       "",
       "\"f.nc\": attribute add_offset of \"pr\" is text; it must be a number"},
      {"missing_value written dry",
       missing_value,
       MissingPolicy::kDry,
       {1, 0, 3},
       "zeroed: 0 negative, 1 missing\n",
       ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Result r = convert({{"f.nc", c.cdl}}, {.missing = c.missing});
    if (c.want.empty()) {
      EXPECT_FALSE(r.ok) << c.label;
      EXPECT_NE(r.error.find(c.error), std::string::npos) << c.label << ": " << r.error;
      EXPECT_FALSE(fs::exists("out.txt")) << c.label;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.label << ": " << r.error;
    EXPECT_EQ(data_of(r), want_lines("2000-01-01", c.want)) << c.label;
    // The log must report the counts of zeroed negative and missing days.
    EXPECT_NE(r.log.find(c.log_zeroed), std::string::npos) << c.label << ": " << r.log;
  }
}

TEST(NetcdfConvert, SeveralFilesMustContinueEachOther) {
  // Files given out of order and with different reference dates and units
  // of time: a.nc holds 1-2 Jan 2000, b.nc 3-4 Jan 2000.
  Cdl a = days("standard", "days since 1999-12-31", 2);
  a.times = {1.5, 2.5};
  Cdl b = days("standard", "hours since 2000-01-03 00:00:00", 2);
  // 12 and 36 hours after 3 January are noon of 3 and 4 January, right after a.nc.
  b.times = {12, 36};
  b.values = {3, 4};
  // Steps at 0.5 and 1.5 fall on 2 and 3 January: 2 January is held by both files.
  Cdl overlap = days("standard", "days since 2000-01-02", 2);
  // 5 and 6 January leave 3 and 4 January uncovered: a gap of 2 days.
  Cdl gap = days("standard", "days since 2000-01-05", 2);
  Cdl other_calendar = days("noleap", "days since 2000-01-03", 2);
  Cdl other_units = b;
  // The same rate spelled another way is still refused, because the units strings differ.
  other_units.units = "mm d-1";
  Cdl other_grid = b;
  other_grid.lat = {0.5};

  struct Case {
    const char* label;
    Cdl second;
    std::vector<double> want;        // empty: refused
    std::vector<std::string> error;  // pieces the refusal names
  };
  const Case cases[] = {
      {"in order", b, {1, 2, 3, 4}, {}},
      {"overlap",
       overlap,
       {},
       {"\"b.nc\" starts on 2000-01-02", "\"a.nc\" runs to 2000-01-02", "overlap by 1 days"}},
      {"gap",
       gap,
       {},
       {"\"a.nc\" ends on 2000-01-02", "\"b.nc\" starts on 2000-01-05",
        "a gap of 2 days (from 2000-01-03)"}},
      {"other calendar", other_calendar, {}, {"\"a.nc\" and \"b.nc\" use different calendars"}},
      {"other units", other_units, {}, {"different units (\"mm/day\", \"mm d-1\")"}},
      {"other grid", other_grid, {}, {"\"a.nc\" and \"b.nc\" are not on the same grid"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // b.nc is passed first; the expected series and source line show the files are taken in date
    // order.
    const Result r = convert({{"a.nc", a}, {"b.nc", c.second}}, {}, {"b.nc", "a.nc"});
    if (c.want.empty()) {
      EXPECT_FALSE(r.ok) << c.label;
      for (const auto& piece : c.error)
        EXPECT_NE(r.error.find(piece), std::string::npos) << c.label << ": " << r.error;
      EXPECT_FALSE(fs::exists("out.txt")) << c.label;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.label << ": " << r.error;
    EXPECT_EQ(data_of(r), want_lines("2000-01-01", c.want)) << c.label;
    // The source line names the file that starts the series and counts the others.
    EXPECT_EQ(r.lines[1], "source: a.nc and 1 more") << c.label;
  }
}

// Each cell holds 10 * j + i + 1 mm/day, so the written value names the cell.
TEST(NetcdfConvert, NearestCellByGreatCircle) {
  struct Case {
    const char* label;
    std::vector<double> lat;
    std::vector<double> lon;
    double at_lat;
    double at_lon;
    std::string cell;  // "lat[j] lon[i] at lat ... lon ..., D km"
    double want;
  };
  const Case cases[] = {
      {"0..360 grid, point west of 0",
       {-45, 45},
       {0, 90, 180, 270},
       40,
       -80,
       "lat[1] lon[3] at lat 45.0000 lon 270.0000",
       14},
      {"-180..180 grid, point east of 180",
       {0},
       {-170, -10, 10},
       0,
       355,
       "lat[0] lon[1] at lat 0.0000 lon -10.0000, 556.0 km",
       2},
      // Across the seam -175 is 10 degrees away, 150 is 25.
      {"seam, -180..180",
       {0},
       {-175, 0, 150},
       0,
       175,
       "lat[0] lon[0] at lat 0.0000 lon -175.0000, 1111.9 km",
       1},
      {"seam, 0..360",
       {0},
       {5, 180, 350},
       0,
       -7,
       "lat[0] lon[2] at lat 0.0000 lon 350.0000, 333.6 km",
       3},
      // At the pole every cell of a latitude is as near: the first wins.
      {"pole",
       {88, 89.5},
       {0, 120, 240},
       90,
       45,
       "lat[1] lon[0] at lat 89.5000 lon 0.0000, 55.6 km",
       11},
      // 0.9 and 1.1 degrees from the pole, 10 degrees of longitude apart:
      // 100.3 km to (89, 90), 109.8 km to (89, 180), 211.4 km to (88, 90).
      {"near the pole",
       {88, 89},
       {0, 90, 180, 270},
       89.9,
       100,
       "lat[1] lon[1] at lat 89.0000 lon 90.0000, 100.3 km",
       12},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Cdl cdl;
    cdl.lat = c.lat;
    cdl.lon = c.lon;
    cdl.values.clear();
    for (std::size_t j = 0; j < c.lat.size(); ++j)
      for (std::size_t i = 0; i < c.lon.size(); ++i) cdl.values.push_back(10.0 * j + i + 1);
    const Result r = convert({{"f.nc", cdl}}, {.lat = c.at_lat, .lon = c.at_lon});
    ASSERT_TRUE(r.ok) << c.label << ": " << r.error;
    // The log must begin with the chosen cell's indices, coordinates and distance.
    EXPECT_EQ(r.log.find("cell " + c.cell), 0u) << c.label << ": " << r.log;
    EXPECT_EQ(data_of(r), want_lines("2000-01-01", {c.want})) << c.label;
  }
}

TEST(NetcdfConvert, CurvilinearGridAndDimensionOrder) {
  // Rotated-pole layout: rlat/rlon are grid coordinates in plain degrees,
  // the real latitude and longitude are 2-D and named in `coordinates`;
  // the dimensions are in the order x, height (size 1), y, time.
  const std::string curvilinear = R"(netcdf f {
dimensions:
  rlon = 3 ; height = 1 ; rlat = 2 ; time = 2 ;
variables:
  double rlon(rlon) ; rlon:units = "degrees" ; rlon:standard_name = "grid_longitude" ;
  double rlat(rlat) ; rlat:units = "degrees" ; rlat:standard_name = "grid_latitude" ;
  double height(height) ; height:units = "m" ;
  double time(time) ; time:units = "days since 1991-01-01" ; time:calendar = "360_day" ;
  double lat(rlat, rlon) ; lat:units = "degrees_north" ;
  double lon(rlat, rlon) ; lon:units = "degrees_east" ;
  float pr(rlon, height, rlat, time) ;
    pr:units = "kg m-2 s-1" ; pr:coordinates = "lon lat" ;
data:
  rlon = -1, 0, 1 ; rlat = 0, 1 ; height = 2 ; time = 0.5, 1.5 ;
  lat = 50.1, 50.2, 50.3, 51.1, 51.2, 51.3 ;
  lon = 9.9, 11.1, 12.3, 10.0, 11.2, 12.4 ;
  pr = 1e-5, 2e-5, 3e-5, 4e-5, 5e-5, 6e-5, 7e-5, 8e-5, 9e-5, 1e-4, 1.1e-4, 1.2e-4 ;
}
)";
  ScratchDir dir;
  make_netcdf("f.nc", curvilinear);
  std::ostringstream log;
  // Nearest to (51.25, 12.3): (51.3, 12.4) at rlat 1, rlon 2, whose series
  // sits at pr[rlon=2][0][rlat=1][*] = 1.1e-4, 1.2e-4 kg m-2 s-1.
  convert_netcdf({.lat = 51.25, .lon = 12.3}, {"f.nc"}, "out.txt", log);
  // Only the first 48 characters are compared, up to the comma before the distance.
  EXPECT_EQ(log.str().substr(0, 48), "cell rlat[1] rlon[2] at lat 51.3000 lon 12.4000,");
  const std::string want = read_file("out.txt");
  // pr is laid out (rlon, height, rlat, time), so rlon 2, rlat 1 starts at index 2*2*2 + 1*2 = 10:
  // 1.1e-4 and 1.2e-4 kg m-2 s-1, times 86400 = 9.504 and 10.368 mm/day.
  EXPECT_NE(want.find(" 1 Jan 1991         9.5040\n 2 Jan 1991        10.3680\n"),
            std::string::npos)
      << want;

  // A dimension other than time and the grid longer than 1 is refused.
  std::string two_heights = curvilinear;
  two_heights.replace(two_heights.find("height = 1"), 10, "height = 2");
  two_heights.replace(two_heights.find("height = 2 ;", two_heights.find("data:")), 12,
                      "height = 2, 10 ;");
  two_heights.replace(two_heights.find("pr = "), 4, "pr = 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,");
  make_netcdf("g.nc", two_heights);
  try {
    // Options are left at their defaults: the extra dimension must be refused whatever point is
    // asked for.
    convert_netcdf({}, {"g.nc"}, "out2.txt", log);
    ADD_FAILURE() << "a height of 2 was accepted";
  } catch (const ConvertFailure& e) {
    EXPECT_NE(std::string(e.what()).find("dimension \"height\" of size 2"), std::string::npos)
        << e.what();
  }
}

TEST(NetcdfConvert, ChunkedCompressedNetcdf4IsReadWhole) {
  // 2,100 days in chunks of 7 along time, compressed: the series is read in
  // several blocks of whole chunks and must come out whole and in order.
  ScratchDir dir;
  Cdl cdl = days("standard", "days since 1990-01-01", 2100);
  cdl.lon = {0, 1};
  cdl.values.clear();
  for (int k = 0; k < 2100; ++k) {
    // Cell lon 0 holds k % 97 and the other cell -1, so reading the wrong cell or misplacing a
    // block shows in the values.
    cdl.values.push_back(k % 97);
    cdl.values.push_back(-1);  // the other cell
  }
  // ncgen's special attributes: chunks of 7 steps by 1 by 2 cells, deflate level 1, in a netCDF-4
  // file.
  cdl.attributes = "    pr:_ChunkSizes = 7, 1, 2 ;\n    pr:_DeflateLevel = 1 ;\n";
  make_netcdf("f.nc", cdl.text(), "nc4");
  std::ostringstream log;
  convert_netcdf({}, {"f.nc"}, "out.txt", log);
  std::vector<double> want;
  for (int k = 0; k < 2100; ++k) want.push_back(k % 97);
  std::vector<std::string> lines;
  std::istringstream in(read_file("out.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // 2 header lines plus 2100 days.
  ASSERT_EQ(lines.size(), 2102u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            want_lines("1990-01-01", want));
}

TEST(NetcdfConvert, TimeStepsMustBeConsecutiveModelDays) {
  struct Case {
    const char* label;
    std::vector<double> times;
    const char* error;  // empty: accepted
  };
  // Noon stamps are consecutive days. 3.5 skips 3 January, and 0.25 and 0.75 both fall on 1
  // January, so step 2 repeats a day.
  const Case cases[] = {
      {"noon stamps", {0.5, 1.5, 2.5}, ""},
      {"a day left out",
       {0.5, 1.5, 3.5},
       "time step 3 falls on 2000-01-04, expected the next day "
       "2000-01-03"},
      {"two steps on one day", {0.25, 0.75, 1.5}, "time step 2 falls on 2000-01-01"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Cdl cdl = days("standard", "days since 2000-01-01", 3);
    cdl.times = c.times;
    const Result r = convert({{"f.nc", cdl}});
    EXPECT_EQ(r.ok, std::string(c.error).empty()) << c.label;
    // For an accepted case c.error is empty and find returns 0, so this check passes.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.label << ": " << r.error;
  }
}

// Values that are not finite numbers, in the file or after unpacking, are
// missing data under --missing; values raincorr cannot hold stop the run.
TEST(NetcdfConvert, ValuesThatAreNotFiniteAreMissingAndTooLargeOnesRefused) {
  struct Case {
    const char* label;
    const char* type;
    const char* values;  // CDL text of 5 values, 1-5 January 2000
    const char* attributes;
    MissingPolicy missing;
    std::vector<double> want;  // empty: refused
    const char* text;          // a piece of the log, or of the refusal
  };
  // Days 2-4 are not finite: the refusal names the first and counts the other 2, and kDry writes
  // them as 0.
  const Case cases[] = {
      {"infinities and NaN",
       "double",
       "1, Infinity, NaN, -Infinity, 5",
       "",
       MissingPolicy::kRefuse,
       {},
       "\"f.nc\": \"pr\" is missing (a fill value, or not a finite number) in the chosen cell on "
       "2000-01-02 (standard calendar) and 2 more days; pass --missing dry"},
      {"infinities and NaN, dry",
       "double",
       "1, Infinity, NaN, -Infinity, 5",
       "",
       MissingPolicy::kDry,
       {1, 0, 0, 0, 5},
       "zeroed: 0 negative, 3 missing\n"},
      {"float infinity",
       "float",
       "1, 2, Infinityf, 4, 5",
       "",
       MissingPolicy::kRefuse,
       {},
       "in the chosen cell on 2000-01-03 (standard calendar);"},
      // 1e300 * 1e10 overflows to infinity; the others are 1e-10 mm/day.
      {"infinite after unpacking",
       "double",
       "1e-20, 1e300, 3e-20, 4e-20, 5e-20",
       "    pr:scale_factor = 1.e10 ;\n",
       MissingPolicy::kDry,
       {0, 0, 0, 0, 0},
       "zeroed: 0 negative, 1 missing\n"},
      // raincorr writes what it reads with one decimal in five columns:
      // 999.9499 is 999.9, 999.95 would be 1000.0.
      {"999.9499 fits",
       "double",
       "1, 999.9499, 3, 4, 5",
       "",
       MissingPolicy::kRefuse,
       {1, 999.9499, 3, 4, 5},
       "zeroed: 0 negative, 0 missing\n"},
      {"999.95 does not",
       "double",
       "1, 999.95, 3, 1200, 5",
       "",
       MissingPolicy::kDry,
       {},
       "\"f.nc\": \"pr\" is 999.9500 mm/day on 2000-01-02 in the chosen cell and 1 more day, "
       "more than raincorr's files hold (999.9 mm a day)"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // values_text replaces the numeric values, so CDL spellings like NaN and Infinity reach ncgen.
    Cdl cdl = days("standard", "days since 2000-01-01", 5);
    cdl.type = c.type;
    cdl.values_text = c.values;
    cdl.attributes = c.attributes;
    const Result r = convert({{"f.nc", cdl}}, {.missing = c.missing});
    if (c.want.empty()) {
      EXPECT_FALSE(r.ok) << c.label;
      EXPECT_NE(r.error.find(c.text), std::string::npos) << c.label << ": " << r.error;
      EXPECT_FALSE(fs::exists("out.txt")) << c.label;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.label << ": " << r.error;
    EXPECT_EQ(data_of(r), want_lines("2000-01-01", c.want)) << c.label;
    EXPECT_NE(r.log.find(c.text), std::string::npos) << c.label << ": " << r.log;
  }
}

// The cell of a point off the grid (a slipped sign, swapped coordinates) is
// refused, naming the distance, unless --max-distance accepts it. The grid
// lies on the equator, where one degree of arc is 6371 * pi / 180 =
// 111.19 km: 20 degrees are 2223.9 km, 3 degrees 333.6 km.
TEST(NetcdfConvert, APointOffTheGridIsRefusedUnlessAccepted) {
  // 20 degrees on the equator: 20 * 111.19 = 2223.9 km. The hint rounds this up to 2224.
  const std::string off =
      "lat 0.0000 lon -10.0000 lies 2223.9 km from the nearest cell lat[1] lon[0] (lat 0.0000 "
      "lon 10.0000), ";
  const std::string off_grid = "\"f.nc\": the point " + off +
                               "more than twice the grid spacing there (2 x 111.2 km): the point "
                               "is off the grid; check the signs and the order of latitude and "
                               "longitude, or accept it with --max-distance 2224";
  struct Case {
    const char* label;
    std::vector<double> lat;
    std::vector<double> lon;
    double at_lat;
    double at_lon;
    std::optional<double> max_km;
    std::string error;  // empty: accepted
  };
  // One degree past the edge is 111.2 km, within twice the spacing (222.4 km), so it is accepted.
  // A --max-distance equal to the distance, 0 km on a cell, is also accepted. A grid of one cell
  // has no spacing and allows 300 km instead: 2 degrees (222.4 km) pass and 3 degrees (333.6 km)
  // do not.
  const Case cases[] = {
      {"inside", {-1, 0, 1}, {10, 11, 12}, 0.4, 11.3, {}, ""},
      {"one spacing past the edge", {-1, 0, 1}, {10, 11, 12}, 0, 9, {}, ""},
      {"a slipped sign", {-1, 0, 1}, {10, 11, 12}, 0, -10, {}, off_grid},
      {"swapped coordinates", {-1, 0, 1}, {10, 11, 12}, 10, 0, {}, "more than twice the grid"},
      {"accepted by --max-distance", {-1, 0, 1}, {10, 11, 12}, 0, -10, 2224, ""},
      {"beyond --max-distance",
       {-1, 0, 1},
       {10, 11, 12},
       0,
       -10,
       2000,
       "\"f.nc\": the point " + off + "farther than --max-distance 2000.0 km;"},
      {"on a cell, --max-distance 0", {-1, 0, 1}, {10, 11, 12}, 1, 12, 0, ""},
      {"one cell, 2 degrees away", {0}, {0}, 0, 2, {}, ""},
      {"one cell, 3 degrees away",
       {0},
       {0},
       0,
       3,
       {},
       "lies 333.6 km from the nearest cell lat[0] lon[0] (lat 0.0000 lon 0.0000), farther "
       "than 300 km, the limit for a grid of one cell"},
      {"latitude NaN",
       {-1, 0, 1},
       {10, 11, 12},
       std::nan(""),
       11,
       {},
       "\"f.nc\": latitude NaN is not a number in -90..90"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Cdl cdl;
    cdl.lat = c.lat;
    cdl.lon = c.lon;
    // One time step: one value of 1 for each cell.
    cdl.values.assign(c.lat.size() * c.lon.size(), 1);
    const Result r =
        convert({{"f.nc", cdl}}, {.lat = c.at_lat, .lon = c.at_lon, .max_km = c.max_km});
    // A case must convert exactly when it expects no error.
    EXPECT_EQ(r.ok, c.error.empty()) << c.label << ": " << r.error;
    if (!c.error.empty()) {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << c.label << ": " << r.error;
      EXPECT_FALSE(fs::exists("out.txt")) << c.label;
    }
  }
}

TEST(NetcdfConvert, CellsWithoutUsableCoordinatesAreNeverChosen) {
  // A curvilinear grid of 1 x 3 cells: the nearest cell to (0, 10) has a
  // NaN longitude, the next a fill value for its latitude; the third is
  // chosen. With every coordinate NaN there is no cell at all.
  const auto grid = [](const std::string& lat, const std::string& lon) {
    return "netcdf f {\ndimensions: y = 1 ; x = 3 ; time = 1 ;\nvariables:\n"
           "  double time(time) ; time:units = \"days since 2000-01-01\" ;\n"
           "  double lat(y, x) ; lat:units = \"degrees_north\" ;\n"
           "  double lon(y, x) ; lon:units = \"degrees_east\" ;\n"
           "  float pr(time, y, x) ; pr:units = \"mm/day\" ; pr:coordinates = \"lat lon\" ;\n"
           "data:\n  time = 0 ;\n  lat = " +
           lat + " ;\n  lon = " + lon + " ;\n  pr = 1, 2, 3 ;\n}\n";
  };
  ScratchDir dir;
  // Cell 0 has a NaN longitude and cell 1 a latitude of 1e20. Cell 2, 0.5 degrees from (0, 10), is
  // the only one usable, and its value is 3.
  make_netcdf("some.nc", grid("0, 1e20, 0", "NaN, 10, 10.5"));
  std::ostringstream log;
  convert_netcdf({.lat = 0, .lon = 10}, {"some.nc"}, "out.txt", log);
  // 39 characters end inside the longitude, at "10.500".
  EXPECT_EQ(log.str().substr(0, 39), "cell y[0] x[2] at lat 0.0000 lon 10.500");
  EXPECT_NE(read_file("out.txt").find(" 1 Jan 2000         3.0000\n"), std::string::npos);

  make_netcdf("none.nc", grid("NaN, NaN, NaN", "NaN, NaN, NaN"));
  try {
    convert_netcdf({.lat = 0, .lon = 10}, {"none.nc"}, "out2.txt", log);
    ADD_FAILURE() << "a grid of NaN coordinates was accepted";
  } catch (const ConvertFailure& e) {
    EXPECT_EQ(std::string(e.what()),
              "\"none.nc\": no cell of the grid has a usable latitude and longitude (all NaN, "
              "fill values or out of range)");
  }
  // A grid without a usable cell writes no output file.
  EXPECT_FALSE(fs::exists("out2.txt"));
}

// A file cut short (an interrupted download) or damaged is refused, naming
// it, before anything is written: the netCDF library would read the missing
// part of a classic file as zeros.
TEST(NetcdfConvert, CutAndDamagedFilesAreRefused) {
  // 30 days on 1 x 2 cells, pr a record variable (time UNLIMITED) or not.
  Cdl records = days("standard", "days since 2000-01-01", 30);
  records.lon = {0, 1};
  records.values.clear();
  // 60 values: 30 days times 2 cells.
  for (int k = 0; k < 60; ++k) records.values.push_back(k % 7 + 1);
  std::string fixed = records.text();
  // A fixed time dimension of 30 makes pr an ordinary variable rather than a record variable.
  fixed.replace(fixed.find("time = UNLIMITED"), 16, "time = 30");
  struct Case {
    const char* label;
    std::string cdl;
    const char* kind;
    long cut;  // bytes removed from the end (negative: cut to that many bytes)
  };
  const Case cases[] = {
      {"classic, records, the last value", records.text(), "classic", 4},
      {"classic, records, half the records", records.text(), "classic", 240},
      {"64-bit offset", records.text(), "64-bit-offset", 100},
      {"CDF-5", records.text(), "cdf5", 100},
      {"classic, fixed size", fixed, "classic", 8},
      {"classic, inside the header", records.text(), "classic", -60},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    make_netcdf("whole.nc", c.cdl, c.kind);
    const std::string bytes = read_file("whole.nc");
    // A positive cut drops that many bytes from the end; a negative one keeps only the first -cut
    // bytes, here 60 of the header.
    const std::size_t keep = c.cut < 0 ? static_cast<std::size_t>(-c.cut)
                                       : bytes.size() - static_cast<std::size_t>(c.cut);
    raincorr::testing::write_file("f.nc", bytes.substr(0, keep));
    std::ostringstream log;
    try {
      // The uncut file must convert, so the refusal of f.nc comes from the cut alone.
      convert_netcdf({}, {"whole.nc"}, "whole.txt", log);
    } catch (const ConvertFailure& e) {
      ADD_FAILURE() << c.label << ": the whole file was refused: " << e.what();
    }
    try {
      convert_netcdf({}, {"f.nc"}, "out.txt", log);
      ADD_FAILURE() << c.label << ": a cut file was converted";
    } catch (const ConvertFailure& e) {
      // The expected size is the whole file's, from its header; keep is what remains.
      const std::string want = c.cut < 0 ? "\"f.nc\" is cut short: the file ends inside its header"
                                         : "\"f.nc\" is cut short: its header says the data need " +
                                               std::to_string(bytes.size()) +
                                               " bytes, the file has " + std::to_string(keep) +
                                               " (an interrupted download or copy?)";
      EXPECT_EQ(std::string(e.what()).find(want), 0u) << c.label << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists("out.txt")) << c.label;
  }

  // netCDF-4: HDF5 refuses a cut file when it opens it, and a damaged
  // compressed chunk when it reads it.
  ScratchDir dir;
  Cdl nc4 = records;
  nc4.attributes = "    pr:_ChunkSizes = 7, 1, 2 ;\n    pr:_DeflateLevel = 1 ;\n";
  make_netcdf("whole.nc", nc4.text(), "nc4");
  const std::string bytes = read_file("whole.nc");
  // Drops the last 1000 bytes of the chunked, compressed netCDF-4 file.
  raincorr::testing::write_file("cut.nc", bytes.substr(0, bytes.size() - 1000));
  std::string damaged = bytes;
  // The first deflate stream ("x" and a level byte) that HDF5 wrote.
  const std::size_t stream = damaged.find("\x78\x01");
  ASSERT_NE(stream, std::string::npos);
  // Inverts the ten bytes after the stream's two-byte header so that this chunk cannot be
  // inflated.
  for (std::size_t k = stream + 2; k < stream + 12; ++k)
    damaged[k] = static_cast<char>(~damaged[k]);
  raincorr::testing::write_file("damaged.nc", damaged);
  std::ostringstream log;
  const std::pair<const char*, const char*> refusals[] = {
      {"cut.nc", "cannot open \"cut.nc\": NetCDF: HDF error (a damaged or cut netCDF-4 file?)"},
      {"damaged.nc",
       "\"damaged.nc\": reading \"pr\": NetCDF: HDF error (a damaged netCDF-4 file?)"},
  };
  for (const auto& [name, want] : refusals) {
    try {
      convert_netcdf({}, {name}, "out.txt", log);
      ADD_FAILURE() << name << " was converted";
    } catch (const ConvertFailure& e) {
      // Both refusals are compared in full, and neither may leave out.txt.
      EXPECT_EQ(std::string(e.what()), want);
    }
    EXPECT_FALSE(fs::exists("out.txt")) << name;
  }
}

}  // namespace
}  // namespace raincorr::convert
