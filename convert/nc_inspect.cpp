/*
 * Learns what a set of NetCDF files says about one variable, and checks that the files fit
 * together, before any of its values are read. inspect finds the time dimension first, because
 * find_grid skips that position when it looks for latitude and longitude. It then refuses other
 * dimensions longer than 1, reads units, packing and missing values, checks that the time axis
 * advances one model day per step, and records chunking. inspect_all inspects each path, sorts by
 * first day and compares each file with the first on calendar, units and grid, and with the file
 * before it for overlap or gap. Every refusal is a thrown ConvertFailure.
 */
#include "convert/nc_inspect.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>

#include "convert/message.h"
#include "convert/netcdf.h"

namespace raincorr::convert {
namespace fs = std::filesystem;

namespace {

// More time steps than the days of years 1..9999 in any calendar can never
// be written; refusing them early keeps a hostile header from costing memory.
constexpr std::size_t kMaxSteps = 9999 * 366;

// Collapses runs of blanks to one and drops blanks at both ends.
std::string squeeze(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A blank is added only after a non-blank, so leading blanks vanish and any run of spaces,
      // tabs or newlines becomes one space: "  kg \t m-2 " gives "kg m-2 " here, then "kg m-2".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  // A trailing run leaves at most one space, removed here.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Exact, case-sensitive match, so callers squeeze and lowercase first where spelling may vary.
bool one_of(const std::string& s, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return s == n; });
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// CF recognises a latitude or longitude by its units or its standard_name.
bool is_latitude(const NcFile& f, int varid) {
  // " Degrees_North " still matches once squeezed and lowercased; an absent attribute becomes
  // empty and matches nothing.
  const std::string units = lower(squeeze(f.text_att(varid, "units").value_or("")));
  const std::string name = lower(squeeze(f.text_att(varid, "standard_name").value_or("")));
  return name == "latitude" || one_of(units, {"degrees_north", "degree_north", "degrees_n",
                                              "degree_n", "degreesn", "degreen"});
}
bool is_longitude(const NcFile& f, int varid) {
  const std::string units = lower(squeeze(f.text_att(varid, "units").value_or("")));
  const std::string name = lower(squeeze(f.text_att(varid, "standard_name").value_or("")));
  return name == "longitude" || one_of(units, {"degrees_east", "degree_east", "degrees_e",
                                               "degree_e", "degreese", "degreee"});
}

// The coordinate variable of a dimension: a 1-D variable of the same name.
std::optional<int> coordinate_var(const NcFile& f, int dimid) {
  const auto varid = f.var_id(f.dim_name(dimid));
  if (!varid) return std::nullopt;
  const auto dims = f.var_dims(*varid);
  // A variable that shares the dimension's name but lies over other or more dimensions is not
  // taken as its coordinate.
  if (dims.size() != 1 || dims[0] != dimid) return std::nullopt;
  return varid;
}

// The type's netCDF default fill, used when no _FillValue is declared; NC_DOUBLE and any other
// type fall to the default branch.
double default_fill(nc_type type) {
  switch (type) {
    case NC_BYTE:
      return NC_FILL_BYTE;
    case NC_UBYTE:
      return NC_FILL_UBYTE;
    case NC_SHORT:
      return NC_FILL_SHORT;
    case NC_USHORT:
      return NC_FILL_USHORT;
    case NC_INT:
      return NC_FILL_INT;
    case NC_UINT:
      return NC_FILL_UINT;
    case NC_INT64:
      return static_cast<double>(NC_FILL_INT64);
    case NC_UINT64:
      return static_cast<double>(NC_FILL_UINT64);
    case NC_FLOAT:
      return NC_FILL_FLOAT;
    default:
      return NC_FILL_DOUBLE;
  }
}

template <typename T>
std::optional<double> as_integer(double v) {
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // too.
  if (!(v >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
        v <= static_cast<double>(std::numeric_limits<T>::max())))
    return std::nullopt;
  // The cast truncates toward zero, so -1.5 on an NC_BYTE variable becomes -1.
  return static_cast<double>(static_cast<T>(v));
}

// A fill or missing value as a variable of type `type` holds it, so that it
// is compared with the values read: a double 1e20 on a float variable is
// the float nearest 1e20. nullopt when the type cannot hold it at all.
std::optional<double> in_type(double v, nc_type type) {
  switch (type) {
    case NC_FLOAT:
      // Infinities pass and stay infinite; a finite value beyond the float range cannot be held as
      // float.
      if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return std::nullopt;
      return static_cast<double>(static_cast<float>(v));
    case NC_BYTE:
      return as_integer<signed char>(v);
    case NC_UBYTE:
      return as_integer<unsigned char>(v);
    case NC_SHORT:
      return as_integer<short>(v);
    case NC_USHORT:
      return as_integer<unsigned short>(v);
    case NC_INT:
      return as_integer<int>(v);
    case NC_UINT:
      return as_integer<unsigned int>(v);
    // Double and 64-bit integer types keep the value as given.
    default:
      return v;
  }
}

// Finds the time dimension: the one whose coordinate variable has units
// "... since ...". Returns its position and coordinate variable.
std::pair<std::size_t, int> find_time(const NcFile& f, const FileInfo& info,
                                      const std::string& var) {
  // The first dimension in the variable's order wins, e.g. one whose coordinate has units "days
  // since 1850-01-01".
  for (std::size_t p = 0; p < info.dims.size(); ++p) {
    const auto cv = coordinate_var(f, info.dims[p]);
    if (!cv) continue;
    const std::string units = lower(f.text_att(*cv, "units").value_or(""));
    if (units.find(" since ") != std::string::npos) return {p, *cv};
  }
  throw f.failure("variable " + shown(var) +
                  " has no time dimension (a coordinate variable with units \"UNIT since "
                  "DATE\")");
}

// Finds the latitude and longitude: 1-D coordinate variables (rectilinear),
// else 2-D ones named in the variable's `coordinates` (curvilinear, as in
// rotated-pole regional output). Fills the grid and its positions.
void find_grid(const NcFile& f, FileInfo& info, const std::string& var) {
  // kNone marks a position not found yet.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t y_pos = kNone;
  std::size_t x_pos = kNone;
  int lat_var = -1;
  int lon_var = -1;
  // Rectilinear pass: each non-time coordinate variable is tried as latitude first, then
  // longitude, and only the first of each is kept.
  for (std::size_t p = 0; p < info.dims.size(); ++p) {
    if (p == info.time_pos) continue;
    const auto cv = coordinate_var(f, info.dims[p]);
    if (!cv) continue;
    if (y_pos == kNone && is_latitude(f, *cv)) {
      y_pos = p;
      lat_var = *cv;
    } else if (x_pos == kNone && is_longitude(f, *cv)) {
      x_pos = p;
      lon_var = *cv;
    }
  }
  // Both are reset so that a lone 1-D latitude is never paired with a 2-D longitude.
  if (y_pos == kNone || x_pos == kNone) {
    y_pos = kNone;
    x_pos = kNone;
    lat_var = -1;
    lon_var = -1;
    std::istringstream names(f.text_att(info.varid, "coordinates").value_or(""));
    std::string name;
    // The coordinates attribute lists names separated by blanks; only 2-D variables among them
    // count.
    while (names >> name) {
      const auto cv = f.var_id(name);
      if (!cv || f.var_dims(*cv).size() != 2) continue;
      if (lat_var < 0 && is_latitude(f, *cv))
        lat_var = *cv;
      else if (lon_var < 0 && is_longitude(f, *cv))
        lon_var = *cv;
    }
    if (lat_var < 0 || lon_var < 0)
      throw f.failure("variable " + shown(var) +
                      " has no latitude and longitude: neither 1-D coordinate variables with "
                      "units degrees_north/degrees_east nor 2-D ones named in its coordinates "
                      "attribute");
    const auto lat_dims = f.var_dims(lat_var);
    // Both must lie over the same two dimensions: the first gives the rows (y), the second the
    // columns (x).
    if (lat_dims != f.var_dims(lon_var))
      throw f.failure("the 2-D latitude and longitude of " + shown(var) +
                      " do not share their dimensions");
    for (std::size_t p = 0; p < info.dims.size(); ++p) {
      if (info.dims[p] == lat_dims[0]) y_pos = p;
      if (info.dims[p] == lat_dims[1]) x_pos = p;
    }
    // Each grid dimension must be one of the variable's own, distinct from time and from each
    // other.
    if (y_pos == kNone || x_pos == kNone || y_pos == info.time_pos || x_pos == info.time_pos ||
        y_pos == x_pos)
      throw f.failure("the 2-D latitude and longitude are not on the dimensions of " + shown(var));
    info.grid.curvilinear = true;
  }
  info.y_pos = y_pos;
  info.x_pos = x_pos;
  // Sizes come from the variable's dimension lengths at the grid positions.
  info.grid.ny = info.lens[y_pos];
  info.grid.nx = info.lens[x_pos];
  if (info.grid.ny == 0 || info.grid.nx == 0)
    throw f.failure("the grid of " + shown(var) + " is empty");
  // The coordinate values go into the grid, where inspect_all compares them across files.
  info.grid.lat = f.read_all(lat_var);
  info.grid.lon = f.read_all(lon_var);
  info.y_name = f.dim_name(info.dims[y_pos]);
  info.x_name = f.dim_name(info.dims[x_pos]);
}

// Units, packing and the values that mean "missing".
void find_values(const NcFile& f, FileInfo& info, const std::string& var) {
  // The units text is kept squeezed for comparison between files; the factor converts the rate to
  // mm/day.
  const auto units = f.text_att(info.varid, "units");
  if (!units) throw f.failure("variable " + shown(var) + " has no units attribute");
  info.units = squeeze(*units);
  try {
    info.factor = rate_to_mm_per_day(*units);
  } catch (const ConvertFailure& e) {
    // Rethrown through f.failure so that the message names the file.
    throw f.failure(e.what());
  }
  // An absent attribute leaves the default (scale 1, offset 0); several values or a non-finite one
  // are refused.
  const auto packing = [&](const char* name, double& v) {
    const auto a = f.number_att(info.varid, name);
    if (a.empty()) return;
    if (a.size() != 1 || !std::isfinite(a[0]))
      throw f.failure("attribute " + std::string(name) + " of " + shown(var) + " is " +
                      (a.size() != 1 ? std::to_string(a.size()) + " values" : plain(a[0], 6)) +
                      "; it must be one finite number");
    v = a[0];
  };
  packing("scale_factor", info.scale);
  packing("add_offset", info.offset);
  f.check(nc_inq_vartype(f.id(), info.varid, &info.type), "reading the type of " + var);
  // Only the numeric netCDF types pass; character, string and user-defined types are refused.
  if (info.type < NC_BYTE || info.type > NC_UINT64 || info.type == NC_CHAR ||
      info.type == NC_STRING)
    throw f.failure("variable " + shown(var) + " does not hold numbers");
  // The first slot is the declared _FillValue, only its first value kept, or else the type's
  // default; every missing_value follows.
  std::vector<double> declared = f.number_att(info.varid, "_FillValue");
  if (declared.empty()) declared.push_back(default_fill(info.type));
  declared.resize(1);
  for (double m : f.number_att(info.varid, "missing_value")) declared.push_back(m);
  // Values the type cannot hold are dropped, as no stored value could equal them: a missing_value
  // of 1e20 on a short variable is dropped.
  for (double v : declared)
    if (const auto t = in_type(v, info.type)) info.fill.push_back(*t);
}

// The time axis: calendar, first model day, steps all consecutive days.
void find_days(const NcFile& f, FileInfo& info, int time_var) {
  try {
    info.calendar = parse_calendar(f.text_att(time_var, "calendar").value_or(""));
    const TimeUnits tu =
        parse_time_units(f.text_att(time_var, "units").value_or(""), info.calendar);
    // The step count is checked before read_all, so an oversized time dimension is refused before
    // its values are loaded.
    info.steps = info.lens[info.time_pos];
    if (info.steps == 0) throw ConvertFailure("the time dimension is empty");
    if (info.steps > kMaxSteps)
      throw ConvertFailure("the time dimension has " + std::to_string(info.steps) +
                           " steps, more than the days of years 1..9999");
    // t holds at least one value here, since an empty time dimension was refused above.
    const std::vector<double> t = f.read_all(time_var);
    info.first_day = model_day(tu, t[0]);
    // Step i must fall on first_day + i: with first_day 100, the third value must map to day 102;
    // a repeated or skipped day fails, naming the step counted from 1.
    for (std::size_t i = 1; i < t.size(); ++i) {
      const std::int64_t day = model_day(tu, t[i]);
      const std::int64_t want = info.first_day + static_cast<std::int64_t>(i);
      if (day != want)
        throw ConvertFailure("time step " + std::to_string(i + 1) + " falls on " +
                             iso_date(date_of(info.calendar, day)) + ", expected the next day " +
                             iso_date(date_of(info.calendar, want)) +
                             " (time steps must be consecutive model days)");
    }
  } catch (const ConvertFailure& e) {
    // Calendar, unit and date errors are rethrown through f.failure so that they name the file.
    throw f.failure(e.what());
  }
}

// Only netCDF-4 formats can be chunked; a classic format or a failed query leaves chunks empty.
void find_chunks(const NcFile& f, FileInfo& info) {
  int format = 0;
  if (nc_inq_format(f.id(), &format) != NC_NOERR ||
      (format != NC_FORMAT_NETCDF4 && format != NC_FORMAT_NETCDF4_CLASSIC))
    return;
  int storage = 0;
  std::vector<std::size_t> chunks(info.dims.size(), 0);
  // Chunks are kept only when the variable is chunked with a positive length along time, which
  // read_file uses to size its reads.
  if (nc_inq_var_chunking(f.id(), info.varid, &storage, chunks.data()) == NC_NOERR &&
      storage == NC_CHUNKED && chunks[info.time_pos] > 0)
    info.chunks = chunks;
}

}  // namespace

FileInfo inspect(const NcFile& f, const std::string& var) {
  FileInfo info;
  info.path = f.path();
  const auto varid = f.var_id(var);
  if (!varid) throw f.failure("no variable " + shown(var) + " (choose one with --var)");
  info.varid = *varid;
  info.dims = f.var_dims(info.varid);
  for (int d : info.dims) info.lens.push_back(f.dim_len(d));
  // Time must be found first: find_grid skips time_pos.
  const auto [time_pos, time_var] = find_time(f, info, var);
  info.time_pos = time_pos;
  find_grid(f, info, var);
  // A height dimension of size 1 passes; an ensemble dimension of 5 is refused.
  for (std::size_t p = 0; p < info.dims.size(); ++p) {
    if (p != info.time_pos && p != info.y_pos && p != info.x_pos && info.lens[p] != 1)
      throw f.failure("variable " + shown(var) + " has dimension " +
                      shown(f.dim_name(info.dims[p])) + " of size " + std::to_string(info.lens[p]) +
                      "; only time, latitude and longitude may be longer than 1");
  }
  find_values(f, info, var);
  find_days(f, info, time_var);
  find_chunks(f, info);
  return info;
}

std::vector<FileInfo> inspect_all(const std::vector<fs::path>& files, const std::string& var) {
  if (files.empty()) throw ConvertFailure("no NetCDF file given");
  std::vector<FileInfo> infos;
  for (const auto& path : files) {
    const NcFile f(path);
    infos.push_back(inspect(f, var));
  }
  // The sort is stable; two files with the same first day then fail the overlap test below, since
  // each has at least one step.
  std::stable_sort(infos.begin(), infos.end(),
                   [](const FileInfo& a, const FileInfo& b) { return a.first_day < b.first_day; });
  const FileInfo& head = infos.front();
  for (std::size_t k = 1; k < infos.size(); ++k) {
    const FileInfo& prev = infos[k - 1];
    const FileInfo& next = infos[k];
    const auto both = quoted(prev.path) + " and " + quoted(next.path);
    // Comparing every file with the first after sorting makes all of them agree with each other.
    if (next.calendar != head.calendar)
      throw ConvertFailure(both + " use different calendars (" +
                           std::string(calendar_name(prev.calendar)) + ", " +
                           std::string(calendar_name(next.calendar)) + ")");
    // Units are compared as squeezed text, so "mm/day" and "mm d-1" are refused as different
    // although their factor is the same.
    if (next.units != head.units)
      throw ConvertFailure(both + " give " + shown(var) + " in different units (" +
                           shown(prev.units) + ", " + shown(next.units) + ")");
    const Grid& a = head.grid;
    const Grid& b = next.grid;
    // Grids must match exactly, coordinate arrays value by value.
    if (a.curvilinear != b.curvilinear || a.ny != b.ny || a.nx != b.nx || a.lat != b.lat ||
        a.lon != b.lon)
      throw ConvertFailure(both + " are not on the same grid");
    // prev_end is the first day after prev: a file from day 0 with 365 steps ends before 365; a
    // next file from day 360 overlaps by 5 days, one from day 370 leaves a gap of 5.
    const std::int64_t prev_end = prev.first_day + static_cast<std::int64_t>(prev.steps);
    const auto date = [&](std::int64_t n) { return iso_date(date_of(head.calendar, n)); };
    if (next.first_day < prev_end)
      throw ConvertFailure(quoted(next.path) + " starts on " + date(next.first_day) + " but " +
                           quoted(prev.path) + " runs to " + date(prev_end - 1) +
                           ": the files overlap by " + std::to_string(prev_end - next.first_day) +
                           " days");
    if (next.first_day > prev_end)
      throw ConvertFailure(quoted(prev.path) + " ends on " + date(prev_end - 1) + " but " +
                           quoted(next.path) + " starts on " + date(next.first_day) +
                           ": a gap of " + std::to_string(next.first_day - prev_end) +
                           " days (from " + date(prev_end) + ")");
  }
  return infos;
}

// Matches exactly after squeezing, case-sensitive. One kg per square metre of water is 1 mm deep,
// so kg m-2 s-1 and mm s-1 both take 86400 seconds per day; m s-1 adds 1000 mm per metre, giving
// 86400000.
double rate_to_mm_per_day(std::string_view units) {
  const std::string u = squeeze(units);
  if (one_of(u, {"kg m-2 s-1", "kg m^-2 s^-1", "kg m**-2 s**-1", "kg/m2/s", "kg/m^2/s",
                 "kg m-2.s-1", "kg.m-2.s-1", "mm s-1", "mm/s", "mm s^-1"}))
    return 86400.0;
  if (one_of(u, {"mm/day", "mm d-1", "mm day-1", "mm/d", "mm day^-1"})) return 1.0;
  if (one_of(u, {"m s-1", "m/s", "m s^-1"})) return 86400000.0;
  throw ConvertFailure("units " + shown(units) +
                       " are not a rainfall rate (expected kg m-2 s-1, mm s-1, mm/day or m s-1, "
                       "in one of their usual spellings)");
}

}  // namespace raincorr::convert
