/*
 * Parses the CSV list of points. read_header finds the id, lat and lon columns; each later row is
 * split by CsvFields, and its id and coordinates are checked. Faults are gathered with their line
 * numbers rather than thrown one by one. One ConvertFailure lists at most 50 of them, and only a
 * row with no fault becomes a point.
 */
#include "convert/points.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "convert/csv.h"
#include "convert/message.h"
#include "convert/text_input.h"

namespace raincorr::convert {
namespace {

constexpr std::size_t kMaxIdLength = 200;
constexpr std::size_t kMaxListed = 50;

// Lower-casing makes "A1" and "a1" one key, as a case-blind file system would merge them.
std::string folded(std::string_view id) {
  std::string f(id);
  for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return f;
}

}  // namespace

// from_chars takes no blanks or '+'; the end check refuses trailing text such as "12x", and
// isfinite refuses "inf" and "nan".
bool read_coordinate(std::string_view s, double& v) {
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && ptr == s.data() + s.size() && !s.empty() && std::isfinite(v);
}

bool safe_id(std::string_view id) {
  // A leading '.' refuses hidden names as well as "." and "..".
  if (id.empty() || id.size() > kMaxIdLength || id.front() == '.') return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

std::vector<Point> read_points(const std::filesystem::path& file) {
  TextInput in(file);
  std::vector<std::string> faults;
  const auto fault = [&](const std::string& what) {
    faults.push_back(quoted(file) + ":" + std::to_string(in.line_number()) + ": " + what);
  };
  std::string text;
  CsvHeader header;
  bool have_header = false;
  // Blank lines before the header are skipped; the first other line must be the header.
  while (!have_header && in.next(text)) {
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    try {
      header = read_header(text, ',', {"id", "lat", "lon"});
    } catch (const ConvertFailure& e) {
      throw ConvertFailure(quoted(file) + ":" + std::to_string(in.line_number()) + ": " + e.what() +
                           " (expected a header row naming id, lat and lon)");
    }
    have_header = true;
  }
  if (!have_header)
    throw ConvertFailure(quoted(file) + " is empty; expected a header row id,lat,lon");

  std::vector<Point> points;
  std::map<std::string, std::size_t> lines_of;  // case-folded id -> its line
  std::vector<std::string> cells(3);
  while (in.next(text)) {
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    CsvFields fields(text, ',');
    try {
      // A field is kept when its 1-based number matches a header column's 0-based index plus one.
      while (const auto f = fields.next())
        for (std::size_t c = 0; c < 3; ++c)
          if (fields.number() - 1 == header.columns[c]) cells[c] = *f;
    } catch (const ConvertFailure& e) {
      fault(e.what());
      continue;
    }
    // cells still hold the previous row's values when a row is short, so a row of another length
    // is refused before they are used.
    if (fields.number() != header.fields) {
      fault(std::to_string(fields.number()) + " fields where the header row has " +
            std::to_string(header.fields));
      continue;
    }
    Point p{cells[0], 0, 0, in.line_number()};
    // The row is kept only if the checks below add no fault.
    const std::size_t before = faults.size();
    if (!safe_id(p.id))
      fault("id " + shown(p.id) +
            " is not a safe file name (1 to 200 letters, digits, _, - and ., not beginning "
            "with .)");
    else if (const auto [it, fresh] = lines_of.emplace(folded(p.id), p.line); !fresh)
      fault("id " + shown(p.id) + " is taken by line " + std::to_string(it->second));
    if (!read_coordinate(cells[1], p.lat) || p.lat < -90.0 || p.lat > 90.0)
      fault("lat " + shown(cells[1]) + " is not a latitude in -90..90");
    // The range takes both the -180..180 and the 0..360 conventions.
    if (!read_coordinate(cells[2], p.lon) || p.lon < -180.0 || p.lon > 360.0)
      fault("lon " + shown(cells[2]) + " is not a longitude in -180..360");
    if (faults.size() == before) points.push_back(p);
  }
  if (!faults.empty()) {
    std::string all = quoted(file) + ": " + std::to_string(faults.size()) +
                      (faults.size() == 1 ? " fault" : " faults") + ", nothing written:";
    for (std::size_t k = 0; k < faults.size() && k < kMaxListed; ++k) all += "\n  " + faults[k];
    // E.g. 53 faults: 50 are listed, then "... and 3 more".
    if (faults.size() > kMaxListed)
      all += "\n  ... and " + std::to_string(faults.size() - kMaxListed) + " more";
    throw ConvertFailure(all);
  }
  if (points.empty()) throw ConvertFailure(quoted(file) + " has no point after its header row");
  return points;
}

}  // namespace raincorr::convert
