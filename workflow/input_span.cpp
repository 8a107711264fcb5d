#include "workflow/input_span.h"

#include <fcntl.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <tuple>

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

// raincorr reads every line of a GCM file into a buffer of this width.
constexpr std::size_t kGcmWidth = 80;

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

int month_number(std::string_view text) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  text = trim_right(text);
  if (text.size() != 3) return 0;
  for (std::size_t m = 0; m < 12; ++m)
    if (kMonths.substr(3 * m, 3) == text) return static_cast<int>(m) + 1;
  return 0;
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

// A minimal netCDF-C handle for reading a header and two time values.
class NcFile {
 public:
  explicit NcFile(const fs::path& path) : path_(path) {
    if (const int status = nc_open(path.c_str(), NC_NOWRITE, &id_); status != NC_NOERR)
      throw BatchError("cannot open " + quoted(path) + ": " + nc_strerror(status));
  }
  ~NcFile() { nc_close(id_); }
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;

  void check(int status, const std::string& what) const {
    if (status != NC_NOERR)
      throw BatchError(quoted(path_) + ": cannot read " + what + ": " + nc_strerror(status));
  }
  BatchError failure(const std::string& what) const {
    return BatchError(quoted(path_) + ": " + what);
  }

  std::optional<int> var(const char* name) const {
    int varid = 0;
    if (nc_inq_varid(id_, name, &varid) != NC_NOERR) return std::nullopt;
    return varid;
  }
  std::string text_att(int varid, const char* name) const {
    nc_type type = 0;
    std::size_t len = 0;
    if (nc_inq_att(id_, varid, name, &type, &len) != NC_NOERR) return "";
    if (type == NC_CHAR) {
      std::string s(len, '\0');
      if (len > 0) check(nc_get_att_text(id_, varid, name, s.data()), name);
      while (!s.empty() && s.back() == '\0') s.pop_back();
      return s;
    }
    if (type == NC_STRING && len == 1) {
      char* p = nullptr;
      check(nc_get_att_string(id_, varid, name, &p), name);
      std::string s = p != nullptr ? p : "";
      nc_free_string(1, &p);
      return s;
    }
    return "";
  }
  // The variable of `var`'s time dimension: the coordinate variable whose
  // units are "UNIT since DATE"; and the dimension's length.
  std::pair<int, std::size_t> time_axis(int var) const {
    int ndims = 0;
    check(nc_inq_varndims(id_, var, &ndims), "the dimensions of \"pr\"");
    std::vector<int> dims(static_cast<std::size_t>(ndims));
    if (ndims > 0) check(nc_inq_vardimid(id_, var, dims.data()), "the dimensions of \"pr\"");
    for (const int d : dims) {
      std::array<char, NC_MAX_NAME + 1> name{};
      check(nc_inq_dimname(id_, d, name.data()), "a dimension name");
      const auto cv = this->var(name.data());
      int cv_ndims = 0;
      int cv_dim = -1;
      if (!cv || nc_inq_varndims(id_, *cv, &cv_ndims) != NC_NOERR || cv_ndims != 1 ||
          nc_inq_vardimid(id_, *cv, &cv_dim) != NC_NOERR || cv_dim != d)
        continue;
      std::string units = text_att(*cv, "units");
      for (char& c : units) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (units.find(" since ") == std::string::npos) continue;
      std::size_t len = 0;
      check(nc_inq_dimlen(id_, d, &len), "the length of the time axis");
      return {*cv, len};
    }
    throw failure(
        "variable \"pr\" has no time dimension (a coordinate variable with units \"UNIT since "
        "DATE\")");
  }
  double value(int var, std::size_t index) const {
    double v = 0;
    check(nc_get_var1_double(id_, var, &index, &v), "the time axis");
    return v;
  }

 private:
  fs::path path_;
  int id_ = -1;
};

// The real (Gregorian) day on which raincorr-convert writes the value of
// model day `day` of calendar `cal`.
Date real_day(convert::Calendar cal, std::int64_t day) {
  const double one[] = {0.0};
  return convert::to_real_calendar(cal, convert::date_of(cal, day), one, convert::LeapDay::kDry)
      .first;
}

DaySpan netcdf_file_span(const fs::path& file) {
  const NcFile nc(file);
  const auto pr = nc.var("pr");
  if (!pr) throw nc.failure("no variable \"pr\"");
  const auto [time, steps] = nc.time_axis(*pr);
  if (steps == 0) throw nc.failure("the time axis of \"pr\" is empty");
  try {
    const auto cal = convert::parse_calendar(nc.text_att(time, "calendar"));
    const auto units = convert::parse_time_units(nc.text_att(time, "units"), cal);
    return DaySpan{real_day(cal, convert::model_day(units, nc.value(time, 0))),
                   real_day(cal, convert::model_day(units, nc.value(time, steps - 1))), ""};
  } catch (const convert::ConvertFailure& e) {
    throw nc.failure(e.what());
  }
}

