// What the NetCDF conversion learns of each file before it reads data: the
// variable's dimensions and storage, the grid, the units, packing and
// missing values, and the days of the time axis. Reads the files it is
// given (never the values of the variable); writes and prints nothing.
#ifndef RAINCORR_CONVERT_NC_INSPECT_H_
#define RAINCORR_CONVERT_NC_INSPECT_H_

#include <netcdf.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "convert/calendar.h"
#include "convert/grid.h"
#include "convert/nc_file.h"

namespace raincorr::convert {

// Everything about one file that the conversion needs before it reads data.
struct FileInfo {
  std::filesystem::path path;
  int varid = 0;
  nc_type type = 0;
  std::vector<int> dims;  // of the variable
  std::vector<std::size_t> lens;
  std::vector<std::size_t> chunks;  // chunk lengths per dimension; empty when not chunked
  std::size_t time_pos = 0;         // position of the time dimension
  std::size_t y_pos = 0;            // latitude dimension (rows of a 2-D grid)
  std::size_t x_pos = 0;            // longitude dimension (columns of a 2-D grid)
  Grid grid;
  std::string units;
  double factor = 1;
  double scale = 1;
  double offset = 0;
  std::vector<double> fill;  // as the variable's type holds them
  Calendar calendar = Calendar::kStandard;
  std::int64_t first_day = 0;  // model day of the first step
  std::size_t steps = 0;
  std::string y_name;
  std::string x_name;
};

// Reads what `f` says about variable `var` (its attributes, coordinate
// variables and time axis; not its values). Throws ConvertFailure naming the
// file for a missing or non-numeric variable, a dimension other than time
// and the grid longer than 1, no time or grid, units that are not a rate,
// a scale_factor or add_offset that is not one finite number, a calendar or
// time units that are not CF's, more steps than years 1..9999 hold, and
// steps that are not consecutive model days.
FileInfo inspect(const NcFile& f, const std::string& var);

// Opens and inspects every file, orders them by their first day and checks
// that they continue each other on the same calendar, units and grid.
// Throws ConvertFailure naming the files and dates otherwise.
std::vector<FileInfo> inspect_all(const std::vector<std::filesystem::path>& files,
                                  const std::string& var);

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_NC_INSPECT_H_
