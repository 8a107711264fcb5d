/*
 * Builds the inputs and reads back the outputs of the apply tests. It runs the programs of the
 * build in a directory and generates seeded days of station and model rain. It prints those days
 * as a fixed-width station file and a model text, and parses CSV output into rows keyed by header
 * name. Days flow from generate_days, optionally through shifted, into station_text and
 * model_text. The calendar helpers give month lengths and day-of-year numbers for these steps.
 */
#include "tests/apply/apply_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/support.h"

namespace raincorr::testing {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_days(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month runs 1..12; February gains a day in leap years, so 2000 (a multiple of 400) has 29 days
  // and 1900 has 28.
  return kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
}

int day_of_year(const GeneratedDay& d) {
  int doy = d.day;
  // Adds the lengths of the months before d.month, so 1 March 2000 gives 31 + 29 + 1 = 61.
  for (int m = 1; m < d.month; ++m) doy += month_days(d.year, m);
  return doy;
}

}  // namespace

ProgramRun run_apply(const std::vector<std::string>& args, const fs::path& dir) {
  return run_program(APPLY_EXE, args, dir);
}
ProgramRun run_raincorr(const std::vector<std::string>& args, const fs::path& dir) {
  return run_program(RAINCORR_EXE, args, dir);
}
ProgramRun run_convert(const std::vector<std::string>& args, const fs::path& dir) {
  return run_program(CONVERT_EXE, args, dir);
}

std::vector<GeneratedDay> generate_days(unsigned seed, int first, int years, Style style) {
  // The station draw and the style's model draws share one engine, so changing any branch shifts
  // the draws of every later day.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::gamma_distribution<double> station_amount(0.8, 8.0);
  std::gamma_distribution<double> model_amount(1.3, 5.0);
  std::vector<GeneratedDay> days;
  for (int year = first; year < first + years; ++year) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= month_days(year, m); ++d) {
        GeneratedDay day{year, m, d, 0.0, 0.0};
        // One decimal, as the weather file holds it.
        if (u(rng) < 0.35) day.station = std::round(station_amount(rng) * 10) / 10;
        switch (style) {
          case Style::kDrizzle:
            // u * 3 truncates to 0, 1 or 2, so drizzle days are 0.1, 0.2 or 0.3 mm.
            day.model = u(rng) < 0.8 ? 0.1 * (1 + static_cast<int>(u(rng) * 3)) : model_amount(rng);
            break;
          case Style::kZeros:
            day.model = u(rng) < 0.9 ? 0.0 : model_amount(rng);
            break;
          case Style::kCoarse:
            // Truncation gives only 0, 1, 2 or 3 mm.
            day.model = static_cast<int>(u(rng) * 4);
            break;
          case Style::kNormal:
            day.model = u(rng) < 0.35 ? model_amount(rng) : 0.0;
            break;
        }
        days.push_back(day);
      }
    }
  }
  return days;
}

std::string station_text(const std::vector<GeneratedDay>& days) {
  std::string text = "@  DATE  SRAD  TMAX  TMIN  RAIN\n";
  char line[96];
  for (const GeneratedDay& d : days) {
    // The year followed by a three-digit day of year, so 1 March 2000 is "2000061", then rain in a
    // six-wide field with one decimal.
    std::snprintf(line, sizeof line, "%04d%03d  20.0  25.0  14.0%6.1f\n", d.year, day_of_year(d),
                  d.station);
    text += line;
  }
  return text;
}

std::string model_text(const std::vector<GeneratedDay>& days) {
  std::string text = "generated model\nmm/day\n";
  char line[96];
  for (const GeneratedDay& d : days) {
    // For example " 1 Mar 2000" followed by the value in a fifteen-wide field with four decimals.
    std::snprintf(line, sizeof line, "%2d %s%5d%15.4f\n", d.day, kMonths[d.month - 1], d.year,
                  d.model);
    text += line;
  }
  return text;
}

std::vector<GeneratedDay> shifted(std::vector<GeneratedDay> days, int years,
                                  const std::function<double(double)>& model) {
  for (GeneratedDay& d : days) {
    d.year += years;
    // An empty function leaves the model values as they are.
    if (model) d.model = model(d.model);
  }
  return days;
}

Csv read_csv(const std::string& text) {
  Csv csv;
  std::istringstream in(text);
  std::string line;
  auto split = [](const std::string& l) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
      const auto comma = l.find(',', start);
      // Without a comma, npos takes the rest of the line, so a trailing comma yields a final empty
      // cell: "a,b," gives three cells.
      cells.push_back(l.substr(start, comma == std::string::npos ? comma : comma - start));
      if (comma == std::string::npos) return cells;
      start = comma + 1;
    }
  };
  // Empty text gives a Csv with no header and no rows.
  if (!std::getline(in, line)) return csv;
  csv.header = split(line);
  while (std::getline(in, line)) {
    const auto cells = split(line);
    if (cells.size() != csv.header.size()) throw std::runtime_error("ragged row: " + line);
    CsvRow row;
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (!cells[i].empty()) row[csv.header[i]] = cells[i];
    csv.rows.push_back(std::move(row));
  }
  return csv;
}

double number(const std::string& text) {
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole cell must parse: "1.5x" and an empty cell both throw.
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::runtime_error("not a number: \"" + text + "\"");
  return v;
}

}  // namespace raincorr::testing
