// The manifest check: every refusal names the line and the reason, and a
// good manifest gives the pairs with the names their inputs take.
#include "workflow/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace raincorr::batch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The ten columns of a plain raincorr row, in the order row() fills them; a manifest built from
// this header and row() lines has ten cells per line.
const char* const kHeader = "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt\n";

// Input files every manifest of these tests may name.
void make_inputs(const fs::path& dir) {
  // The nested folder is made before any file is written, so that data/ssp585/gcmdaily.txt has a
  // folder to go into.
  fs::create_directories(dir / "data" / "ssp585");
  // Each input holds only "x\n": the manifest check needs the files to exist, not to be valid. The
  // names are picked for particular cases: status, run.log, gcmda_cd.pcp, model_1.txt and
  // metrics.csv clash with a pair's own files; stobs_gcm.txt shares the stem of stobs.wtd; g.tx is
  // too short; the long names reach the 32-character limit; and data/pr_day_a_*.nc matches two
  // files.
  for (const char* f :
       {"data/stobs.wtd", "data/gcmdaily.txt", "data/USC00012345.dly", "data/pr_day_a_1976-1985.nc",
        "data/pr_day_a_1986-2000.nc", "data/stobs_gcm.txt",
        "data/a_name_of_more_than_32_chars_.wtd", "data/pr_long_model_name_historical_r1i1p1.nc",
        "data/USC_b.dly", "data/pr_da_station.wtd", "data/status", "data/run.log",
        "data/gcmda_cd.pcp", "data/g.tx", "data/model_1.txt", "data/ssp585/gcmdaily.txt",
        "data/pr_day_s_2041-2070.nc", "data/metrics.csv"})
    write_file(dir / f, "x\n");
}

// Gives the full text of the ManifestError that read_manifest throws, or "(accepted)" when it
// returns. A case that expects a refusal then fails with a readable difference instead of an
// uncaught exception. Any other exception type is not caught here and ends the test.
std::string refusal(const fs::path& manifest) {
  try {
    read_manifest(manifest);
  } catch (const ManifestError& e) {
    return e.text();
  }
  return "(accepted)";
}

// The default numbers are year1 1976, year2 2001, doy1 1, doy2 365, thresh 0.1, method 0 and formt
// 0, which make a valid row. Cells are joined unquoted, so an id or path that holds a comma would
// split into more cells.
std::string row(const std::string& id, const std::string& obs, const std::string& gcm,
                const std::string& numbers = "1976,2001,1,365,0.1,0,0") {
  return id + "," + obs + "," + gcm + "," + numbers + "\n";
}

