/*
 * Reads a station's daily rainfall from a CSV file into a StationRecord. CsvFields splits one line
 * at a time. read_header finds the date and rainfall columns in the first non-blank line. read_csv
 * then checks every later non-blank line for the header's field count, a valid ISO date later than
 * the previous row's, and a finite, non-negative rainfall or a missing mark. Rows are collected
 * first because the record's years may come from the first and last rows; rows outside the chosen
 * years are then dropped.
 */
#include "convert/csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "convert/message.h"
#include "convert/text_input.h"

namespace raincorr::convert {
namespace {

// Only used to find blank lines; field splitting uses its own test, so that a tab delimiter is not
// eaten as a blank.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Exactly two ASCII digits, so "1" or "1a" fails rather than reading as a month or day.
bool two_digits(std::string_view s, int& v) {
  if (s.size() != 2 || !std::isdigit(static_cast<unsigned char>(s[0])) ||
      !std::isdigit(static_cast<unsigned char>(s[1])))
    return false;
  v = (s[0] - '0') * 10 + (s[1] - '0');
  return true;
}

// The fixed width means a four-digit year, so only years 1..9999 pass; valid_date then rejects
// days such as 2023-02-29.
bool iso_date_of(std::string_view s, Date& d) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t k : {0, 1, 2, 3})
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  d.year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  return two_digits(s.substr(5, 2), d.month) && two_digits(s.substr(8, 2), d.day) && d.year >= 1 &&
         valid_date(Calendar::kGregorian, d);
}

// Gives "1 field" or "3 fields".
std::string field_count(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " field" : " fields");
}

}  // namespace

std::optional<std::string_view> CsvFields::next() {
  // number_ is not advanced once done, so after the last field number() is the line's field count.
  if (done_) return std::nullopt;
  ++number_;
  // A tab is a blank unless it is the delimiter.
  const auto blank = [&](char c) { return (c == ' ' || c == '\t') && c != delimiter_; };
  const auto fail = [&](const std::string& what) {
    return ConvertFailure("field " + std::to_string(number_) + ": " + what);
  };
  std::size_t k = 0;
  while (k < rest_.size() && blank(rest_[k])) ++k;
  std::string_view field;
  if (k < rest_.size() && rest_[k] == '"') {
    unquoted_.clear();
    // Doubled quotes collapse to one: "a""b" gives a"b. The text is built in unquoted_, which the
    // next call clears; that is why the returned view lasts only until then.
    for (++k;; ++k) {
      if (k >= rest_.size()) throw fail("a quote is opened and not closed on the line");
      if (rest_[k] == '"') {
        if (k + 1 < rest_.size() && rest_[k + 1] == '"') {
          unquoted_ += '"';
          ++k;
          continue;
        }
        break;
      }
      unquoted_ += rest_[k];
    }
    for (++k; k < rest_.size() && blank(rest_[k]);) ++k;
    // With no delimiter after the stray text, find gives npos and substr clamps to the line's end.
    if (k < rest_.size() && rest_[k] != delimiter_)
      throw fail("text " + shown(rest_.substr(k, rest_.find(delimiter_, k) - k)) +
                 " after the closing quote");
    field = unquoted_;
  } else {
    // min() turns npos (no further delimiter) into the line's end. An empty line thus yields one
    // empty field.
    const std::size_t end = std::min(rest_.size(), rest_.find(delimiter_, k));
    field = rest_.substr(k, end - k);
    while (!field.empty() && blank(field.back())) field.remove_suffix(1);
    k = end;
  }
  // A delimiter at the very end leaves an empty rest_, so "a,b," has three fields, the last empty.
  if (k >= rest_.size())
    done_ = true;
  else
    rest_.remove_prefix(k + 1);
  return field;
}

CsvHeader read_header(std::string_view line, char delimiter,
                      const std::vector<std::string>& wanted) {
  // A byte-order mark is no part of the first column's name.
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  CsvHeader h;
  std::vector<std::optional<std::size_t>> found(wanted.size());
  CsvFields fields(line, delimiter);
  while (const auto f = fields.next()) {
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (*f != wanted[w]) continue;
      // A wanted name found again throws with both 1-based field numbers.
      if (found[w])
        throw ConvertFailure("column " + shown(wanted[w]) + " is named twice in the header row (" +
                             "fields " + std::to_string(*found[w] + 1) + " and " +
                             std::to_string(fields.number()) + ")");
      found[w] = fields.number() - 1;
    }
  }
  // The field count that every data row must match.
  h.fields = fields.number();
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    if (!found[w])
      throw ConvertFailure("no column " + shown(wanted[w]) + " in the header row (delimiter " +
                           shown(std::string_view(&delimiter, 1)) + ")");
    h.columns.push_back(*found[w]);
  }
  return h;
}

