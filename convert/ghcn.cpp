/*
 * Reads one station's fixed-width daily records into a StationRecord. Lines of other elements than
 * PRCP, TMAX and TMIN are skipped unchecked. Kept lines are validated and stored by (element,
 * year, month), so a month given twice is caught. Once the file is read, the year span comes from
 * the PRCP months, unless both bounds are given. Then each kept month is written into the record:
 * PRCP sets rain and the missing flag, while TMAX and TMIN set temperatures only on good days.
 */
#include "convert/ghcn.h"

#include <array>
#include <charconv>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "convert/message.h"
#include "convert/text_input.h"

namespace raincorr::convert {
namespace {

// 21 columns of identity, then 31 day slots of 8 columns: value in the slot's first five, the flag
// read here at its seventh.
constexpr std::size_t kRecordWidth = 21 + 31 * 8;
constexpr int kNoData = -9999;

struct Month {
  std::array<int, 31> value{};
  std::array<char, 31> qflag{};
};

// An integer in a fixed field that may carry leading blanks.
bool field_int(std::string_view field, int& v) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  return ec == std::errc() && ptr == field.data() + field.size() && !field.empty();
}

// A field of digits only, every column used: the year and the month, which
// a blank would shift into another century or month.
bool digits(std::string_view field, int& v) {
  if (field.empty()) return false;
  v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

std::string two_digits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

StationRecord read_ghcn(const std::filesystem::path& file, std::optional<int> from,
                        std::optional<int> to) {
  const auto fail = [&](std::size_t line, const std::string& what) {
    return ConvertFailure(quoted(file) + ", line " + std::to_string(line) + ": " + what);
  };
  TextInput in(file);

  std::string station;
  // (element, year, month) -> the month's values; PRCP, TMAX and TMIN only.
  std::map<std::tuple<std::string, int, int>, Month> records;
  std::string text;
  while (in.next(text)) {
    const std::size_t line = in.line_number();
    // Lines of spaces only are skipped.
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    if (text.size() < 21)
      throw fail(line,
                 "a record starts with 21 columns of station, year, month and element; "
                 "found " +
                     std::to_string(text.size()) + " columns");
    const std::string id = text.substr(0, 11);
    const std::string element = text.substr(17, 4);
    // Other elements are skipped before any further check, so their lines may be short or damaged.
    if (element != "PRCP" && element != "TMAX" && element != "TMIN") continue;
    int year = 0;
    int month = 0;
    if (!digits(std::string_view(text).substr(11, 4), year) || year < 1)
      throw fail(line, "year " + shown(text.substr(11, 4)) +
                           " in columns 12-15 is not a year of four digits");
    if (!digits(std::string_view(text).substr(15, 2), month) || month < 1 || month > 12)
      throw fail(line, "month " + shown(text.substr(15, 2)) + " in columns 16-17 is not 01..12");
    // The first kept record fixes the station; any other id later throws.
    if (station.empty()) station = id;
    if (id != station)
      throw fail(line, "station " + shown(id) + " follows station " + shown(station) +
                           "; give one station per file");
    if (text.size() < kRecordWidth)
      throw fail(line, "a " + element + " record has " + std::to_string(kRecordWidth) +
                           " columns; found " + std::to_string(text.size()));
    Month m;
    for (std::size_t d = 0; d < 31; ++d) {
      const std::size_t col = 21 + d * 8;
      const std::string columns =
          " (columns " + std::to_string(col + 1) + "-" + std::to_string(col + 5) + ") ";
      if (!field_int(std::string_view(text).substr(col, 5), m.value[d]))
        throw fail(line, "value of day " + std::to_string(d + 1) + columns +
                             shown(text.substr(col, 5)) + " is not a number");
      // Rainfall is never below 0; -9999 alone marks a day without a value.
      if (element == "PRCP" && m.value[d] < 0 && m.value[d] != kNoData &&
          static_cast<int>(d) < days_in_month(year, month))
        throw fail(line, "PRCP of " + std::to_string(year) + "-" + two_digits(month) + "-" +
                             two_digits(static_cast<int>(d) + 1) + columns +
                             shown(text.substr(col, 5)) +
                             " is negative (tenths of mm; -9999 marks a missing day)");
      m.qflag[d] = text[col + 6];
    }
    if (!records.emplace(std::make_tuple(element, year, month), m).second)
      throw fail(line, element + " of " + std::to_string(year) + "-" + two_digits(month) +
                           " is given a second time");
  }

  // Years come from PRCP months only. Since every kept year is at least 1, first == 0 means no
  // PRCP month.
  int first = 0;
  int last = 0;
  for (const auto& [key, m] : records) {
    if (std::get<0>(key) != "PRCP") continue;
    const int y = std::get<1>(key);
    if (first == 0 || y < first) first = y;
    if (y > last) last = y;
  }
  if (first == 0 && (!from || !to))
    throw ConvertFailure(quoted(file) + " has no PRCP record; give the years with --from and --to");
  // Without any kept record, the file path names the station.
  StationRecord r = empty_record(station.empty() ? file.string() : station, from.value_or(first),
                                 to.value_or(last));

  for (const auto& [key, m] : records) {
    const auto& [element, year, month] = key;
    if (year < r.first_year || year > r.last_year) continue;
    for (int d = 1; d <= days_in_month(year, month); ++d) {
      const int v = m.value[static_cast<std::size_t>(d - 1)];
      // A day counts only when it has a value and a blank quality flag.
      const bool good = v != kNoData && m.qflag[static_cast<std::size_t>(d - 1)] == ' ';
      StationDay& day = r.days[*day_index(r, {year, month, d})];
      if (element == "PRCP") {
        day.missing = !good;
        // Values are tenths: 125 is 12.5 mm. A missing day is written 0.
        day.rain = good ? v / 10.0 : 0.0;
      } else if (good) {
        (element == "TMAX" ? day.tmax : day.tmin) = v / 10.0;
      }
    }
  }
  return r;
}

}  // namespace raincorr::convert
