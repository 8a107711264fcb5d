#include "convert/grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

double great_circle_km(double lat1, double lon1, double lat2, double lon2) {
  constexpr double rad = std::numbers::pi / 180.0;
  const double dlat = (lat2 - lat1) * rad;
  const double dlon = (lon2 - lon1) * rad;
  const double a =
      std::sin(dlat / 2) * std::sin(dlat / 2) +
      std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

bool Grid::usable(std::size_t j, std::size_t i) const {
  const double la = cell_lat(j, i);
  return std::isfinite(la) && la >= -90.0 && la <= 90.0 && std::isfinite(cell_lon(j, i));
}

Cell nearest_cell(const Grid& g, double lat, double lon) {
  if (!std::isfinite(lat) || lat < -90.0 || lat > 90.0)
    throw ConvertFailure("latitude " + plain(lat, 4) + " is not a number in -90..90");
  if (!std::isfinite(lon)) throw ConvertFailure("longitude " + plain(lon, 4) + " is not a number");
  Cell best;
  bool found = false;
  for (std::size_t j = 0; j < g.ny; ++j) {
    for (std::size_t i = 0; i < g.nx; ++i) {
      if (!g.usable(j, i)) continue;
      const double km = great_circle_km(lat, lon, g.cell_lat(j, i), g.cell_lon(j, i));
      // Strictly nearer only: of equally near cells the first in index
      // order wins, so the choice never depends on rounding noise order.
      if (!found || km < best.km) best = {j, i, g.cell_lat(j, i), g.cell_lon(j, i), km, 0};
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
