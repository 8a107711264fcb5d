#include "correction/correct.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "correction/transfer.h"
#include "datafiles/calendar.h"
#include "textio/fields.h"
#include "textio/freeform.h"
#include "textio/linefile.h"
#include "textio/run_stop.h"

namespace raincorr {
namespace {

// Record lengths, line feed included: the corrected series (F6.2) and the
// detail (I4, X, I3, X, F6.2, F8.4, 2I4, 3F8.4).
constexpr std::size_t kCorrectedRecord = 6 + 1;
constexpr std::size_t kDetailRecord = 4 + 1 + 3 + 1 + 6 + 8 + 4 + 4 + 3 * 8 + 1;

std::size_t idx(int m) { return static_cast<std::size_t>(m - 1); }

// An output file that exists from the start of the stage but is replaced
// only by its first record: a file that receives no record keeps what it
// held. Records are formatted straight into the file's buffer; whatever was
// written before the run ends inside the gamma routines reaches the file
// when the buffer goes out of scope.
class RecordFile {
 public:
  explicit RecordFile(std::string path) : path_(std::move(path)) { touch_file(path_); }

  // Room for a record of at most `n` bytes; end it with commit().
  char* room(std::size_t n) {
    if (!out_) {
      try {
        out_.emplace(path_);
      } catch (const RunStop&) {
        throw open_error(path_, "cannot be written");
      }
    }
    return out_->room(n);
  }
  void commit(const char* end) { out_->commit(end); }

  void close() {
    if (out_) out_->close();
  }

 private:
  std::string path_;
  std::optional<OutFile> out_;
};

// The last three fields of a detail record, fixed for a month: observed
// shape and scale and the GCM value at the cut, each in F8.4.
struct MonthTail {
  std::array<char, 24> text;
};

struct Day {
  std::int32_t year = 0;
  std::int32_t doy = 0;
  double rain = 0.0;
};

// Reads every record of the dated rainfall file: year, day of year and
// rainfall, each record a read statement of its own, as many statements as
// the file has lines.
std::vector<Day> read_days(LineFile& file) {
  const std::size_t count = file.count_lines();
  file.rewind();
  std::vector<Day> days(count);
  FreeformReader reader(file);
  for (Day& day : days) {
    reader.begin();
    ReadStatus status = reader.read(day.year);
    if (status == ReadStatus::kOk) status = reader.read(day.doy);
    if (status == ReadStatus::kOk) status = reader.read(day.rain);
    if (status == ReadStatus::kEnd) throw system_stop("Error reading file");
    if (status == ReadStatus::kBad)
      throw read_error(
          file.name(), reader.line_number(),
          "expected year, day of year and rainfall, found " + shown_text(reader.last_token()));
  }
  return days;
}

// The same, streamed: while every line holds its own three values, each
// statement reads exactly its line, so the days are those of the lines.
// At the first line that does not, the file is read again whole and every
// statement is made as above, which also gives the error the run stops
// with.
std::vector<Day> read_days(LineStream& file) {
  std::vector<Day> days;
  // A record of the file the extraction writes takes 15 bytes.
  days.reserve(file.file_size() / 15 + 1);
  while (const auto line = file.read()) {
    std::size_t pos = 0;
    const auto year = parse_int(next_value(*line, pos));
    const auto doy = parse_int(next_value(*line, pos));
    const auto rain = parse_real(next_value(*line, pos));
    if (!year || !doy || !rain) {
      LineFile whole = LineFile::open_or_stop(file.name());
      return read_days(whole);
    }
    days.push_back(Day{*year, *doy, *rain});
  }
  return days;
}

const char* method_banner(int emp_gamma) {
  switch (emp_gamma) {
    case 0:
      return "<<<using gamma to gamma transformation>>>";
    case 1:
      return "<<<using emperical to gamma transformation>>>";
    case 2:
      return "<<<using multiplicative adjustment>>>";
    default:
      return nullptr;
  }
}

}  // namespace

void CORRECT_GCM2(const std::string& name, const MonthData& month_data, const MonthInts& month_size,
                  const MonthStats& obs, const MonthStats& gcm, const MonthInts& posit,
                  int emp_gamma, const TieInfo& ties, int years, std::ostream& console) {
  const std::string stem = name_stem(name);
  const std::string dated_name = stem + "_y.pcp";
  auto dated = LineStream::open(dated_name);
  if (!dated) throw open_error(dated_name, unreadable_reason(dated_name));
  RecordFile detail(stem + "_c.pcp");
  RecordFile series(stem + "_cd.pcp");

  console << "  \nSize of data in each month:\n";
  for (int m = 1; m <= 12; ++m) {
    if (month_size[idx(m)] != 0)
      console << "counter(" << int_field(m, 3) << ")=" << int_field(month_size[idx(m)], 4) << '\n';
  }
  console << "  \n";

  const std::array<MonthFit, 12> fits =
      run_month_fits(month_data, month_size, obs, gcm, posit, ties, emp_gamma, years);
  // The GCM value at the cut: what lies at or below it is a dry day.
  if (emp_gamma != 2) {
    for (int m = 1; m <= 12; ++m) {
      if (posit[idx(m)] == 0) continue;
      console << "no_ppt(" << int_field(m, 3) << ")=" << fixed_field(fits[idx(m)].cut, 7, 3)
              << '\n';
    }
  }

  const std::vector<Day> days = read_days(*dated);

  console << "\nPerforming bias correction of daily non-zero GCM outputs...\n";
  if (const char* banner = method_banner(emp_gamma)) console << banner << '\n';

  Transfer transfer(fits, method_of(emp_gamma), AbsentValue::kKeepPrevious);
  SeriesState state;
  std::array<std::optional<MonthTail>, 12> tails;
  for (const Day& day : days) {
    const int leap = LEAPYEAR(day.year);
    const int m = DOYTEST(leap, day.doy);
    const DayOutcome outcome = transfer.correct_day(m, month_length(m, leap), day.rain, state);
    if (transfer.method() == Method::kScaling) {
      char* out = series.room(kCorrectedRecord);
      out = put_fixed(out, outcome.value, 6, 2);
      *out++ = '\n';
      series.commit(out);
      continue;
    }
    // Year, day, corrected value, probability, row and rank, then the
    // month's fixed fields: observed shape and scale, GCM value at the cut.
    char* out = detail.room(kDetailRecord);
    out = put_int(out, day.year, 4);
    *out++ = ' ';
    out = put_int(out, day.doy, 3);
    *out++ = ' ';
    char* const corrected_text = out;
    out = put_fixed(out, outcome.value, 6, 2);
    out = put_fixed(out, outcome.p, 8, 4);
    out = put_int(out, outcome.row, 4);
    out = put_int(out, outcome.rank, 4);
    if (!tails[idx(m)]) {
      const MonthFit& fit = transfer.month(m);
      tails[idx(m)].emplace();
      char* t = tails[idx(m)]->text.data();
      t = put_fixed(t, fit.station.shape, 8, 4);
      t = put_fixed(t, fit.station.scale, 8, 4);
      put_fixed(t, fit.cut, 8, 4);
    }
    out = std::copy(tails[idx(m)]->text.begin(), tails[idx(m)]->text.end(), out);
    *out++ = '\n';
    detail.commit(out);
    char* s = series.room(kCorrectedRecord);
    s = std::copy(corrected_text, corrected_text + 6, s);
    *s++ = '\n';
    series.commit(s);
  }

  detail.close();
  series.close();
}

}  // namespace raincorr
