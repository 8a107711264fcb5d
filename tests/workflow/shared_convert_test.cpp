// A model file set converted once for many cells, with the real
// raincorr-convert behind a wrapper that counts its runs: every cell's
// series and log are those of a one-point conversion, a refused cell is
// marked for its pair, and many cells are read in runs of bounded memory.
#include "workflow/shared_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "workflow/safe_files.h"
#include "workflow/step.h"

#ifndef RAINCORR_CONVERT_EXE
#error "RAINCORR_CONVERT_EXE must name raincorr-convert"
#endif

namespace raincorr::batch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// A year of daily pr on a 2 x 2 grid (cells 0.5 degrees apart), the cell
// at (1, 1) missing on its first day.
std::string grid_cdl() {
  std::string times, values;
  for (int d = 0; d < 366; ++d) {
    times += (d ? ", " : "") + std::to_string(d) + ".5";
    values += std::string(d ? ",\n  " : "") + "1e-5, 2e-5, 3e-5, " + (d == 0 ? "1e20" : "4e-5");
  }
  return "netcdf g {\ndimensions:\n  time = UNLIMITED ; lat = 2 ; lon = 2 ;\nvariables:\n"
         "  double time(time) ;\n    time:units = \"days since 1980-01-01\" ;\n"
         "    time:calendar = \"standard\" ;\n  double lat(lat) ;\n"
         "    lat:units = \"degrees_north\" ;\n  double lon(lon) ;\n"
         "    lon:units = \"degrees_east\" ;\n  float pr(time, lat, lon) ;\n"
         "    pr:units = \"kg m-2 s-1\" ;\n    pr:_FillValue = 1e20f ;\ndata:\n"
         "  lat = 0, 0.5 ;\n  lon = 10, 10.5 ;\n  time = " +
         times + " ;\n  pr =\n  " + values + " ;\n}\n";
}

class SharedFixture {
 public:
  SharedFixture() {
    write_file(path() / "g.cdl", grid_cdl());
    const std::string command = std::string(NCGEN_EXE) + " -o '" + model().string() + "' '" +
                                (path() / "g.cdl").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::create_directories(path() / "bin");
    // Counts the cells of each --points run, then runs the real program.
    write_file(path() / "bin/raincorr-convert",
               "#!/bin/sh\n[ \"$2\" = --points ] && echo $(($(wc -l < \"$3\") - 1)) >> '" +
                   (path() / "runs.log").string() + "'\nexec '" RAINCORR_CONVERT_EXE "' \"$@\"\n");
    fs::permissions(path() / "bin/raincorr-convert", fs::perms::owner_all);
    fs::create_directories(results());
  }
  const fs::path& path() const { return dir_.path(); }
  fs::path model() const { return path() / "g.nc"; }
  fs::path results() const { return path() / "results"; }
  Tools tools() const { return find_tools(path() / "bin"); }
  ModelGroup group(const std::vector<std::pair<std::string, std::string>>& cells) const {
    ModelGroup g{{model()}, {}};
    for (const auto& [lat, lon] : cells)
      g.points.push_back({*series_key(g.files, lat, lon), lat, lon});
    return g;
  }
  // The console, as a pair's convert.log keeps it, and the file of the
  // one-point conversion of a cell.
  std::pair<std::string, std::string> one_point(const std::string& lat,
                                                const std::string& lon) const {
    const fs::path out = path() / "one.txt", log = path() / "one.log";
    fs::remove(out);
    fs::remove(log);
    const Fd fd = create_new_file(log);
    run_step({RAINCORR_CONVERT_EXE, "netcdf", "--lat", lat, "--lon", lon, "-o", out.string(),
              model().string()},
             path(), fd.get());
    return {read_file(log), read_file(out)};
  }

 private:
  ScratchDir dir_;
};

TEST(SharedConvert, EachCellAsItsOwnConversionWouldWriteIt) {
  SharedFixture f;
  const std::vector<std::pair<std::string, std::string>> cells = {
      {"0.1", "10.1"}, {"0.4", "10"}, {"0.2", "10.4"}};
  std::ostringstream log;
  ASSERT_EQ(convert_group(f.group(cells), f.tools(), f.results(), log), GroupEnd::kConverted);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(read_file(f.path() / "runs.log"), "3\n");
  for (const auto& [lat, lon] : cells) {
    const auto shared = shared_series(f.results(), {f.model()}, lat, lon);
    ASSERT_TRUE(shared) << lat << " " << lon;
    const auto [console, series] = f.one_point(lat, lon);
    EXPECT_EQ(shared->log, console) << lat << " " << lon;
    EXPECT_EQ(read_file(shared->series), series) << lat << " " << lon;
  }
  // Nothing is left of the work but the series, their logs and the lock.
  std::size_t work = 0;
  for (const auto& e : fs::directory_iterator(models_folder(f.results())))
    work += e.path().filename().string().starts_with(".work") ? 1 : 0;
  EXPECT_EQ(work, 0u);
  // The cells converted are not converted again; a cell --points cannot
  // read as the one-point form does is left to its pair.
  EXPECT_TRUE(groups_to_convert({}, f.results()).empty());
  EXPECT_FALSE(series_key({f.model()}, "+0.1", "10.1"));
  EXPECT_FALSE(series_key({f.model()}, "0.1", " 10.1"));
}

TEST(SharedConvert, ARefusedCellIsLeftToItsPairAndTheOthersGoOn) {
  SharedFixture f;
  const std::vector<std::pair<std::string, std::string>> cells = {
      {"0.1", "10.1"}, {"60", "10"}, {"0.5", "10.5"}, {"0.2", "10.4"}};
  std::ostringstream log;
  ASSERT_EQ(convert_group(f.group(cells), f.tools(), f.results(), log), GroupEnd::kConverted);
  // Off the grid before the read, missing values after it, then the rest.
  EXPECT_EQ(read_file(f.path() / "runs.log"), "4\n3\n2\n");
  for (const auto& [lat, lon] : cells) {
    const bool good = lat == "0.1" || lat == "0.2";
    EXPECT_EQ(shared_series(f.results(), {f.model()}, lat, lon).has_value(), good) << lat;
    const auto key = *series_key({f.model()}, lat, lon);
    EXPECT_EQ(fs::exists(models_folder(f.results()) / (key + ".failed")), !good) << lat;
  }
  EXPECT_NE(log.str().find("refused 1 of 4 cells"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("refused 1 of 3 cells"), std::string::npos) << log.str();
}

// 501 cells: two runs of the converter, 500 and 1, each reading the file.
TEST(SharedConvert, ManyCellsInRunsOfBoundedMemory) {
  SharedFixture f;
  std::vector<std::pair<std::string, std::string>> cells;
  for (int k = 0; k < 501; ++k) cells.emplace_back("0.1", "10.1" + std::to_string(k));
  std::ostringstream log;
  ASSERT_EQ(convert_group(f.group(cells), f.tools(), f.results(), log), GroupEnd::kConverted);
  EXPECT_EQ(read_file(f.path() / "runs.log"), "500\n1\n");
  for (const auto& [lat, lon] : cells)
    EXPECT_TRUE(shared_series(f.results(), {f.model()}, lat, lon)) << lon;
  remove_models_folder(f.results());
  EXPECT_FALSE(fs::exists(models_folder(f.results()).parent_path()));
}

}  // namespace
}  // namespace raincorr::batch
