#include "apply/day_table.h"

#include <charconv>
#include <cstring>

#include "datafiles/calendar.h"

namespace raincorr::apply {
namespace {

// The widest row: a date, five doubles of at most 24 characters each with
// its comma, and a block (two four-digit years) or a fold number.
constexpr std::size_t kMaxRow = 10 + 5 * 25 + 24 + 8;

char* put_double(char* out, double v) { return std::to_chars(out, out + 25, v).ptr; }

char* put_int(char* out, int v) { return std::to_chars(out, out + 12, v).ptr; }

char* put_digits(char* out, int v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

}  // namespace

char* put_iso_date(char* out, int year, int doy) {
  static constexpr int kBefore[2][13] = {
      {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
      {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
  const int leap = LEAPYEAR(year);
  int m = 1;
  while (m < 12 && doy > kBefore[leap][m]) ++m;
  out = put_digits(out, year, 4);
  *out++ = '-';
  out = put_digits(out, m, 2);
  *out++ = '-';
  return put_digits(out, doy - kBefore[leap][m - 1], 2);
}

std::string day_table(std::span<const SeriesDay> days, const CorrectedSeries& corrected,
                      const DayTableColumns& columns) {
  std::string text = "date,model_mm,corrected_mm";
  if (columns.probability) text += ",probability";
  if (columns.delta) text += ",delta";
  text += columns.folds.empty() ? ",block\n" : ",fold\n";
  std::vector<std::string> block_text;
  for (const Block& b : corrected.blocks)
    block_text.push_back(std::to_string(b.years.first) + "-" + std::to_string(b.years.last));

  // Rows are made in a buffer of their own and appended: the text grows
  // without being cleared first.
  text.reserve(text.size() + days.size() * 48);
  char row[kMaxRow];
  for (std::size_t i = 0; i < days.size(); ++i) {
    char* p = put_iso_date(row, days[i].year, days[i].doy);
    *p++ = ',';
    p = put_double(p, days[i].rain);
    *p++ = ',';
    p = put_double(p, corrected.value[i]);
    if (columns.probability) {
      *p++ = ',';
      if (corrected.probability[i]) p = put_double(p, *corrected.probability[i]);
    }
    if (columns.delta) {
      *p++ = ',';
      if (corrected.delta[i]) p = put_double(p, *corrected.delta[i]);
    }
    *p++ = ',';
    if (columns.folds.empty()) {
      const std::string& b = block_text[static_cast<std::size_t>(corrected.block[i])];
      std::memcpy(p, b.data(), b.size());
      p += b.size();
    } else {
      p = put_int(p, columns.folds[i] + 1);
    }
    *p++ = '\n';
    text.append(row, static_cast<std::size_t>(p - row));
  }
  return text;
}

}  // namespace raincorr::apply
