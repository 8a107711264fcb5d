// The cells of a model grid and the choice of the cell for a point: the
// nearest by great-circle distance, refused when the point lies off the
// grid.
//
// Pure functions: nothing here reads or writes a file or prints.
#ifndef RAINCORR_CONVERT_GRID_H_
#define RAINCORR_CONVERT_GRID_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace raincorr::convert {

// Great-circle distance in km between two points given in degrees, on a
// sphere of the Earth's mean radius (6371 km).
double great_circle_km(double lat1, double lon1, double lat2, double lon2);

// Cell centres of a grid of ny rows (latitude dimension) and nx columns
// (longitude dimension): rectilinear (ny latitudes, nx longitudes) or
// curvilinear (ny * nx of each, row by row).
struct Grid {
  std::size_t ny = 0;
  std::size_t nx = 0;
  bool curvilinear = false;
  std::vector<double> lat;
  std::vector<double> lon;

  double cell_lat(std::size_t j, std::size_t i) const { return lat[curvilinear ? j * nx + i : j]; }
  double cell_lon(std::size_t j, std::size_t i) const { return lon[curvilinear ? j * nx + i : i]; }
  // A cell with a finite latitude in -90..90 and a finite longitude; others
  // (fill values of a masked curvilinear grid, NaN) are never chosen.
  bool usable(std::size_t j, std::size_t i) const;
};

struct Cell {
  std::size_t j = 0;  // row
  std::size_t i = 0;  // column
  double lat = 0;
  double lon = 0;
  double km = 0;       // from the point
  double spacing = 0;  // km to the farthest usable neighbour (row or column
                       // next to it); 0 in a grid of one usable cell
};

// The usable cell nearest to (lat, lon) by great-circle distance; of equally
// near cells the first in row-major order. Throws ConvertFailure when the
// point is not a latitude in -90..90 and a finite longitude, or when the
// grid has no usable cell.
Cell nearest_cell(const Grid& grid, double lat, double lon);

// How far the chosen cell may lie from the point: `max_km` when given;
// otherwise twice the grid spacing at the cell, or kOneCellLimitKm in a grid
// that has no spacing (one usable cell).
inline constexpr double kOneCellLimitKm = 300.0;
double distance_limit(const Cell& cell, std::optional<double> max_km);

// Empty when `cell` lies within distance_limit of the point (lat, lon);
// otherwise the reason it is refused, naming the distance, the cell (with
// the dimension names `y_name` and `x_name`) and the way to accept it, e.g.
// "lies 3456.7 km from the nearest cell lat[3] lon[0] (lat -1.2500 lon
// 12.0000), more than twice the grid spacing there (2 x 27.8 km): ...".
std::string distance_refusal(const Cell& cell, double lat, double lon, std::optional<double> max_km,
                             const std::string& y_name, const std::string& x_name);

// Text of a degree or kilometre value with `decimals` decimals, as messages
// and the log show it.
std::string plain(double v, int decimals);

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_GRID_H_
