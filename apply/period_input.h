// The days of a period read from raincorr-apply's inputs: the station's
// weather file (WTD) and the model's GCM files, in any of the GCM layouts.
//
// A station file is read from disk as raincorr reads it; a GCM file is
// turned into the prepared weather text in memory (prepared_gcm_text: the
// same layout detection, unit conversion, rounding to 0.1 mm and refusals
// as raincorr). The days of a window and period are those raincorr's
// extraction selects (select_window) with year1 = the first year and
// year2 = the last year + 1. Nothing is written and nothing printed.
//
// Because that selection counts lines, a period is taken only from a file
// that holds it whole and in order: from 1 January of the first year to the
// window's last day in the last year, every line a day, each the calendar
// day after the line before. Anything else is refused (RunStop, standard
// error, status 2) with the file, its line and what was found there.
#ifndef RAINCORR_APPLY_PERIOD_INPUT_H_
#define RAINCORR_APPLY_PERIOD_INPUT_H_

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apply/folds.h"
#include "datafiles/gcm_prepare.h"
#include "datafiles/weather_extract.h"
#include "textio/linefile.h"

namespace raincorr::apply {

// raincorr's DOY1..DOY2: days of a common year, 1..365; first > last is a
// window across the year end.
struct Window {
  int first_day = 1;
  int last_day = 365;
  friend bool operator==(const Window&, const Window&) = default;
};

// One input file read as weather text: a station file's own lines, read
// whole, or a GCM file's prepared lines.
struct WeatherInput {
  std::string path;  // as given on the command line
  std::string role;  // "station", "model" or "application", for messages
  std::variant<IndexedLines, PreparedLines> text;
  // Added to a line number of `text` to give the line of the file itself:
  // a GCM file has two header lines where its prepared text has one.
  std::size_t line_offset = 0;
};

// The station's WTD file, read from disk. Throws RunStop (status 2) when it
// cannot be opened.
WeatherInput open_station(const std::string& path);

// A GCM file as its prepared weather text. Throws RunStop (status 2) when it
// cannot be opened or a line is refused, naming the file and line.
WeatherInput open_model(const std::string& path, const std::string& role);

// The line that says why `input` does not hold the years `years` ("...
// holds the years 1976 to 2000; the calibration asks for 1970 to 2000"),
// or nothing when a dated line of each of them is there; period_days then
// checks the days themselves. `purpose` names the period ("calibration",
// "application"). Reads the whole file; leaves it rewound.
std::optional<std::string> coverage_gap(WeatherInput& input, YearRange years,
                                        const std::string& purpose);

// The days of `window` in `years`, in file order, after checking that the
// file holds them as described above. Throws RunStop (status 2, naming the
// file and the line) on a line of the period that is not the day after the
// line before it, on a file that ends before the window's last day, on a
// station rainfall that is negative (a missing-value mark such as -99.0)
// and on the refusals of select_window.
std::vector<SeriesDay> period_days(WeatherInput& input, YearRange years, Window window);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_PERIOD_INPUT_H_