// Each expected text lists every refusal of the manifest in line order, one per line, so
// read_manifest must report all faults rather than stop at the first one.
TEST(Manifest, RefusesWithLineAndReason) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the whole refusal, "M" standing for the manifest's path
  };
  const std::string ok_row = row("a", "data/stobs.wtd", "data/gcmdaily.txt");
  // The shared ending of the refusal for the ids "../up", ".hid" and "dot.", which break the
  // folder-name rule in different places.
  const std::string safe_id =
      " is not a safe folder name (letters, digits, '_', '-' and '.', not first '.' or '-', not "
      "last '.')\n";
  const std::string h = kHeader;
  const Case cases[] = {
      {"missing column", "id,obs,gcm,year1,year2,doy1,doy2,thresh,method\n",
       "M:1: missing column \"formt\"\n"},
      {"unknown and repeated columns",
       "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt,id,x\n",
       "M:1: column \"id\" given twice\nM:1: unknown column \"x\"\n"},
      {"empty manifest", "\n\n", "M:1: the manifest is empty; the first line names the columns\n"},
      {"header only", kHeader, "M:1: no pair is listed\n"},
      {"duplicate id", h + ok_row + "\n" + ok_row, "M:4: id \"a\" is taken by line 2\n"},
      // On a file system that ignores case the two folders would be one.
      {"duplicate id in another case", h + ok_row + row("A", "data/stobs.wtd", "data/gcmdaily.txt"),
       "M:3: id \"A\" is taken by line 2 (as \"a\"; some file systems ignore case)\n"},
      {"unsafe and reserved ids",
       h + row("../up", "data/stobs.wtd", "data/gcmdaily.txt") +
           row("", "data/stobs.wtd", "data/gcmdaily.txt") +
           row(".hid", "data/stobs.wtd", "data/gcmdaily.txt") +
           row("index.html", "data/stobs.wtd", "data/gcmdaily.txt") +
           row("Summary.CSV", "data/stobs.wtd", "data/gcmdaily.txt") +
           row("dot.", "data/stobs.wtd", "data/gcmdaily.txt") +
           row("con.txt", "data/stobs.wtd", "data/gcmdaily.txt"),
       "M:2: id \"../up\"" + safe_id + "M:3: the id is empty\nM:4: id \".hid\"" + safe_id +
           "M:5: id \"index.html\" is reserved for the batch's own files\n"
           "M:6: id \"Summary.CSV\" is reserved for the batch's own files\n"
           "M:7: id \"dot.\"" +
           safe_id + "M:8: id \"con.txt\" is a device name on some systems; choose another\n"},
      {"missing inputs",
       h + row("a", "data/nothere.wtd", "data/gcmdaily.txt") +
           row("b", "data/stobs.wtd", "data/nothere.txt") +
           row("c", "data/stobs.csv", "data/gcmdaily.txt"),
       "M:2: obs file \"data/nothere.wtd\" not found\nM:3: gcm file \"data/nothere.txt\" not "
       "found\nM:4: obs \"data/stobs.csv\" is neither a weather file (.wtd) nor GHCN-Daily "
       "(.dly)\n"},
      // Snakemake takes braces for wildcards, and the plan is split at tabs.
      {"paths the workflow cannot hand on",
       h + row("a", "data/st{obs}.wtd", "data/gcmdaily.txt") +
           row("b", "data/stobs.wtd", "data/gcm}.txt") +
           row("c", "data/stobs.wtd", "\"data/gcm\tdaily.txt\""),
       "M:2: obs \"data/st{obs}.wtd\" holds '{', which the workflow would take for a wildcard; "
       "rename the file\nM:3: gcm \"data/gcm}.txt\" holds '}', which the workflow would take for "
       "a wildcard; rename the file\nM:4: gcm \"data/gcm\\x09daily.txt\" holds a control "
       "character (a tab, a line end or a NUL), which no step can be given\n"},
      // The message goes on past a NUL byte, shown as \x00.
      {"NUL in a cell", h + row("a", std::string("data/st\0obs.wtd", 15), "data/gcmdaily.txt"),
       "M:2: obs \"data/st\\x00obs.wtd\" holds a control character (a tab, a line end or a NUL), "
       "which no step can be given\n"},
      {"NetCDF without a match or without a cell",
       "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt,lat,lon\n"
       "a,data/stobs.wtd,data/tas_*.nc,1976,2001,1,365,0.1,0,0,1,2\n"
       "b,data/stobs.wtd,data/pr_day_a_*.nc,1976,2001,1,365,0.1,0,0,,36.75\n"
       "c,data/stobs.wtd,data/pr_day_a_*.nc,1976,2001,1,365,0.1,0,0,91,-181\n",
       "M:2: gcm \"data/tas_*.nc\" matches no NetCDF file\nM:3: gcm \"data/pr_day_a_*.nc\" is "
       "NetCDF, and lat and lon must choose the cell\nM:4: lat \"91\" is not a latitude "
       "-90..90\nM:4: lon \"-181\" is not a longitude -180..360\n"},
      {"non-numbers",
       "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt,lat,lon\n"
       "a,data/stobs.wtd,data/gcmdaily.txt,19x6,2001,1.5,365,wet,0,0,,\n"
       "b,data/stobs.wtd,data/pr_day_a_1976-1985.nc,1976,2001,1,365,0.1,3,0,north,36.75\n",
       "M:2: year1 \"19x6\" is not a four-digit year\nM:2: doy1 \"1.5\" is not a day of the year "
       "1..365 (common-year numbering)\nM:2: thresh \"wet\" is not a number\nM:3: lat \"north\" "
       "is not a number\nM:3: method \"3\" is not 0 (gamma), 1 (empirical) or 2 "
       "(multiplicative), nor one of the names gamma, empirical, scaling, qdm\n"},
      // raincorr reads the first four characters of a year argument.
      {"years and days raincorr cannot take",
       h + row("a", "data/stobs.wtd", "data/gcmdaily.txt", "01976,2001,0,366,0.1,0,0") +
           row("b", "data/stobs.wtd", "data/gcmdaily.txt", "2001,2001,1,365,0.1,0,0"),
       "M:2: year1 \"01976\" is not a four-digit year\nM:2: doy1 \"0\" is not a day of the year "
       "1..365 (common-year numbering)\nM:2: doy2 \"366\" is not a day of the year 1..365 "
       "(common-year numbering)\nM:3: year2 2001 is not after year1 2001 (year2 is the year "
       "after the last one analysed)\n"},
      {"wrong number of cells and open quote",
       h + "a,data/stobs.wtd,data/gcmdaily.txt,1976,2001,1,365,0.1,0\n" +
           "b,\"data/stobs.wtd,data/gcmdaily.txt,1976,2001,1,365,0.1,0,0\n",
       "M:2: 9 cells where the header names 10 columns\nM:3: unterminated quote\n"},
      {"shared stem and names raincorr cannot take",
       h + row("a", "data/stobs.wtd", "data/stobs_gcm.txt") +
           row("b", "data/a_name_of_more_than_32_chars_.wtd", "data/gcmdaily.txt") +
           row("c", "data/stobs.wtd", "data/g.tx"),
       "M:2: obs \"stobs.wtd\" and gcm \"stobs_gcm.txt\" share the name stem \"stobs\", under "
       "which raincorr would mix their files\nM:3: obs name \"a_name_of_more_than_32_chars_.wtd\" "
       "is longer than raincorr's 32 characters\nM:4: gcm name \"g.tx\" is shorter than 5 "
       "characters, and raincorr needs a five-character stem\n"},
      // Linked under its own name, such an input would be written through
      // its link by the pair's own steps.
      {"inputs named like the pair's files",
       h + row("a", "data/stobs.wtd", "data/status") + row("b", "data/stobs.wtd", "data/run.log") +
           row("c", "data/stobs.wtd", "data/gcmda_cd.pcp") +
           row("d", "data/stobs.wtd", "data/model_1.txt"),
       "M:2: input name \"status\" is the name of a file the pair writes in its folder; rename "
       "the file\nM:3: input name \"run.log\" is the name of a file the pair writes in its "
       "folder; rename the file\nM:4: input name \"gcmda_cd.pcp\" is the name of a file the pair "
       "writes in its folder; rename the file\nM:5: input name \"model_1.txt\" is the name of a "
       "file the pair writes in its folder; rename the file\n"},
  };
  // Each case gets a fresh folder and a fresh set of inputs, so no file written by one case is
  // seen by the next.
  for (const auto& c : cases) {
    ScratchDir dir;
    make_inputs(dir.path());
    const fs::path manifest = dir.path() / "pairs.csv";
    write_file(manifest, c.text);
    std::string want = c.want;
    // Replaces only the 'M' of each "M:" with the manifest's path; for example "M:1: no pair is
    // listed" becomes "<path>/pairs.csv:1: no pair is listed". The position moves past the
    // inserted path, so a path that itself contains "M:" is not replaced again.
    for (std::size_t at = 0; (at = want.find("M:", at)) != std::string::npos;) {
      want.replace(at, 1, manifest.string());
      at += manifest.string().size();
    }
    EXPECT_EQ(refusal(manifest), want) << c.name;
    // Refused inputs are never touched.
    EXPECT_EQ(read_file(dir.path() / "data/status"), "x\n") << c.name;
  }
}

