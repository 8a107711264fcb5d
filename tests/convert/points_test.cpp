// raincorr-convert netcdf --points: the list of points, and many points from
// files read once, with every rule of the one-point form for each.
#include "convert/points.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/message.h"
#include "tests/convert/convert_support.h"

namespace raincorr::testing {
namespace {

namespace fs = std::filesystem;
using convert::ConvertFailure;
using convert::read_points;
using convert::safe_id;

// Each id is paired with the answer safe_id must give. The lengths 200 and 201 bracket the upper
// limit. The last id is built from three characters so the NUL stays inside it; a plain literal
// would end the string there.
TEST(Points, SafeIds) {
  struct Case {
    std::string id;
    bool safe;
  };
  const Case cases[] = {
      {"a", true},
      {"KE-0001_b.2", true},
      {std::string(200, 'x'), true},
      {"", false},
      {std::string(201, 'x'), false},
      {".hidden", false},
      {"..", false},
      {"a/b", false},
      {"a b", false},
      {"nai\xC3\xA9", false},  // UTF-8 letters differ from one file system to another
      {std::string("a\0b", 3), false},
  };
  // The failing id is printed through convert::shown, so bytes such as NUL or the UTF-8 pair still
  // show up readably.
  for (const auto& c : cases) EXPECT_EQ(safe_id(c.id), c.safe) << convert::shown(c.id);
}

TEST(Points, TheListIsReadWithItsColumnsInAnyOrder) {
  ScratchDir dir;
  write_file("p.csv",
             "name,lon,id,lat\n\"Nairobi, Dagoretti\",36.75,nbo,-1.3\n\nMombasa,39.6,MBA,-4\n");
  const auto points = read_points("p.csv");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].id, "nbo");
  EXPECT_EQ(points[0].lat, -1.3);
  EXPECT_EQ(points[0].lon, 36.75);
  EXPECT_EQ(points[0].line, 2u);
  EXPECT_EQ(points[1].id, "MBA");
  EXPECT_EQ(points[1].line, 4u);
}

TEST(Points, EveryFaultyLineIsListedAtOnce) {
  struct Case {
    const char* label;
    std::string csv;
    std::string error;
  };
  const Case cases[] = {
      {"faulty lines",
       "id,lat,lon\n"
       "a/b,0,0\n"
       "ok,0,0\n"
       "OK,1,1\n"
       "n,91,0\n"
       "m,nan,-181\n"
       "short,1\n"
       "q,\"1,0\n",
       "\"p.csv\": 7 faults, nothing written:\n"
       "  \"p.csv\":2: id \"a/b\" is not a safe file name (1 to 200 letters, digits, _, - and ., "
       "not beginning with .)\n"
       "  \"p.csv\":4: id \"OK\" is taken by line 3\n"
       "  \"p.csv\":5: lat \"91\" is not a latitude in -90..90\n"
       "  \"p.csv\":6: lat \"nan\" is not a latitude in -90..90\n"
       "  \"p.csv\":6: lon \"-181\" is not a longitude in -180..360\n"
       "  \"p.csv\":7: 2 fields where the header row has 3\n"
       "  \"p.csv\":8: field 2: a quote is opened and not closed on the line"},
      {"no lon column", "id,lat\na,1\n",
       "\"p.csv\":1: no column \"lon\" in the header row (delimiter \",\") (expected a header "
       "row naming id, lat and lon)"},
      {"empty", "\n", "\"p.csv\" is empty; expected a header row id,lat,lon"},
      {"no point", "id,lat,lon\n", "\"p.csv\" has no point after its header row"},
  };
  // Each case gets its own scratch folder, and the whole what() text must match. Returning
  // normally is a failure.
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file("p.csv", c.csv);
    try {
      read_points("p.csv");
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const ConvertFailure& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.label;
    }
  }
}

