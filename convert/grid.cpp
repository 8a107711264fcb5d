#include "convert/grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "convert/message.h"
#include "textio/fields.h"

namespace raincorr::convert {

namespace {
constexpr double kEarthRadiusKm = 6371.0;
// "A few cell spacings": a point inside the grid is at most about 0.7 of a
// spacing from its nearest cell, one just past its edge about one.
constexpr double kSpacings = 2.0;
}  // namespace

std::string plain(double v, int decimals) {
  const std::string f = fixed_field(v, 40, decimals);
  return f.substr(f.find_first_not_of(' '));
}

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

// The parts of the haversine formula of great_circle_km, kept apart so that
// a rectilinear grid computes each row's and each column's once; combined
// in the formula's own order, they give the same bits.
double half_sine(double from, double to) { return std::sin((to - from) * kRad / 2); }

double haversine(double sin_dlat, double cos_lat1, double cos_lat2, double sin_dlon) {
  return sin_dlat * sin_dlat + cos_lat1 * cos_lat2 * sin_dlon * sin_dlon;
}

double km_of(double haversine) {
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(haversine)));
}

}  // namespace

double great_circle_km(double lat1, double lon1, double lat2, double lon2) {
  return km_of(haversine(half_sine(lat1, lat2), std::cos(lat1 * kRad), std::cos(lat2 * kRad),
                         half_sine(lon1, lon2)));
}

bool Grid::usable(std::size_t j, std::size_t i) const {
  const double la = cell_lat(j, i);
  return std::isfinite(la) && la >= -90.0 && la <= 90.0 && std::isfinite(cell_lon(j, i));
}

Cell nearest_cell(const Grid& g, double lat, double lon) {
  if (!std::isfinite(lat) || lat < -90.0 || lat > 90.0)
    throw ConvertFailure("latitude " + plain(lat, 4) + " is not a number in -90..90");
  if (!std::isfinite(lon)) throw ConvertFailure("longitude " + plain(lon, 4) + " is not a number");
  // Rows' and columns' parts of the haversine; a curvilinear grid has a
  // row and a column per cell.
  const std::size_t rows = g.curvilinear ? g.ny * g.nx : g.ny;
  const std::size_t cols = g.curvilinear ? g.ny * g.nx : g.nx;
  std::vector<double> sin_dlat(rows);
  std::vector<double> cos_lat(rows);
  std::vector<double> sin_dlon(cols);
  for (std::size_t r = 0; r < rows; ++r) {
    sin_dlat[r] = half_sine(lat, g.lat[r]);
    cos_lat[r] = std::cos(g.lat[r] * kRad);
  }
  for (std::size_t c = 0; c < cols; ++c) sin_dlon[c] = half_sine(lon, g.lon[c]);
  const double cos_point = std::cos(lat * kRad);

  Cell best;
  bool found = false;
  double best_h = 0;
  for (std::size_t j = 0; j < g.ny; ++j) {
    for (std::size_t i = 0; i < g.nx; ++i) {
      if (!g.usable(j, i)) continue;
      const std::size_t r = g.curvilinear ? j * g.nx + i : j;
      const std::size_t c = g.curvilinear ? j * g.nx + i : i;
      const double h = haversine(sin_dlat[r], cos_point, cos_lat[r], sin_dlon[c]);
      // The distance grows with h: a larger h is never nearer, so only an
      // h as small as the best's costs the arcsine.
      if (found && h > best_h) continue;
      const double km = km_of(h);
      // Strictly nearer only: of equally near cells the first in index
      // order wins, so the choice never depends on rounding noise order.
      if (!found || km < best.km) {
        best = {j, i, g.cell_lat(j, i), g.cell_lon(j, i), km, 0};
        best_h = h;
      }
      found = true;
    }
  }
  if (!found)
    throw ConvertFailure(
        "no cell of the grid has a usable latitude and longitude (all NaN, "
        "fill values or out of range)");
  const auto neighbour = [&](std::size_t j, std::size_t i) {
    if (j < g.ny && i < g.nx && g.usable(j, i))
      best.spacing = std::max(
          best.spacing, great_circle_km(best.lat, best.lon, g.cell_lat(j, i), g.cell_lon(j, i)));
  };
  // Unsigned indices wrap below 0 to a value that fails the bounds check.
  neighbour(best.j - 1, best.i);
  neighbour(best.j + 1, best.i);
  neighbour(best.j, best.i - 1);
  neighbour(best.j, best.i + 1);
  return best;
}

double distance_limit(const Cell& cell, std::optional<double> max_km) {
  if (max_km) return *max_km;
  return cell.spacing > 0 ? kSpacings * cell.spacing : kOneCellLimitKm;
}

std::string distance_refusal(const Cell& cell, double lat, double lon, std::optional<double> max_km,
                             const std::string& y_name, const std::string& x_name) {
  const double limit = distance_limit(cell, max_km);
  if (cell.km <= limit) return {};
  std::string why;
  if (max_km)
    why = "farther than --max-distance " + plain(*max_km, 1) + " km";
  else if (cell.spacing > 0)
    why = "more than twice the grid spacing there (2 x " + plain(cell.spacing, 1) +
          " km): the point is off the grid";
  else
    why = "farther than " + plain(kOneCellLimitKm, 0) + " km, the limit for a grid of one cell";
  return "lat " + plain(lat, 4) + " lon " + plain(lon, 4) + " lies " + plain(cell.km, 1) +
         " km from the nearest cell " + y_name + "[" + std::to_string(cell.j) + "] " + x_name +
         "[" + std::to_string(cell.i) + "] (lat " + plain(cell.lat, 4) + " lon " +
         plain(cell.lon, 4) + "), " + why +
         "; check the signs and the order of latitude and longitude, or accept it with "
         "--max-distance " +
         plain(std::ceil(cell.km), 0);
}

}  // namespace raincorr::convert
