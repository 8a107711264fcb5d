// The list of points of `raincorr-convert netcdf --points`: a CSV file with
// a header row naming the columns id, lat and lon (in any order, other
// columns ignored) and one point per row.
#ifndef RAINCORR_CONVERT_POINTS_H_
#define RAINCORR_CONVERT_POINTS_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace raincorr::convert {

struct Point {
  std::string id;  // names the point's output file, <id>.txt
  double lat = 0;  // degrees north
  double lon = 0;  // degrees east
  std::size_t line = 0;
};

// Reads a latitude or longitude cell of the list: the whole text one
// decimal number as std::from_chars reads it (no sign '+', no blanks),
// finite. False, with `value` unspecified, for any other text.
bool read_coordinate(std::string_view text, double& value);

// True when `id` can name a file in any folder on any common file system:
// 1 to 200 letters, digits, '_', '-' and '.', not beginning with '.'.
bool safe_id(std::string_view id);

// Reads the points of `file` (CSV as read_csv splits it, comma-delimited;
// empty lines skipped). Reads `file` only. Throws ConvertFailure naming the
// file that lists every faulty line at once ("points.csv:3: id \"a/b\" is not
// a safe file name ..."): a missing column, a row with another number of
// fields than the header, an unsafe id, an id given twice (also in another
// case of letters, as a case-blind file system would merge them), a
// latitude that is not a number in -90..90 or a longitude that is not a
// number in -180..360; and when the file cannot be opened or read or has no
// point.
std::vector<Point> read_points(const std::filesystem::path& file);

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_POINTS_H_