// A 2 x 3 grid, 40 days in chunks of 7 days, compressed: the value of cell
// (j, i) on day d is 100 * j + 10 * i + d % 10, so the file names the cell.
std::string grid_cdl() {
  std::ostringstream o;
  o << "netcdf g {\ndimensions: time = UNLIMITED ; lat = 2 ; lon = 3 ;\nvariables:\n"
    << "  double time(time) ; time:units = \"days since 2001-01-01\" ;\n"
    << "    time:calendar = \"noleap\" ;\n"
    << "  double lat(lat) ; lat:units = \"degrees_north\" ;\n"
    << "  double lon(lon) ; lon:units = \"degrees_east\" ;\n"
    << "  float pr(time, lat, lon) ; pr:units = \"mm/day\" ; pr:_FillValue = -1.f ;\n"
    << "    pr:_ChunkSizes = 7, 1, 2 ; pr:_DeflateLevel = 1 ;\n"
    << "data:\n  lat = -2, -1 ;\n  lon = 36, 37, 38 ;\n  time = ";
  // Time values 0..39 count days from 2001-01-01 in the noleap calendar. That puts day 39 on
  // 2001-02-09.
  for (int d = 0; d < 40; ++d) o << (d ? ", " : "") << d;
  o << " ;\n  pr = ";
  // Values are written with lon fastest, then lat, then time. Only the very first value (d + j + i
  // == 0) goes without a leading comma. Cell (1, 2) holds the fill value -1 on day 12, which is
  // 2001-01-13. Every other cell follows the formula; for example, cell (1, 1) on day 23 holds 100
  // + 10 + 3 = 113.
  for (int d = 0; d < 40; ++d)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i)
        o << (d + j + i ? ", " : "")
          << (j == 1 && i == 2 && d == 12 ? -1 : 100 * j + 10 * i + d % 10);
  o << " ;\n}\n";
  return o.str();
}

// The GCM file of cell (j, i) at (lat, lon) written from grid_cdl.
std::string cell_file(int j, int i) {
  // The file is built from the formula alone, without the fill day. It therefore matches only
  // cells other than (1, 2).
  char head[128];
  std::snprintf(head, sizeof head, "pr in mm/day, cell lat %.4f lon %.4f, model calendar 365_day\n",
                -2.0 + j, 36.0 + i);
  std::string s = std::string(head) + "source: g.nc\n";
  for (int d = 0; d < 40; ++d) {
    char line[64];
    std::snprintf(line, sizeof line, "%15.4f\n", 100.0 * j + 10.0 * i + d % 10);
    s += gcm_date(add_days("2001-01-01", d)) + line;
  }
  return s;
}