Date parse_iso(const std::string& text) {
  return {*parse_int(text.substr(0, text.size() - 6)), *parse_int(text.substr(text.size() - 5, 2)),
          *parse_int(text.substr(text.size() - 2))};
}

}  // namespace

std::optional<Date> gcm_line_date(std::string_view raw, std::string& why) {
  std::string line(raw.substr(0, std::min(raw.size(), kGcmWidth)));
  line.resize(kGcmWidth, ' ');
  const auto cols = [&line](std::size_t first, std::size_t last) {
    return std::string_view(line).substr(first - 1, last - first + 1);
  };
  std::string_view day, month, year;
  if (is_blank(cols(27, 54))) {
    day = cols(1, 2);
    month = cols(3, 6);
    year = cols(7, 11);
  } else {
    const bool layout2 = is_blank(cols(52, 69));
    const std::size_t first = layout2 ? 39 : 23;
    const std::size_t last = layout2 ? 45 : 26;
    const auto blank = cols(first, last).find(' ');
    if (blank == std::string_view::npos) {
      why = "has no blank in columns " + std::to_string(first) + "-" + std::to_string(last) +
            " to start the date from";
      return std::nullopt;
    }
    const std::size_t p = first + blank;
    SHIFT_LEFT(line, kGcmWidth, p);
    day = cols(p, p + 1);
    month = cols(p + 2, p + 5);
    year = cols(p + 6, p + 10);
  }
  std::int32_t d = 0, y = 0;
  std::string m;
  if (read_first(day, d) != ReadStatus::kOk || read_first(year, y) != ReadStatus::kOk ||
      read_first(month, m) != ReadStatus::kOk || month_number(m) == 0) {
    why = "gives no date (day, month Jan..Dec, year)";
    return std::nullopt;
  }
  const Date date{y, month_number(m), d};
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
  std::optional<DaySpan> all;
  for (const auto& f : files) {
    const DaySpan s = cached("nc:" + f.string(), [&f] { return netcdf_file_span(f); });
    if (!all) all = s;
    if (before(s.first, all->first)) all->first = s.first;
    if (before(all->last, s.last)) all->last = s.last;
  }
  return *all;
}

std::vector<std::string> coverage_problems(const Pair& pair, SpanReader& spans) {
  const Window& w = pair.window;
  struct Need {
    Date first, last;
    std::string text;
  };
  Need need{Date{w.year1, 1, 1}, parse_iso(window_end_date(w.year2, w.doy1, w.doy2)), ""};
  need.text = "the pair needs " + convert::iso_date(need.first) + " (1 January of year1) to " +
              convert::iso_date(need.last) + " (the window's last day before year2 " + pair.year2 +
              ")";
  // A GHCN-Daily station is converted in whole years, the last one year2 - 1.
  Need whole_years{need.first, Date{w.year2 - 1, 12, 31}, ""};
  whole_years.text = "the pair needs " + convert::iso_date(whole_years.first) + " to " +
                     convert::iso_date(whole_years.last) +
                     " (whole years year1 to year2 - 1, as the station is converted)";

  std::vector<std::string> problems;
  const auto check = [&](const char* what, const std::string& shown, const Need& n, auto read) {
    try {
      const DaySpan s = read();
      if (before(n.first, s.first) || before(s.last, n.last))
        problems.push_back(std::string(what) + " " + shown + " holds " +
                           convert::iso_date(s.first) + " to " + convert::iso_date(s.last) + "; " +
                           n.text);
      else if (!s.after_last.empty() && s.last.year < w.year2)
        problems.push_back(std::string(what) + " " + shown + " ends in the line " + s.after_last +
                           " after its last day " + convert::iso_date(s.last) +
                           ", which raincorr would read as a day of the window; remove it");
    } catch (const BatchError& e) {
      problems.push_back(e.text());
    }
  };
  if (pair.obs_ghcn)
    check("station", quoted(pair.obs), whole_years, [&] { return spans.ghcn(pair.obs); });
  else
    check("station", quoted(pair.obs), need, [&] { return spans.weather(pair.obs); });
  const std::string model =
      pair.gcm_netcdf && pair.gcm.size() > 1
          ? quoted(pair.gcm.front()) + " and " + std::to_string(pair.gcm.size() - 1) + " more files"
          : quoted(pair.gcm.front());
  check("model", model, need, [&] {
    return pair.gcm_netcdf ? spans.netcdf(pair.gcm) : spans.gcm_text(pair.gcm.front());
  });
  return problems;
}

}  // namespace raincorr::batch