// Sixteen columns: lat and lon come before year1 here, and scenario, calibration, period and
// validate select a raincorr-apply row.
const char* const kStudyHeader =
    "id,obs,gcm,lat,lon,year1,year2,doy1,doy2,thresh,method,formt,scenario,calibration,period,"
    "validate\n";

// A row of kStudyHeader: id, obs, gcm, then the cells from lat to validate.
std::string study_row(const std::string& id, const std::string& gcm, const std::string& rest) {
  // `rest` must hold the thirteen cells from lat to validate. A leading ",," leaves lat and lon
  // empty; for example ",,1976,2001,1,365,0.1,0,0,,,,5" sets validate to 5 and leaves scenario,
  // calibration and period empty.
  return id + ",data/stobs.wtd," + gcm + "," + rest + "\n";
}

TEST(Manifest, RefusesStudyColumnsThatContradictEachOther) {
  struct Case {
    const char* name;
    std::string rest;  // lat .. validate
    std::string want;  // the refusal after "M:2: "
  };
  // Worked examples. year1 1976 with year2 2001 names the years 1976-2000, so calibration
  // 1976-2001 adds 2001 and is refused. Calibration 1991-1993 holds three years, so 4 folds cannot
  // be made. In "one year given", year1 is set but year2 is empty, and the empty year2 is refused.
  const Case cases[] = {
      {"scenario and validate", ",,1976,2001,1,365,0.1,0,0,data/gcmdaily.txt,,,5",
       "scenario and validate are both given; raincorr-apply either corrects a scenario or "
       "cross-validates the calibration: give each a row of its own"},
      {"period without scenario", ",,1976,2001,1,365,0.1,0,0,,,2041-2070,5",
       "period \"2041-2070\" is the years of a scenario; it needs scenario"},
      {"calibration on a raincorr row", ",,1976,2001,1,365,0.1,0,0,,1976-2000,,",
       "calibration \"1976-2000\" needs scenario or validate, which run raincorr-apply; a "
       "raincorr row is calibrated on year1 to year2 - 1"},
      {"period on a raincorr row", ",,1976,2001,1,365,0.1,0,0,,,2041-2070,",
       "period \"2041-2070\" is the years of a scenario; it needs scenario"},
      {"qdm on a raincorr row", ",,1976,2001,1,365,0.1,qdm,0,,,,",
       "method qdm corrects a scenario by the model's own change and needs raincorr-apply: give "
       "the row a scenario or validate, or choose gamma, empirical or scaling"},
      // year2 is the year after the last, calibration's LAST the last itself.
      {"calibration and years apart", ",,1976,2001,1,365,0.1,0,0,,1976-2001,,5",
       "calibration \"1976-2001\" and year1 1976, year2 2001 (the years 1976-2000) name "
       "different years; give the same years, or leave year1 and year2 empty"},
      {"no calibration years", ",,,,1,365,0.1,0,0,,,,5",
       "the row has no calibration years: give calibration (FIRST-LAST) or year1 and year2"},
      {"calibration that is not years", ",,,,1,365,0.1,0,0,,1976-20x5,,5",
       "calibration \"1976-20x5\" is not FIRST-LAST (four-digit years 0001 to 9998, both "
       "included, the first not after the last) or one year"},
      {"calibration backwards", ",,,,1,365,0.1,0,0,,2000-1976,,5",
       "calibration \"2000-1976\" is not FIRST-LAST (four-digit years 0001 to 9998, both "
       "included, the first not after the last) or one year"},
      {"more folds than years", ",,,,1,365,0.1,0,0,,1991-1993,,4",
       "validate \"4\": 4 folds of whole years cannot be made of the 3 years 1991..1993"},
      {"one fold", ",,1976,2001,1,365,0.1,0,0,,,,1",
       "validate \"1\": a cross-validation needs at least 2 folds, not 1"},
      {"leave one out of one year", ",,,,1,365,0.1,0,0,,1991,,loo",
       "validate \"loo\": leaving one year out needs at least 2 years, and the period "
       "1991..1991 holds 1"},
      {"validate that is not folds", ",,1976,2001,1,365,0.1,0,0,,,,five",
       "validate \"five\" is neither a number of folds, 2 or more, nor loo (one fold per year)"},
      {"scenario NetCDF without a cell", ",,1976,2001,1,365,0.1,0,0,data/pr_day_s_*.nc,,,",
       "scenario \"data/pr_day_s_*.nc\" is NetCDF, and lat and lon must choose the cell"},
      {"missing scenario", ",,1976,2001,1,365,0.1,0,0,data/ssp.txt,,,",
       "scenario file \"data/ssp.txt\" not found"},
      {"negative threshold", ",,1976,2001,1,365,-0.1,0,0,,,,5",
       "thresh \"-0.1\" is negative; raincorr-apply takes a threshold of 0 mm or more"},
      // Linked under that name, raincorr-apply would write through it.
      {"scenario named like an output", ",,1976,2001,1,365,0.1,0,0,data/metrics.csv,,,",
       "input name \"metrics.csv\" is the name of a file the pair writes in its folder; rename "
       "the file"},
      {"one year given", ",,1976,,1,365,0.1,0,0,,1976-2000,,5",
       "year2 \"\" is not a four-digit year"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    make_inputs(dir.path());
    const fs::path manifest = dir.path() / "pairs.csv";
    write_file(manifest, kStudyHeader + study_row("a", "data/gcmdaily.txt", c.rest));
    // The whole refusal must be this single line, ending in a line feed.
    EXPECT_EQ(refusal(manifest), manifest.string() + ":2: " + c.want + "\n") << c.name;
  }
}

// Worked examples. "scen" has empty year1 and year2, and calibration 1976-2005 gives the window
// years {1976, 2006}, with year2 one past the last calibrated year. "cv" gets calibration
// 1976-2000 from year1 1976 and year2 2001. "same", with calibration "1976", gives {1976, 1977}.
TEST(Manifest, ReadsRowsThatRunRaincorrApply) {
  ScratchDir dir;
  make_inputs(dir.path());
  const fs::path manifest = dir.path() / "pairs.csv";
  const fs::path data = dir.path() / "data";
  write_file(
      manifest,
      kStudyHeader +
          study_row("scen", "data/gcmdaily.txt",
                    ",,,,1,365,0.1,qdm,,data/ssp585/gcmdaily.txt,1976-2005,2041-2070,") +
          study_row("cv", "data/gcmdaily.txt", ",,1976,2001,305,59,0.5,1,0,,,,loo") +
          study_row("nc", "data/gcmdaily.txt",
                    "-1.25,36.75,1976,2001,1,365,0,scaling,,data/pr_day_s_*.nc,1976-2000,,") +
          study_row("same", "data/gcmdaily.txt", ",,,,1,365,0.1,0,,data/gcmdaily.txt,1976,,") +
          // A name on a raincorr row reaches raincorr as its number.
          study_row("plain", "data/gcmdaily.txt", ",,1976,2001,1,365,0.1,empirical,0,,,,"));
  const auto pairs = read_manifest(manifest);
  // Five rows give five pairs; the first four are compared in the loop below, and "plain" is
  // checked after it.
  ASSERT_EQ(pairs.size(), 5u);
  struct Want {
    std::vector<std::string> args;
    Window window;
    std::vector<fs::path> inputs;
  };
  const std::vector<std::string> tail = {"-o", "."};
  // The method is named in the apply arguments even when the row gives a number: "cv" writes 1 and
  // gets "empirical", and "same" writes 0 and gets "gamma". The NetCDF scenario pr_day_s_*.nc
  // matches pr_day_s_2041-2070.nc and is handed on as a .txt name.
  const Want want[] = {
      // The scenario's own name is the model's: it is linked under another.
      {{"--station", "stobs.wtd", "--model", "gcmdaily.txt", "--calibration", "1976-2005",
        "--window", "1-365", "--threshold", "0.1", "--method", "qdm", "--apply",
        "scenario_gcmdaily.txt", "--period", "2041-2070", "-o", "."},
       {1976, 2006, 1, 365},
       {data / "stobs.wtd", data / "gcmdaily.txt", data / "ssp585/gcmdaily.txt"}},
      {{"--station", "stobs.wtd", "--model", "gcmdaily.txt", "--calibration", "1976-2000",
        "--window", "305-59", "--threshold", "0.5", "--method", "empirical", "--cross-validate",
        "loo", "-o", "."},
       {1976, 2001, 305, 59},
       {data / "stobs.wtd", data / "gcmdaily.txt"}},
      {{"--station", "stobs.wtd", "--model", "gcmdaily.txt", "--calibration", "1976-2000",
        "--window", "1-365", "--threshold", "0", "--method", "scaling", "--apply",
        "pr_day_s_2041-2070.txt", "-o", "."},
       {1976, 2001, 1, 365},
       {data / "stobs.wtd", data / "gcmdaily.txt", data / "pr_day_s_2041-2070.nc"}},
      // The model corrected on another period: one input, one name.
      {{"--station", "stobs.wtd", "--model", "gcmdaily.txt", "--calibration", "1976", "--window",
        "1-365", "--threshold", "0.1", "--method", "gamma", "--apply", "gcmdaily.txt", "-o", "."},
       {1976, 1977, 1, 365},
       {data / "stobs.wtd", data / "gcmdaily.txt"}},
  };
  // The loop is bounded by the four entries of `want`, so pairs[4] is left to the checks after it.
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const Pair& p = pairs[i];
    ASSERT_TRUE(p.apply.has_value()) << p.id;
    EXPECT_EQ(p.apply_args(), want[i].args) << p.id;
    EXPECT_EQ(p.window.year1, want[i].window.year1) << p.id;
    EXPECT_EQ(p.window.year2, want[i].window.year2) << p.id;
    EXPECT_EQ(p.window.doy1, want[i].window.doy1) << p.id;
    EXPECT_EQ(p.window.doy2, want[i].window.doy2) << p.id;
    EXPECT_EQ(p.inputs(), want[i].inputs) << p.id;
  }
  // The period cell "2041-2070" is parsed into its first and last years.
  EXPECT_EQ(pairs[0].apply->period_years.first, 2041);
  EXPECT_EQ(pairs[0].apply->period_years.last, 2070);
  // lat keeps the cell's text as written, not a parsed number.
  EXPECT_EQ(pairs[2].lat, "-1.25");
  EXPECT_FALSE(pairs[4].apply.has_value());
  // Without apply, run_args are positional: obs, gcm, year1, year2, doy1, doy2, thresh, method,
  // formt. The method name "empirical" is handed on as "1".
  EXPECT_EQ(pairs[4].run_args(), (std::vector<std::string>{"stobs.wtd", "gcmdaily.txt", "1976",
                                                           "2001", "1", "365", "0.1", "1", "0"}));
}