StationRecord read_csv(const std::filesystem::path& file, const CsvOptions& options) {
  TextInput in(file);
  const auto fail = [&](const std::string& what) {
    return ConvertFailure(quoted(file) + ", line " + std::to_string(in.line_number()) + ": " +
                          what);
  };

  std::string text;
  CsvHeader header;
  bool have_header = false;
  // The first non-blank line is the header; errors from read_header gain the file and line here.
  while (!have_header && in.next(text)) {
    if (trim(text).empty()) continue;
    try {
      header = read_header(text, options.delimiter, {options.date_column, options.rain_column});
    } catch (const ConvertFailure& e) {
      throw fail(e.what());
    }
    have_header = true;
  }
  if (!have_header) throw ConvertFailure(quoted(file) + " is empty; expected a header row");
  // columns follows the order of the wanted list passed above: date first, rain second.
  const std::size_t date_col = header.columns[0];
  const std::size_t rain_col = header.columns[1];
  const bool comma = options.delimiter == ',';

  struct Row {
    Date date;
    bool missing;
    double rain;
  };
  std::vector<Row> rows;
  std::size_t previous_line = 0;
  // Copies, since the views from next() die on the next call. Both are always set before use,
  // because the field-count check passes only when the row reaches both columns.
  std::string date_cell;
  std::string cell;
  while (in.next(text)) {
    if (trim(text).empty()) continue;
    CsvFields fields(text, options.delimiter);
    try {
      while (const auto f = fields.next()) {
        if (fields.number() - 1 == date_col) date_cell = *f;
        if (fields.number() - 1 == rain_col) cell = *f;
      }
    } catch (const ConvertFailure& e) {
      throw fail(e.what());
    }
    // The decimal-comma hint is only given for a comma delimiter with too many fields.
    if (fields.number() != header.fields)
      throw fail(field_count(fields.number()) + " where the header row has " +
                 std::to_string(header.fields) +
                 (comma && fields.number() > header.fields
                      ? " (a decimal comma splits a number in two: write 12.5, not 12,5, or "
                        "choose another --delimiter)"
                      : ""));
    Row row{};
    if (!iso_date_of(date_cell, row.date))
      throw fail("date " + shown(date_cell) + " is not a date YYYY-MM-DD");
    if (!rows.empty()) {
      const Date& before = rows.back().date;
      if (row.date == before)
        throw fail("date " + iso_date(row.date) + " is given twice (also on line " +
                   std::to_string(previous_line) + ")");
      // Dates compare by Gregorian day count; equal dates were caught just above, so a smaller
      // count means out of order.
      if (day_number(Calendar::kGregorian, row.date) < day_number(Calendar::kGregorian, before))
        throw fail("date " + iso_date(row.date) + " comes after " + iso_date(before) + " (line " +
                   std::to_string(previous_line) + "); dates must be in order");
    }
    // na texts must match the trimmed cell exactly.
    row.missing =
        cell.empty() || std::find(options.na.begin(), options.na.end(), cell) != options.na.end();
    if (!row.missing) {
      const auto [ptr, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), row.rain);
      // The whole cell must parse, so "12.5mm" fails; "inf" or "nan" parse but fail the finiteness
      // test.
      if (ec != std::errc() || ptr != cell.data() + cell.size() || !std::isfinite(row.rain))
        throw fail("rainfall " + shown(cell) + " is not a number" +
                   (cell.find(',') != std::string::npos
                        ? " (write a decimal point: 12.5, not 12,5)"
                        : " (an empty cell or an --na text is a missing day)"));
      if (row.rain < 0) throw fail("rainfall " + shown(cell) + " is negative");
      // Adding 0.0 turns -0.0 into +0.0 and leaves other values unchanged.
      row.rain += 0.0;  // "-0" is written as 0.0, not -0.0
    }
    rows.push_back(row);
    previous_line = in.line_number();
  }
  // With no rows, the years must come from both options, since rows.front() and rows.back() would
  // not exist.
  if (rows.empty() && (!options.from || !options.to))
    throw ConvertFailure(quoted(file) + " has no data rows after its header");

  StationRecord r =
      empty_record(file.filename().string(), options.from.value_or(rows.front().date.year),
                   options.to.value_or(rows.back().date.year));
  for (const Row& row : rows) {
    // Rows whose date lies outside the chosen years get no index and are skipped. Days without a
    // row keep what empty_record gave them.
    const auto k = day_index(r, row.date);
    if (!k) continue;
    r.days[*k].missing = row.missing;
    r.days[*k].rain = row.missing ? 0.0 : row.rain;
  }
  return r;
}

}  // namespace raincorr::convert