// Each point takes its nearest cell. For a, lat -2.1 lies nearest -2 and lon 36.2 nearest 36,
// giving (0, 0). For c, -1.8 also lies nearer -2 than -1 and 35.9 nearer 36, so c shares (0, 0).
// For b, -0.9 and 37.1 give (1, 1).
TEST(Points, ManyPointsFromFilesReadOnce) {
  ScratchDir dir;
  make_netcdf("g.nc", grid_cdl(), "nc4");
  // a and c share cell (0, 0); b is cell (1, 1).
  write_file("p.csv", "id,lat,lon\na,-2.1,36.2\nb,-0.9,37.1\nc,-1.8,35.9\n");
  const ToolRun r = run_convert({"netcdf", "--points", "p.csv", "-o", "out", "g.nc"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_files("out"), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(read_file("out/a.txt"), cell_file(0, 0));
  EXPECT_EQ(read_file("out/b.txt"), cell_file(1, 1));
  EXPECT_EQ(read_file("out/c.txt"), cell_file(0, 0));
  // The first line of standard error describes point a: its cell, its distance from the cell, and
  // the days zeroed.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "a: cell lat[0] lon[0] at lat -2.0000 lon 36.0000, 24.9 km from lat -2.1000 lon "
            "36.2000; zeroed: 0 negative, 0 missing");
  // The date range and day counts come once at the end, for all points together.
  EXPECT_TRUE(r.err.ends_with(
      "\ndays 2001-01-01 to 2001-02-09: 40 written, 0 inserted and 0 dropped by the 365_day "
      "calendar\n"))
      << r.err;

  // The same point in the one-point form gives the same file.
  const ToolRun one =
      run_convert({"netcdf", "--lat", "-0.9", "--lon", "37.1", "-o", "b1.txt", "g.nc"}, dir.path());
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(read_file("b1.txt"), read_file("out/b.txt"));
}

// Every refusal comes before any output and names every point it concerns;
// a folder made by the run goes again, one that was there keeps its files.
TEST(Points, RefusalsListEveryPointAndLeaveNothing) {
  struct Case {
    const char* label;
    std::string points;
    std::string out;  // the -o folder
    // The expected error is a fragment found with find, not the whole output.
    std::string err;  // a piece of standard error
  };
  // Every case must exit with status 2. The fill value lies in wet's cell (-1, 38), on 2001-01-13.
  // With -o "." the output of point p would be ./p.txt, which is the list itself. In "old", b.txt
  // is a link, so point b is refused while a is not.
  const Case cases[] = {
      {"two points off the grid", "id,lat,lon\na,-2,36\nfar,2,-36\nfar2,-36,2\n", "new",
       "raincorr-convert: \"p.txt\": 2 of 3 points are off the grid of \"g.nc\", nothing "
       "written:\n  far: lat 2.0000 lon -36.0000 lies "},
      {"a fill value in one point's cell", "id,lat,lon\na,-2,36\nwet,-1,38\n", "new",
       "raincorr-convert: 1 of 2 points refused (365_day calendar dates), nothing written:\n"
       "  wet: \"pr\" is missing (a fill value, or not a finite number) on 2001-01-13 in "
       "\"g.nc\"; pass --missing dry to write such days as 0\n"},
      {"an output that is an input (the list itself)", "id,lat,lon\np,-2,36\n", ".",
       "raincorr-convert: 1 output refused, nothing written:\n  the output \"./p.txt\" is the "
       "input \"p.txt\"; give the output another name\n"},
      {"an output folder that is a file", "id,lat,lon\na,-2,36\n", "g.nc",
       "raincorr-convert: the output folder \"g.nc\" is not a folder\n"},
      {"an output folder that is a link", "id,lat,lon\na,-2,36\n", "link",
       "raincorr-convert: the output folder \"link\" is a symbolic link"},
      {"an output that is a link", "id,lat,lon\na,-2,36\nb,-1,37\n", "old",
       "raincorr-convert: 1 output refused, nothing written:\n  the output \"old/b.txt\" is a "
       "symbolic link"},
  };
  // The fixture is rebuilt for each case. "old" holds a.txt and a link b.txt pointing to it, and
  // "link" is a folder link to "old".
  for (const auto& c : cases) {
    ScratchDir dir;
    make_netcdf("g.nc", grid_cdl(), "nc4");
    fs::create_directory("old");
    write_file("old/a.txt", "earlier\n");
    fs::create_symlink("a.txt", "old/b.txt");
    fs::create_directory_symlink("old", "link");
    // The list is p.txt, a name that the output of a point "p" would take.
    write_file("p.txt", c.points);
    const ToolRun r = run_convert({"netcdf", "--points", "p.txt", "-o", c.out, "g.nc"}, dir.path());
    EXPECT_EQ(r.status, 2) << c.label;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.label << ": " << r.err;
    // After any refusal, "new" was never kept, "old" and its link are untouched, and the top
    // folder lists only what the setup left there.
    EXPECT_FALSE(fs::exists("new")) << c.label;
    EXPECT_EQ(list_files("old"), (std::set<std::string>{"a.txt", "b.txt"})) << c.label;
    EXPECT_TRUE(fs::is_symlink("old/b.txt")) << c.label;
    EXPECT_EQ(read_file("old/a.txt"), "earlier\n") << c.label;
    EXPECT_EQ(list_files("."), (std::set<std::string>{"g.nc", "g.nc.cdl", "p.txt"})) << c.label;
  }

  // With --missing dry the fill value is written 0 and counted.
  ScratchDir dir;
  make_netcdf("g.nc", grid_cdl(), "nc4");
  // Here the same fill-value case runs again, this time with --missing dry.
  write_file("p.csv", "id,lat,lon\na,-2,36\nwet,-1,38\n");
  const ToolRun dry = run_convert(
      {"netcdf", "--points", "p.csv", "--missing", "dry", "-o", "new", "g.nc"}, dir.path());
  ASSERT_EQ(dry.status, 0) << dry.err;
  // 13 Jan 2001 is day 12, the fill day of wet's cell. It is written as 0.
  EXPECT_NE(read_file("new/wet.txt").find("13 Jan 2001         0.0000\n"), std::string::npos);
  // The distance is 0.0 km because the point lies on the cell centre. The one fill day counts as
  // missing, not as negative.
  EXPECT_NE(dry.err.find("wet: cell lat[1] lon[2] at lat -1.0000 lon 38.0000, 0.0 km from lat "
                         "-1.0000 lon 38.0000; zeroed: 0 negative, 1 missing\n"),
            std::string::npos)
      << dry.err;
}

}  // namespace
}  // namespace raincorr::testing
