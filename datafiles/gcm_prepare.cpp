#include "datafiles/gcm_prepare.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "datafiles/calendar.h"
#include "textio/fields.h"
#include "textio/freeform.h"
#include "textio/linefile.h"
#include "textio/run_stop.h"

namespace raincorr {
namespace {

// Printed after a GCM file that cannot be opened, exactly as the tool has
// always worded its usage (five parameters, no threshold).
constexpr const char* kUsage =
    " USAGE: <Command> <file1> <file2> <param1> <param2> <param3> <param4> <param5> \n"
    " <file1>: Weather file in WTD format (4-digit year)\n"
    " <file2>: GCM data, OSTREL data library free format\n"
    " <param1>: year1 - starting year of analysis, 4-digit code, e.g. 1970\n"
    " <param2>: year2 - ending year (+ 1), e.g. 1999 if you want 1998 for analysis\n"
    " <param3>: DOY1 - start of Month1, non-leap year\n"
    " <param4>: DOY2 - end of Month2, non-leap year\n"
    " <param5>: emp_gamma(=0,gamma-gamma),(=1,emperical-gammma),(=2,mult. adjustment)\n"
    " <param6>: formt(=0,raw daily GCM OSTREL free format),(=1,cleaned dd-mm-yr-data)";

constexpr std::string_view kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

// The raw layouts (0 and 2) hold the model's rainfall rate; this factor
// brings it to the mm per day of the observed weather file. Cleaned data
// (layout 1) are in mm per day already.
constexpr double kRawToMm = 86400000.0;

// A prepared line: date code, 19 blanks, rainfall, line feed.
constexpr std::size_t kPreparedLine = 7 + 19 + 5 + 1;

// The date and value of one data line, as read from its four pieces.
struct Pieces {
  std::int32_t day = 0;
  std::string month;
  std::int32_t year = 0;
  double value = 0.0;
  std::string value_text;  // the value as written, for messages
};

// Columns first..last (1-based) of the 80-column buffer.
std::string_view cols(std::string_view line, std::size_t first, std::size_t last) {
  return line.substr(first - 1, last - first + 1);
}

int layout_of(std::string_view line) {
  if (is_blank(cols(line, 27, 54))) return 1;
  if (is_blank(cols(line, 52, 69))) return 2;
  return 0;
}

// 1-based month of a month text, 0 when it names none (case matters).
int month_number(std::string_view text) {
  text = trim_right(text);
  if (text.size() != 3) return 0;
  // The first letter rules out all but one to three names.
  for (std::size_t m = 0; m < 12; ++m)
    if (kMonthNames[3 * m] == text[0] && kMonthNames.substr(3 * m, 3) == text)
      return static_cast<int>(m) + 1;
  return 0;
}

// Where the four pieces of a line were taken from, for messages: the fixed
// columns of a cleaned line (blank 0), or the blank that a free-position
// date follows. The text is made only for a message, never per line.
enum class Piece { kDay, kMonth, kYear, kValue };

std::string piece_spot(std::size_t blank, Piece piece) {
  if (blank != 0) return "after the blank at column " + std::to_string(blank);
  switch (piece) {
    case Piece::kDay:
      return "in columns 1-2";
    case Piece::kMonth:
      return "in columns 3-6";
    case Piece::kYear:
      return "in columns 7-11";
    case Piece::kValue:
      break;
  }
  return "in columns 12-26";
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// A piece that is blanks and then one to nine digits to its end, as a day
// or year piece of a well-formed line is: the value that reading it gives.
// False, with `v` untouched, for any other piece.
bool right_aligned_digits(std::string_view piece, std::int32_t& v) {
  std::size_t i = 0;
  while (i < piece.size() && piece[i] == ' ') ++i;
  if (i == piece.size() || piece.size() - i > 9) return false;
  std::int32_t value = 0;
  for (; i < piece.size(); ++i) {
    if (piece[i] < '0' || piece[i] > '9') return false;
    value = value * 10 + (piece[i] - '0');
  }
  v = value;
  return true;
}

// Converts the four pieces as free-form reads would: each piece alone, its
// first value taken. `file` and `line` name the line for messages.
// The pieces are read into `p`, whose strings keep their room from line to
// line; a piece that is refused ends the run, so `p` is never used half
// read.
void read_pieces(const std::string& file, std::size_t line, std::size_t blank, std::string_view day,
                 std::string_view month, std::string_view year, std::string_view value, Pieces& p) {
  auto bad = [&](std::string_view what, Piece piece, std::string_view text) {
    if (is_blank(text))
      return read_error(file, line, "no " + std::string(what) + " " + piece_spot(blank, piece));
    const auto first = text.find_first_not_of(' ');
    return read_error(file, line,
                      std::string(what) + " " + shown_text(trim_right(text.substr(first))) + " " +
                          piece_spot(blank, piece) + " is not a number");
  };
  if (!right_aligned_digits(day, p.day) && read_first(day, p.day) != ReadStatus::kOk)
    throw bad("day of month", Piece::kDay, day);
  if (month.size() == 4 && month[0] == ' ' && !is_separator(month[1]) && !is_separator(month[2]) &&
      !is_separator(month[3])) {
    p.month.assign(month.substr(1));
  } else if (read_first(month, p.month) == ReadStatus::kEnd) {
    // A blank month piece leaves the text empty: it names no month.
    p.month.clear();
  }
  if (!right_aligned_digits(year, p.year) && read_first(year, p.year) != ReadStatus::kOk)
    throw bad("year", Piece::kYear, year);
  if (read_first(value, p.value) != ReadStatus::kOk)
    throw bad("rainfall value", Piece::kValue, value);
  // The value as written: from its first character to the next blank.
  std::size_t first = 0;
  while (value[first] == ' ') ++first;
  std::size_t last = first;
  while (last < value.size() && value[last] != ' ') ++last;
  p.value_text.assign(value.substr(first, last - first));
}

// The prepared rainfall: one decimal in five columns, at `out`. A dry day
// (+0, as most of a model's days are) is the field of a zero.
char* put_rainfall(char* out, double value) {
  if (value == 0.0 && !std::signbit(value)) return std::copy_n("  0.0", 5, out);
  return put_fixed(out, value, 5, 1);
}

// The date code yyyyddd at `out`: the year in four columns, the day of year
// in three with leading zeros (where the year or day does not fit, the
// asterisks and blanks of the fields as they fall). Returns the end.
char* put_date_code(char* out, std::int32_t year, int doy) {
  if (year >= 1000 && year <= 9999 && doy >= 0 && doy <= 999) {
    for (int i = 3; i >= 0; --i, year /= 10) out[i] = static_cast<char>('0' + year % 10);
    for (int i = 6; i >= 4; --i, doy /= 10) out[i] = static_cast<char>('0' + doy % 10);
    return out + 7;
  }
  char* p = put_int(out, year, 4);
  char* const day_of_year = p;
  p = put_int(p, doy, 3);
  for (char* c = day_of_year; c < day_of_year + 2; ++c)
    if (*c == ' ') *c = '0';
  return p;
}

// A day whose rainfall does not fit the five columns (999.95 mm or more
// once rounded, or not finite) would reach the prepared file as asterisks
// and stop the run later at a line of a file the user never wrote. It is
// refused here, at its own line, with the likeliest cause for the raw
// layouts: a file in kg m-2 s-1 (mm/s) read as m/s. `field` is the value's
// prepared field.
void check_fits(const LineStream& file, const Pieces& pieces, int layout, double value,
                const char* field) {
  if (std::isfinite(value) && field[0] != '*') return;
  char converted[32];
  auto [end, ec] =
      std::to_chars(converted, converted + sizeof converted, value, std::chars_format::general, 7);
  if (ec != std::errc()) end = converted;
  std::string what = "rainfall " + shown_text(pieces.value_text) + " is " +
                     std::string(converted, end) +
                     " mm/day, too large for the prepared weather file (at most 999.9)";
  if (layout != 1) {
    what +=
        "; layouts 0 and 2 are taken to be in m s-1 and multiplied by 86400000, so a file "
        "in kg m-2 s-1 (mm s-1) gives values 1000 times too large";
  }
  throw read_error(file.name(), file.line_number(), what);
}

// SHIFT_LEFT on a line buffer of `size` characters.
void shift_left(char* line, std::size_t size, std::size_t n, std::size_t p) {
  if (p < 1 || p > n || p > size || line[p - 1] != ' ') return;
  // Only the 31 columns after p move; column p + 31 keeps its character, so
  // it now stands twice.
  const std::size_t last = std::min({p + 31, n, size});
  for (std::size_t c = p; c < last; ++c) line[c - 1] = line[c];
}

// Converts every data line of `in` (after its two header lines) into a
// prepared line appended to `out` (an OutFile, or a TextOut in memory) and
// returns their number; `formt` takes each line's layout.
template <typename Out>
std::int64_t prepare_lines(LineStream& in, Out& out, int& formt) {
  std::optional<Pieces> pieces;  // of the last line that had them
  int month = 0;                 // carried over lines whose month text names none
  std::int64_t count = 0;
  try {
    char buffer[kGcmLineWidth] = {};
    while (const auto raw = in.read()) {
      // The line cut or blank-padded to the 80-column buffer; a copy of a
      // size known here is a few moves.
      if (raw->size() >= sizeof buffer) {
        std::memcpy(buffer, raw->data(), sizeof buffer);
      } else {
        std::memcpy(buffer, raw->data(), raw->size());
        std::memset(buffer + raw->size(), ' ', sizeof buffer - raw->size());
      }
      const GcmLinePieces at = gcm_line_pieces(buffer);
      const int layout = at.layout;
      formt = layout;
      if (at.found) {
        read_pieces(in.name(), in.line_number(), at.blank, at.day, at.month, at.year, at.value,
                    pieces ? *pieces : pieces.emplace());
      } else if (!pieces) {
        // Later lines without a blank reuse the previous line's date and
        // value; the first data line has nothing to reuse.
        throw read_error(in.name(), in.line_number(),
                         "no blank in columns " + std::to_string(at.search_first) + "-" +
                             std::to_string(at.search_last) + " to start the date from");
      }

      double value = pieces->value < 0.0 ? 0.0 : pieces->value;
      if (layout != 1) value *= kRawToMm;
      char rainfall[5];
      put_rainfall(rainfall, value);
      check_fits(in, *pieces, layout, value, rainfall);
      if (const int m = month_number(pieces->month); m != 0) month = m;
      if (month == 0) {
        throw read_error(in.name(), in.line_number(),
                         pieces->month.empty()
                             ? std::string("no month name (Jan..Dec) and none from a line before")
                             : "month " + shown_text(pieces->month) + " names no month (Jan..Dec)");
      }
      int doy = 0;
      CONVERT_DAY_DOY(pieces->day, doy, month, LEAPYEAR(pieces->year));

      char* p = put_date_code(out.room(kPreparedLine), pieces->year, doy);
      p = std::fill_n(p, 19, ' ');
      p = std::copy(rainfall, rainfall + sizeof rainfall, p);
      *p++ = '\n';
      out.commit(p);
      ++count;
    }
  } catch (const RunStop&) {
    // A line that cannot be read ends the run; the lines prepared before it
    // stay in the output, as they would had each been written the moment
    // it was made.
    out.close();
    throw;
  }
  return count;
}

// Text in memory with the record interface of an OutFile.
class TextOut {
 public:
  char* room(std::size_t n) {
    const std::size_t used = text.size();
    text.resize(used + n);
    return text.data() + used;
  }
  void commit(const char* end) { text.resize(static_cast<std::size_t>(end - text.data())); }
  void append(std::string_view more) { text += more; }
  void close() {}

  std::string text;
};

constexpr const char* kPreparedHeader = "@  DATE  SRAD  TMAX  TMIN  RAIN\n";

// Where the date code and the rainfall field stand on a prepared line.
constexpr std::size_t kDateColumns = 7;
constexpr std::size_t kRainColumn = 26;  // 0-based
constexpr std::size_t kRainColumns = 5;

// The two header lines, which must be there.
void skip_headers(LineStream& in) {
  if (!in.read()) throw system_stop("Error reading, file does not exist");
  if (!in.read()) throw end_of_file_error(in.name(), 2, "the second header line is missing");
}

// The prepared lines with the record interface of an OutFile, keeping of
// each line only its date code and rainfall field.
template <typename Day>
class DaysOut {
 public:
  explicit DaysOut(std::vector<Day>& days) : days_(days) {}
  char* room(std::size_t) { return line_.data(); }
  void commit(const char*) {
    Day& day = days_.emplace_back();
    std::memcpy(day.date.data(), line_.data(), kDateColumns);
    std::memcpy(day.rain.data(), line_.data() + kRainColumn, kRainColumns);
  }
  void close() {}

 private:
  std::vector<Day>& days_;
  std::array<char, kPreparedLine> line_{};
};

}  // namespace

void SHIFT_LEFT(std::string& line, std::size_t n, std::size_t p) {
  shift_left(line.data(), line.size(), n, p);
}

GcmLinePieces gcm_line_pieces(char* buffer) {
  const std::string_view line(buffer, kGcmLineWidth);
  GcmLinePieces at;
  at.layout = layout_of(line);
  if (at.layout == 1) {
    at.found = true;
    at.day = cols(line, 1, 2);
    at.month = cols(line, 3, 6);
    at.year = cols(line, 7, 11);
    at.value = cols(line, 12, 26);
    return at;
  }
  at.search_first = at.layout == 2 ? 39 : 23;
  at.search_last = at.layout == 2 ? 45 : 26;
  const auto blank = cols(line, at.search_first, at.search_last).find(' ');
  if (blank == std::string_view::npos) return at;
  const std::size_t p = at.search_first + blank;
  shift_left(buffer, kGcmLineWidth, kGcmLineWidth, p);
  at.found = true;
  at.blank = p;
  at.day = cols(line, p, p + 1);
  at.month = cols(line, p + 2, p + 5);
  at.year = cols(line, p + 6, p + 10);
  at.value = cols(line, p + 11, kGcmLineWidth);
  return at;
}

int gcm_month_number(std::string_view text) { return month_number(text); }

void GCM_PREPARE2(const std::string& name, int& formt, std::ostream& console) {
  const std::string file_name(trim_right(text_field(name, kTextWidth)));
  // The GCM file is the largest input: it is read line by line through a
  // fixed buffer, and the prepared lines go out through one as well.
  auto in = LineStream::open(file_name);
  if (!in) {
    RunStop stop =
        system_stop(" ERROR, parser cannot access the file: " + file_name + "\n\n" + kUsage);
    // The usage text that follows names nothing; the reason goes beside it.
    stop.note = open_error(file_name, unreadable_reason(file_name)).message;
    throw stop;
  }
  const std::string out_name = name_stem(file_name) + "_.wtd_";
  // Replacing the prepared file must not cut off a GCM file that is the
  // same file under another name (a link): that one is read whole first.
  if (same_file(file_name, out_name)) in->load_rest();
  OutFile out(out_name);

  skip_headers(*in);
  console << "Preparing daily GCM data from " << file_name << " please wait... \n";
  out.append(kPreparedHeader);

  const std::int64_t count = prepare_lines(*in, out, formt);
  out.close();
  console << "Data extracted:" << int_field(count, 6) << "\n";
}

std::string prepared_gcm_text(const std::string& file_name) {
  auto in = LineStream::open(file_name);
  if (!in) throw open_error(file_name, unreadable_reason(file_name));
  skip_headers(*in);
  TextOut out;
  out.append(kPreparedHeader);
  int formt = 0;
  prepare_lines(*in, out, formt);
  return std::move(out.text);
}

PreparedLines::PreparedLines(std::string name) : name_(std::move(name)) { line_.fill(' '); }

std::optional<std::string_view> PreparedLines::read() {
  if (at_end()) return std::nullopt;
  ++line_number_;
  if (pos_++ == 0) {
    const std::string_view header(kPreparedHeader);
    return header.substr(0, header.size() - 1);
  }
  const Day& day = days_[pos_ - 2];
  std::memcpy(line_.data(), day.date.data(), kDateColumns);
  std::memcpy(line_.data() + kRainColumn, day.rain.data(), kRainColumns);
  return std::string_view(line_.data(), line_.size());
}

PreparedLines prepared_gcm_lines(const std::string& file_name) {
  auto in = LineStream::open(file_name);
  if (!in) throw open_error(file_name, unreadable_reason(file_name));
  skip_headers(*in);
  PreparedLines lines(file_name);
  // A raw line is some 80 bytes and a cleaned one some 30: room for the
  // shortest, of which only what is used is ever touched.
  lines.days_.reserve(in->file_size() / 24 + 1);
  DaysOut<PreparedLines::Day> out(lines.days_);
  int formt = 0;
  prepare_lines(*in, out, formt);
  return lines;
}

}  // namespace raincorr