// A missing file is refused with the system's own reason after the quoted path, while a folder is
// refused as not a regular file.
TEST(Manifest, NamesTheReasonAManifestCannotBeRead) {
  ScratchDir dir;
  EXPECT_EQ(
      refusal(dir.path() / "none.csv"),
      "cannot open \"" + (dir.path() / "none.csv").string() + "\": No such file or directory\n");
  fs::create_directory(dir.path() / "folder.csv");
  EXPECT_EQ(refusal(dir.path() / "folder.csv"),
            "cannot read \"" + (dir.path() / "folder.csv").string() + "\": not a regular file\n");
}

TEST(Manifest, ReadsPairsWithTheirNamesInThePairFolder) {
  ScratchDir dir;
  make_inputs(dir.path());
  // The manifest sits in sub/, and its relative paths start with "../data", so the expected paths
  // show that inputs are resolved from the manifest's folder.
  fs::create_directories(dir.path() / "sub");
  const fs::path manifest = dir.path() / "sub" / "pairs.csv";
  const fs::path data = dir.path() / "data";
  // A byte-order mark, columns in another order, blanks around cells, a
  // quoted cell, a blank line, an absolute path, empty method and formt,
  // an id that the batch's own temporary names once took.
  write_file(
      manifest,
      "\xEF\xBB\xBFlon,lat,id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt\n"
      ",,plain, ../data/stobs.wtd ,\"../data/gcmdaily.txt\",1976,2001,1,365,0.1,,\n"
      "\n"
      "36.75,-1.25,cdf,../data/USC00012345.dly,../data/pr_day_a_*.nc,1980,1990,100,200,"
      "0.5,2,1\n"
      "0,0,summary.csv.tmp," +
          (data / "USC_b.dly").string() +
          ",../data/pr_long_model_name_historical_r1i1p1.nc,1976,2001,1,365,0.1,1,0\n"
          "10,20,clash,../data/pr_da_station.wtd,../data/pr_day_a_1976-1985.nc,1976,2001,300,"
          "59,1e-1,0,0\n");
  // The blank line between rows gives no pair, so four data rows give four pairs.
  const auto pairs = read_manifest(manifest);
  ASSERT_EQ(pairs.size(), 4u);

  struct Want {
    std::size_t line;
    const char* id;
    fs::path obs;
    bool ghcn;
    std::vector<fs::path> gcm;
    bool netcdf;
    const char* lat;
    const char* lon;
    std::vector<std::string> args;
    Window window;
  };
  // Worked examples. "plain" loses the blanks around its obs cell and the quotes around its gcm
  // cell, and its empty method and formt are handed on as "0". "cdf" matches two NetCDF files in
  // name order, and the first, with a .txt extension, is its model argument. Because the header
  // reads lon before lat, the row "10,20,clash" gives lat "20" and lon "10".
  const Want want[] = {
      {2,
       "plain",
       data / "stobs.wtd",
       false,
       {data / "gcmdaily.txt"},
       false,
       "",
       "",
       {"stobs.wtd", "gcmdaily.txt", "1976", "2001", "1", "365", "0.1", "0", "0"},
       {1976, 2001, 1, 365}},
      {4,
       "cdf",
       data / "USC00012345.dly",
       true,
       {data / "pr_day_a_1976-1985.nc", data / "pr_day_a_1986-2000.nc"},
       true,
       "-1.25",
       "36.75",
       {"USC00012345.wtd", "pr_day_a_1976-1985.txt", "1980", "1990", "100", "200", "0.5", "2", "1"},
       {1980, 1990, 100, 200}},
      // 32 characters at most: the converted name is cut before its extension.
      {5,
       "summary.csv.tmp",
       data / "USC_b.dly",
       true,
       {data / "pr_long_model_name_historical_r1i1p1.nc"},
       true,
       "0",
       "0",
       {"USC_b.wtd", "pr_long_model_name_historica.txt", "1976", "2001", "1", "365", "0.1", "1",
        "0"},
       {1976, 2001, 1, 365}},
      // The converted model would share the station's stem "pr_da".
      {6,
       "clash",
       data / "pr_da_station.wtd",
       false,
       {data / "pr_day_a_1976-1985.nc"},
       true,
       "20",
       "10",
       {"pr_da_station.wtd", "m_pr_day_a_1976-1985.txt", "1976", "2001", "300", "59", "1e-1", "0",
        "0"},
       {1976, 2001, 300, 59}},
  };
  // The ASSERT above guarantees four pairs, matching the four entries of `want`.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    const Want& w = want[i];
    EXPECT_EQ(p.line, w.line) << w.id;
    EXPECT_EQ(p.id, w.id);
    EXPECT_EQ(p.obs, w.obs) << w.id;
    EXPECT_EQ(p.obs_ghcn, w.ghcn) << w.id;
    EXPECT_EQ(p.gcm, w.gcm) << w.id;
    EXPECT_EQ(p.gcm_netcdf, w.netcdf) << w.id;
    EXPECT_EQ(p.lat, w.lat) << w.id;
    EXPECT_EQ(p.lon, w.lon) << w.id;
    EXPECT_EQ(p.run_args(), w.args) << w.id;
    EXPECT_EQ(p.window.year1, w.window.year1) << w.id;
    EXPECT_EQ(p.window.year2, w.window.year2) << w.id;
    EXPECT_EQ(p.window.doy1, w.window.doy1) << w.id;
    EXPECT_EQ(p.window.doy2, w.window.doy2) << w.id;
  }
}

}  // namespace
}  // namespace raincorr::batch
