#include "workflow/input_span.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <tuple>

#include "convert/nc_inspect.h"
#include "datafiles/calendar.h"
#include "datafiles/gcm_prepare.h"
#include "textio/fields.h"
#include "textio/freeform.h"
#include "textio/run_stop.h"
#include "workflow/batch_error.h"
#include "workflow/safe_files.h"

namespace raincorr::batch {
namespace fs = std::filesystem;
using convert::Date;

namespace {

// How much of each end of a text file the check reads: far more than any
// header or last line, far less than a file of decades.
constexpr std::size_t kEndBytes = std::size_t{1} << 20;

bool before(const Date& a, const Date& b) {
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

// The lines of `text`, without line ends (a carriage return before the
// line feed is dropped, as raincorr drops it).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The first and the last lines of a text file, read from its two ends.
// The lines view the texts held beside them, so the whole stays in place.
struct FileEnds {
  FileEnds() = default;
  FileEnds(const FileEnds&) = delete;
  FileEnds& operator=(const FileEnds&) = delete;

  std::string head_text, tail_text;
  std::vector<std::string_view> head;  // from line 1 on
  std::vector<std::string_view> tail;  // up to the last line
  bool whole = false;                  // head and tail are the whole file
};

void read_at(int fd, const fs::path& file, std::string& out, std::size_t size, off_t at) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out.data() + got, size - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BatchError(cannot("read", file, errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
}

void read_ends(const fs::path& file, FileEnds& ends) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw BatchError(cannot("open", file, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw BatchError(cannot("read", file, errno));
  if (!S_ISREG(st.st_mode)) throw BatchError(quoted(file) + " is not a regular file");
  const auto size = static_cast<std::size_t>(st.st_size);
  ends.whole = size <= 2 * kEndBytes;
  read_at(fd.get(), file, ends.head_text, ends.whole ? size : kEndBytes, 0);
  ends.head = split_lines(ends.head_text);
  if (ends.whole) {
    ends.tail = ends.head;
    return;
  }
  // Each end keeps whole lines only: a line cut by the read is left out.
  ends.head.pop_back();
  read_at(fd.get(), file, ends.tail_text, kEndBytes, static_cast<off_t>(size - kEndBytes));
  const std::string_view block = ends.tail_text;
  const auto first_end = block.find('\n');
  if (first_end != std::string_view::npos) ends.tail = split_lines(block.substr(first_end + 1));
}

// The last line of the file, as raincorr counts lines: a line feed that
// ends the file ends its last line and starts none.
std::optional<std::string_view> last_line(const FileEnds& ends) {
  if (ends.tail.empty()) return std::nullopt;
  return ends.tail.back();
}

Date day_of_year(int year, int doy) {
  Date d{year, 1, doy};
  while (d.month < 12 && d.day > convert::days_in_month(year, d.month)) {
    d.day -= convert::days_in_month(year, d.month);
    ++d.month;
  }
  return d;
}

// A weather line's date code YYYYDDD in columns 1-7.
std::optional<Date> date_code(std::string_view line, std::string& why) {
  if (line.size() < 7 ||
      !std::all_of(line.begin(), line.begin() + 7, [](char c) { return c >= '0' && c <= '9'; })) {
    why = "does not begin with a date code YYYYDDD";
    return std::nullopt;
  }
  const int year = *parse_int(line.substr(0, 4));
  const int doy = *parse_int(line.substr(4, 3));
  if (doy < 1 || doy > (convert::is_leap_year(year) ? 366 : 365)) {
    why =
        "date code " + std::string(line.substr(0, 7)) + " names no day of " + std::to_string(year);
    return std::nullopt;
  }
  return day_of_year(year, doy);
}

// The first record of a GHCN-Daily file, or its last, of element PRCP:
// its year and month.
std::optional<Date> ghcn_prcp_month(std::string_view line, std::string& why) {
  if (line.size() < 21) {
    why = "is shorter than a GHCN-Daily record (21 columns before the values)";
    return std::nullopt;
  }
  if (line.substr(17, 4) != "PRCP") return std::nullopt;
  const auto year = parse_int(line.substr(11, 4));
  const auto month = parse_int(line.substr(15, 2));
  if (!year || !month || *month < 1 || *month > 12 || *year < 1) {
    why = "has no year and month in columns 12-17";
    return std::nullopt;
  }
  return Date{*year, *month, 1};
}

// The real (Gregorian) day on which raincorr-convert writes the value of
// model day `day` of calendar `cal`.
Date real_day(convert::Calendar cal, std::int64_t day) {
  const double one[] = {0.0};
  return convert::to_real_calendar(cal, convert::date_of(cal, day), one, convert::LeapDay::kDry)
      .first;
}

// The days raincorr-convert writes from `files`, found by its own
// inspection: the files in order, continuing each other, their time axes in
// a calendar it maps.
DaySpan netcdf_span(const std::vector<fs::path>& files) {
  try {
    const auto infos = convert::inspect_all(files, "pr");
    const convert::FileInfo& last = infos.back();
    return DaySpan{
        real_day(infos.front().calendar, infos.front().first_day),
        real_day(last.calendar, last.first_day + static_cast<std::int64_t>(last.steps) - 1), ""};
  } catch (const convert::ConvertFailure& e) {
    throw BatchError(printable(e.what()));
  }
}

Date parse_iso(const std::string& text) {
  return {*parse_int(text.substr(0, text.size() - 6)), *parse_int(text.substr(text.size() - 5, 2)),
          *parse_int(text.substr(text.size() - 2))};
}

}  // namespace

std::optional<Date> gcm_line_date(std::string_view raw, std::string& why) {
  std::array<char, kGcmLineWidth> line{};
  const std::size_t kept = std::min(raw.size(), line.size());
  std::copy_n(raw.begin(), kept, line.begin());
  std::fill(line.begin() + static_cast<std::ptrdiff_t>(kept), line.end(), ' ');
  const GcmLinePieces at = gcm_line_pieces(line.data());
  if (!at.found) {
    why = "has no blank in columns " + std::to_string(at.search_first) + "-" +
          std::to_string(at.search_last) + " to start the date from";
    return std::nullopt;
  }
  std::int32_t d = 0, y = 0;
  std::string m;
  if (read_first(at.day, d) != ReadStatus::kOk || read_first(at.year, y) != ReadStatus::kOk ||
      read_first(at.month, m) != ReadStatus::kOk || gcm_month_number(m) == 0) {
    why = "gives no date (day, month Jan..Dec, year)";
    return std::nullopt;
  }
  const Date date{y, gcm_month_number(m), d};
  if (y < 1 || d < 1 || d > convert::days_in_month(y, date.month)) {
    why = "gives the date " + std::to_string(d) + " " + m + " " + std::to_string(y) +
          ", which is not a day of the calendar";
    return std::nullopt;
  }
  return date;
}

template <typename Read>
DaySpan SpanReader::cached(const std::string& key, Read read) {
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    try {
      it = cache_.emplace(key, read()).first;
    } catch (const BatchError& e) {
      it = cache_.emplace(key, e.text()).first;
    }
  }
  if (const auto* refusal = std::get_if<std::string>(&it->second)) throw BatchError(*refusal);
  return std::get<DaySpan>(it->second);
}

DaySpan SpanReader::weather(const fs::path& file) {
  return cached("wtd:" + file.string(), [&file] {
    FileEnds ends;
    read_ends(file, ends);
    std::optional<Date> first;
    std::string why;
    for (std::size_t i = 0; i < ends.head.size() && !first; ++i) {
      const auto line = ends.head[i];
      if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
        first = date_code(line, why);
        if (!first) throw BatchError(quoted(file) + ", line " + std::to_string(i + 1) + ": " + why);
      }
    }
    if (!first)
      throw BatchError(quoted(file) + ": no line begins with a date code YYYYDDD in its first " +
                       std::to_string(kEndBytes >> 20) + " MB");
    // Lines after the last day (blank or not) matter only to a window that
    // reaches the end of the file; the pair's check decides.
    DaySpan span{*first, *first, ""};
    for (auto it = ends.tail.rbegin(); it != ends.tail.rend(); ++it) {
      if (const auto day = date_code(*it, why)) {
        span.last = *day;
        if (it != ends.tail.rbegin()) span.after_last = shown_text(ends.tail.back());
        return span;
      }
    }
    throw BatchError(quoted(file) + ": no line of its last " + std::to_string(kEndBytes >> 20) +
                     " MB begins with a date code YYYYDDD");
  });
}

DaySpan SpanReader::gcm_text(const fs::path& file) {
  return cached("gcm:" + file.string(), [&file] {
    FileEnds ends;
    read_ends(file, ends);
    if (ends.head.size() < 3)
      throw BatchError(quoted(file) + ": no data line after the two header lines");
    std::string why;
    const auto first = gcm_line_date(ends.head[2], why);
    if (!first) throw BatchError(quoted(file) + ", line 3: the line " + why);
    const auto last_text = last_line(ends);
    if (!last_text) throw BatchError(quoted(file) + ": its last line is longer than 1 MB");
    const auto last = gcm_line_date(*last_text, why);
    if (!last)
      throw BatchError(quoted(file) + ": its last line " + shown_text(*last_text) + " " + why +
                       "; raincorr reads every line after the two header lines as a day");
    return DaySpan{*first, *last, ""};
  });
}

DaySpan SpanReader::ghcn(const fs::path& file) {
  return cached("dly:" + file.string(), [&file] {
    FileEnds ends;
    read_ends(file, ends);
    std::string why;
    std::optional<Date> first, last;
    for (std::size_t i = 0; i < ends.head.size() && !first; ++i) {
      if (ends.head[i].empty()) continue;
      first = ghcn_prcp_month(ends.head[i], why);
      if (!why.empty())
        throw BatchError(quoted(file) + ", line " + std::to_string(i + 1) + ": the record " + why);
    }
    for (auto it = ends.tail.rbegin(); it != ends.tail.rend() && !last; ++it) {
      if (it->empty()) continue;
      last = ghcn_prcp_month(*it, why);
      if (!why.empty())
        throw BatchError(quoted(file) + ": the record " + shown_text(*it) + " " + why);
    }
    if (!first || !last) throw BatchError(quoted(file) + ": no PRCP record at either end");
    last->day = convert::days_in_month(last->year, last->month);
    return DaySpan{*first, *last, ""};
  });
}

DaySpan SpanReader::netcdf(const std::vector<fs::path>& files) {
  std::string key = "nc";
  for (const auto& f : files) key += '\n' + f.string();
  return cached(key, [&files] { return netcdf_span(files); });
}

namespace {

// The days a file must hold, and how a message says so.
struct Need {
  Date first, last;
  std::string text;
};

// 1 January of year1 to the window's last day before year2.
Need window_need(const Window& w, const std::string& year2) {
  Need need{Date{w.year1, 1, 1}, parse_iso(window_end_date(w.year2, w.doy1, w.doy2)), ""};
  need.text = "the pair needs " + convert::iso_date(need.first) + " (1 January of year1) to " +
              convert::iso_date(need.last) + " (the window's last day before year2 " + year2 + ")";
  return need;
}

// The same for the years FIRST..LAST of a raincorr-apply row, named as its
// manifest names them.
Need years_need(const Window& w, const std::string& name) {
  Need need = window_need(w, "");
  need.text = "the " + name + " " + std::to_string(w.year1) + "-" + std::to_string(w.year2 - 1) +
              " needs " + convert::iso_date(need.first) + " (1 January of its first year) to " +
              convert::iso_date(need.last) + " (the window's last day in its last year)";
  return need;
}

std::string models_shown(const std::vector<fs::path>& files, bool netcdf) {
  return netcdf && files.size() > 1
             ? quoted(files.front()) + " and " + std::to_string(files.size() - 1) + " more files"
             : quoted(files.front());
}

}  // namespace

std::vector<std::string> coverage_problems(const Pair& pair, SpanReader& spans) {
  const Window& w = pair.window;
  const Need need = pair.apply ? years_need(w, "calibration") : window_need(w, pair.year2);
  // A GHCN-Daily station is converted in whole years, the last one year2 - 1.
  Need whole_years{need.first, Date{w.year2 - 1, 12, 31}, ""};
  whole_years.text =
      "the pair needs " + convert::iso_date(whole_years.first) + " to " +
      convert::iso_date(whole_years.last) +
      (pair.apply ? " (the calibration's whole years, as the station is converted)"
                  : " (whole years year1 to year2 - 1, as the station is converted)");

  std::vector<std::string> problems;
  const auto check = [&](const std::string& what, const std::string& shown, const Need& n,
                         int year2, auto read) {
    try {
      const DaySpan s = read();
      if (before(n.first, s.first) || before(s.last, n.last))
        problems.push_back(what + " " + shown + " holds " + convert::iso_date(s.first) + " to " +
                           convert::iso_date(s.last) + "; " + n.text);
      else if (!s.after_last.empty() && s.last.year < year2)
        problems.push_back(what + " " + shown + " ends in the line " + s.after_last +
                           " after its last day " + convert::iso_date(s.last) +
                           ", which raincorr would read as a day of the window; remove it");
    } catch (const BatchError& e) {
      problems.push_back(e.text());
    }
  };
  const auto model_span = [&spans](const std::vector<fs::path>& files, bool netcdf) {
    return [&spans, &files, netcdf] {
      return netcdf ? spans.netcdf(files) : spans.gcm_text(files.front());
    };
  };
  if (pair.obs_ghcn)
    check("station", quoted(pair.obs), whole_years, w.year2, [&] { return spans.ghcn(pair.obs); });
  else
    check("station", quoted(pair.obs), need, w.year2, [&] { return spans.weather(pair.obs); });
  check("model", models_shown(pair.gcm, pair.gcm_netcdf), need, w.year2,
        model_span(pair.gcm, pair.gcm_netcdf));
  if (pair.apply && !pair.apply->scenario.empty()) {
    const ApplyRow& a = *pair.apply;
    const Window period{a.period_years.first, a.period_years.last + 1, w.doy1, w.doy2};
    check("scenario", models_shown(a.scenario, a.scenario_netcdf), years_need(period, "period"),
          period.year2, model_span(a.scenario, a.scenario_netcdf));
  }
  return problems;
}

}  // namespace raincorr::batch
