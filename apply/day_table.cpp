#include "apply/day_table.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "apply/metrics.h"
#include "datafiles/calendar.h"

namespace raincorr::apply {
namespace {

// The longest shortest text of a double ("-2.2250738585072014e-308").
constexpr std::size_t kMaxDouble = 24;

// The widest row: a date, five doubles with their commas, and a block (two
// four-digit years) or a fold number.
constexpr std::size_t kMaxRow = 10 + 5 * (kMaxDouble + 1) + 24 + 8;

// The rows handed over at a time.
constexpr std::size_t kPieceSize = std::size_t{1} << 17;

// The shortest texts of the doubles written most recently, by their bits.
// A series repeats its values (rainfall has one decimal, and each value of
// a month is corrected alike), so most texts are copied from here; every
// text here is the one to_chars made for those bits.
class TextCache {
 public:
  TextCache() : entries_(kEntries) {}

  char* put(char* out, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    Entry& e = entries_[(bits * 0x9e3779b97f4a7c15ULL) >> (64 - kIndexBits)];
    if (e.size == 0 || e.bits != bits) {
      e.bits = bits;
      e.size =
          static_cast<std::uint8_t>(std::to_chars(e.text, e.text + sizeof e.text, v).ptr - e.text);
    }
    std::memcpy(out, e.text, sizeof e.text);
    return out + e.size;
  }

 private:
  static constexpr int kIndexBits = 14;
  static constexpr std::size_t kEntries = std::size_t{1} << kIndexBits;
  struct Entry {
    std::uint64_t bits = 0;
    std::uint8_t size = 0;  // 0: empty
    char text[kMaxDouble];
  };
  std::vector<Entry> entries_;
};

char* put_int(char* out, int v) { return std::to_chars(out, out + 12, v).ptr; }

char* put_digits(char* out, int v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

// "YYYY-MM-DD" of a day of year, written at `out` (10 characters); returns
// the end.
char* put_iso_date(char* out, int year, int doy) {
  const Date date = date_of_day(year, doy);
  out = put_digits(out, date.year, 4);
  *out++ = '-';
  out = put_digits(out, date.month, 2);
  *out++ = '-';
  return put_digits(out, date.day, 2);
}

}  // namespace

void write_day_table(std::span<const SeriesDay> days, const CorrectedSeries& corrected,
                     const DayTableColumns& columns,
                     const std::function<void(std::string_view)>& write) {
  std::string header = "date,model_mm,corrected_mm";
  if (columns.probability) header += ",probability";
  if (columns.delta) header += ",delta";
  header += columns.folds.empty() ? ",block\n" : ",fold\n";
  write(header);
  std::vector<std::string> block_text;
  for (const Block& b : corrected.blocks)
    block_text.push_back(std::to_string(b.years.first) + "-" + std::to_string(b.years.last));

  // Rows are made in a buffer that stays in the cache and handed over
  // whenever it is nearly full.
  std::vector<char> buffer(kPieceSize + kMaxRow + kMaxDouble);
  char* p = buffer.data();
  TextCache texts;
  for (std::size_t i = 0; i < days.size(); ++i) {
    p = put_iso_date(p, days[i].year, days[i].doy);
    *p++ = ',';
    p = texts.put(p, days[i].rain);
    *p++ = ',';
    p = texts.put(p, corrected.value[i]);
    if (columns.probability) {
      *p++ = ',';
      if (corrected.probability[i]) p = texts.put(p, *corrected.probability[i]);
    }
    if (columns.delta) {
      *p++ = ',';
      if (corrected.delta[i]) p = texts.put(p, *corrected.delta[i]);
    }
    *p++ = ',';
    if (columns.folds.empty()) {
      const std::string& b = block_text[static_cast<std::size_t>(corrected.block[i])];
      p = std::copy(b.begin(), b.end(), p);
    } else {
      p = put_int(p, columns.folds[i] + 1);
    }
    *p++ = '\n';
    if (static_cast<std::size_t>(p - buffer.data()) >= kPieceSize) {
      write(std::string_view(buffer.data(), static_cast<std::size_t>(p - buffer.data())));
      p = buffer.data();
    }
  }
  if (p != buffer.data())
    write(std::string_view(buffer.data(), static_cast<std::size_t>(p - buffer.data())));
}

}  // namespace raincorr::apply
