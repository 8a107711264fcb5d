// Daily rainfall of grid cells from CF-NetCDF climate-model output, written
// as GCM files in the cleaned layout raincorr detects by itself: one point
// (--lat/--lon) or many (--points), the files read once either way.
#ifndef RAINCORR_CONVERT_NETCDF_H_
#define RAINCORR_CONVERT_NETCDF_H_

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/calendar.h"
#include "convert/grid.h"
#include "convert/points.h"
#include "convert/station.h"

namespace raincorr::convert {

struct NetcdfOptions {
  double lat = 0;  // the point of convert_netcdf: degrees north, -90..90
  double lon = 0;  // degrees east, either -180..180 or 0..360
  std::string var = "pr";
  LeapDay leap_day = LeapDay::kDry;
  MissingPolicy missing = MissingPolicy::kRefuse;
  std::optional<double> max_km = {};  // --max-distance; default distance_limit's
};

// Factor that turns a rainfall rate in `units` into mm/day: 86400 for
// kg m-2 s-1 and its spellings (kg m^-2 s^-1, kg/m2/s, mm s-1, mm/s, ...),
// 1 for mm/day, mm d-1, mm day-1, 86400000 for m s-1. Blanks around and
// between the parts are not significant. Other units throw ConvertFailure
// naming them.
double rate_to_mm_per_day(std::string_view units);

// Reads variable options.var from `files` (netCDF-C; classic, 64-bit offset,
// CDF-5 and netCDF-4 files; nothing else is read) and writes to `out`
// (through an AtomicOutput: refused if it names one of `files`, is a link or
// a special file it must not replace; whole or not at all) the daily series
// of the grid cell nearest to (options.lat, options.lon) by great-circle
// distance:
//   two header lines of at most 80 characters (variable, cell, calendar,
//   source), then "%2d %3s%5d%15.4f" per day (day, month abbreviation,
//   year, mm/day) for every real day from the first to the last covered.
// Only the chosen cell's series is read from each file.
// The variable's dimensions are time, latitude and longitude in any order
// (others of size 1); the grid is rectilinear (1-D coordinate variables
// with CF latitude/longitude units or standard_name) or curvilinear (2-D
// latitude and longitude named in the variable's `coordinates`). Time is
// a CF "UNIT since DATE" coordinate in one of the calendars of calendar.h;
// consecutive steps must be consecutive model days. Files are ordered by
// their first day and must continue each other without overlap or gap, on
// the same grid, units and calendar. A cell farther from the point than
// distance_limit (grid.h) is refused, naming the distance.
// Values: scale_factor/add_offset applied, units converted to mm/day,
// negatives written 0 (counted). A _FillValue or missing_value (compared
// as the variable's own type holds it), a NaN or an infinite value, and a
// value that is not finite after unpacking are missing: they stop the run
// with the file and the first date unless options.missing is kDry (then
// 0, counted). A value of 999.95 mm/day or more, which raincorr cannot
// take, stops the run with the file and date.
// Prints to `log` the chosen cell (indices, latitude, longitude, distance in
// km) and a summary: first and last day, days written, days inserted and
// dropped by the calendar, values zeroed.
// Throws ConvertFailure naming the file (and date) on any refusal, and on a
// file that is cut short or damaged; `out` is then neither created nor
// changed.
void convert_netcdf(const NetcdfOptions& options, const std::vector<std::filesystem::path>& files,
                    const std::filesystem::path& out, std::ostream& log);

// As convert_netcdf, for every point of `points` (read from `points_file` by
// read_points), writing <id>.txt into the folder `out_dir` (created if it
// does not exist, its parent must; removed again if the run fails and it was
// made by it). The files are read once, in blocks of whole time steps over
// the rows and columns that hold the points' cells (options.lat and
// options.lon are not used). Every rule of the one-point form holds for
// each point. Every refusal comes before any output: all points too far
// from the grid, all outputs that may not be written, and after the read
// all points with missing or too large values, are listed at once. All
// files are written under temporary names first and renamed only when
// every one is whole. Prints to `log` one line per point (cell, distance,
// values zeroed) and the summary of the days.
void convert_netcdf_points(const NetcdfOptions& options, const std::vector<Point>& points,
                           const std::filesystem::path& points_file,
                           const std::vector<std::filesystem::path>& files,
                           const std::filesystem::path& out_dir, std::ostream& log);

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_NETCDF_H_
