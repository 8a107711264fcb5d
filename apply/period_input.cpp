#include "apply/period_input.h"

#include <cstdio>
#include <utility>

#include "apply/messages.h"
#include "apply/metrics.h"
#include "datafiles/calendar.h"
#include "datafiles/gcm_prepare.h"
#include "datafiles/keyword_search.h"
#include "textio/fields.h"

namespace raincorr::apply {
namespace {

// A line's date code: year in columns 1-4 and day of year in 5-7, all
// digits, as the extraction reads them.
struct DayCode {
  int year = 0;
  int doy = 0;
  friend bool operator==(const DayCode&, const DayCode&) = default;
};

std::optional<DayCode> day_code(std::string_view line) {
  if (line.size() < 7) return std::nullopt;
  int digits[7];
  for (std::size_t i = 0; i < 7; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    digits[i] = line[i] - '0';
  }
  return DayCode{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                 digits[4] * 100 + digits[5] * 10 + digits[6]};
}

std::string four_digits(int year) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", year);
  return text;
}

std::string day_text(const DayCode& d) {
  std::string text = iso_date(d.year, d.doy);
  if (text.empty()) text = std::to_string(d.year) + " day " + std::to_string(d.doy);
  return text;
}

DayCode next_day(DayCode d) {
  if (d.doy < 365 + LEAPYEAR(d.year)) return {d.year, d.doy + 1};
  return {d.year + 1, 1};
}

// The last day the extraction takes in `year` (the last of a period), by
// its line in a file that holds every day: from 28 February on a leap
// year's days stand one line later.
DayCode window_end(int year, Window w) {
  return {year, window_last_doy(year, w.first_day, w.last_day)};
}

std::string years_text(YearRange years) {
  return years.first == years.last
             ? "the year " + std::to_string(years.first)
             : "the years " + std::to_string(years.first) + " to " + std::to_string(years.last);
}

std::string label(const WeatherInput& input) {
  return in_quotes(input.path) + " (" + input.role + ")";
}

RunStop line_refusal(const WeatherInput& input, std::size_t line, const std::string& what) {
  return refusal("read error in " + in_quotes(input.path) + ", line " +
                     std::to_string(line + input.line_offset) + ": " + what,
                 2);
}

}  // namespace

WeatherInput open_station(const std::string& path) {
  auto text = IndexedLines::open(path);
  if (!text) {
    throw refusal(
        "cannot open the station file " + in_quotes(path) + ": " + unreadable_reason(path), 2);
  }
  return WeatherInput{path, "station", std::move(*text), 0};
}

WeatherInput open_model(const std::string& path, const std::string& role) {
  if (const std::string why = unreadable_reason(path); !why.empty())
    throw refusal("cannot open the " + role + " file " + in_quotes(path) + ": " + why, 2);
  try {
    return WeatherInput{path, role, prepared_gcm_lines(path), 1};
  } catch (const RunStop& stop) {
    if (stop.to_stderr) throw;
    // The preparation's own console messages name no file ("Error reading,
    // file does not exist" for an empty one).
    std::string what = stop.message;
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
    throw refusal("cannot read the " + role + " file " + in_quotes(path) + ": " + what, 2);
  }
}

namespace {

// The first and last year of the dated lines of `text`, and which years
// between have one; nothing when no line is dated.
struct HeldYears {
  std::optional<YearRange> span;
  std::vector<bool> held = std::vector<bool>(10000, false);
};

template <typename Lines>
HeldYears held_years(Lines& text) {
  text.rewind();
  HeldYears years;
  while (const auto line = text.read()) {
    const auto code = day_code(*line);
    if (!code) continue;
    years.held[static_cast<std::size_t>(code->year)] = true;
    if (!years.span) years.span = YearRange{code->year, code->year};
    years.span->last = code->year;
  }
  text.rewind();
  return years;
}

// Positions `text` at the first line of `years` and checks that every day
// from there to the window's end follows the one before.
template <typename Lines>
void check_days(const WeatherInput& input, Lines& text, YearRange years, Window window) {
  const std::string first_year = four_digits(years.first);
  try {
    JUMP_LABEL(text, first_year, kTextWidth);
  } catch (const RunStop&) {
    throw refusal(label(input) + " has no line of the year " + first_year, 2);
  }
  // The extraction counts lines from here: each must be the next day.
  const DayCode end = window_end(years.last, window);
  DayCode due{years.first, 1};
  for (;;) {
    const auto line = text.read();
    if (!line) {
      throw refusal(label(input) + " ends at line " +
                        std::to_string(text.line_number() + input.line_offset) + ", before " +
                        day_text(due) + "; the window's last day of " + years_text(years) + " is " +
                        day_text(end),
                    2);
    }
    const auto code = day_code(*line);
    if (!code) {
      throw line_refusal(input, text.line_number(),
                         shown_text(line->substr(0, 7)) + " is not a date code (year and day of " +
                             "year in columns 1-7) where the day " + day_text(due) + " is due");
    }
    if (!(*code == due)) {
      throw line_refusal(input, text.line_number(),
                         "the day " + day_text(*code) + " stands where the day " + day_text(due) +
                             " is due; every day of every year must be there, in order");
    }
    if (due == end) break;
    due = next_day(due);
  }
  text.rewind();
}

}  // namespace

std::optional<std::string> coverage_gap(WeatherInput& input, YearRange years,
                                        const std::string& purpose) {
  const HeldYears held = std::visit([](auto& text) { return held_years(text); }, input.text);
  const std::string asked = "; the " + purpose + " asks for " + years_text(years);
  if (!held.span) return label(input) + " holds no dated line" + asked;
  std::string holds = label(input) + " holds " + years_text(*held.span);
  if (held.span->first > years.first || held.span->last < years.last) return holds + asked;
  for (int y = years.first; y <= years.last; ++y)
    if (!held.held[static_cast<std::size_t>(y)])
      return holds + " but not " + std::to_string(y) + asked;
  return std::nullopt;
}

std::vector<SeriesDay> period_days(WeatherInput& input, YearRange years, Window window) {
  WindowSeries series = std::visit(
      [&](auto& text) {
        check_days(input, text, years, window);
        return select_window(text, window.first_day, window.last_day, four_digits(years.first),
                             four_digits(years.last + 1),
                             static_cast<std::size_t>(window_days(
                                 years.first, years.last + 1, window.first_day, window.last_day)));
      },
      input.text);
  for (const SeriesDay& day : series.days) {
    if (day.rain < 0.0) {
      throw line_refusal(input, day.line,
                         "rainfall " + csv_cell(day.rain) +
                             " is negative (a missing-value mark?); fill the day or leave the "
                             "year out");
    }
  }
  return std::move(series.days);
}

}  // namespace raincorr::apply
