// The first and last day of a pair's input files, read from the ends of
// each file only, and the check that they hold the pair's years.
//
// raincorr finds the first line of year1 and from there selects days by
// counting lines, so a file must begin by 1 January of year1 and reach the
// window's last day before year2. What the days in between hold is left to
// the steps that read them whole.
#ifndef RAINCORR_WORKFLOW_INPUT_SPAN_H_
#define RAINCORR_WORKFLOW_INPUT_SPAN_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "convert/calendar.h"
#include "workflow/manifest.h"

namespace raincorr::batch {

struct DaySpan {
  convert::Date first, last;
  // A weather file whose last line is not a day: that line, as shown in
  // messages (raincorr stops there only when its window reaches the end).
  std::string after_last;
};

// The date of a data line of a GCM text file, in whichever of raincorr's
// three layouts the line is (told from its blank columns as raincorr tells
// them); nullopt with `why` set when the line gives no date of the
// calendar.
std::optional<convert::Date> gcm_line_date(std::string_view line, std::string& why);

// Reads the spans of input files, each file once however many pairs name
// it. Each reader opens the file read-only and reads at most its first and
// its last megabyte (NetCDF files: what raincorr-convert's inspection reads,
// their headers, coordinates and time axes, never the rainfall); it throws
// BatchError naming the file (and the line, or "its last line") and what
// was expected there.
class SpanReader {
 public:
  // A weather file: the date codes YYYYDDD (columns 1-7) of its first data
  // line (after the header, blank and comment lines) and of its last line
  // (or of the last line that has one, the lines after it kept in
  // after_last).
  DaySpan weather(const std::filesystem::path& file);
  // A GCM text file: the dates of line 3 (after the two header lines) and
  // of the last line.
  DaySpan gcm_text(const std::filesystem::path& file);
  // A GHCN-Daily file: from the month of its first PRCP record to the month
  // of its last (records in date order, as GHCN-Daily publishes them).
  DaySpan ghcn(const std::filesystem::path& file);
  // NetCDF files: the real days that raincorr-convert writes from variable
  // "pr", from the earliest file's first day to the latest file's last;
  // files it would refuse (no "pr", units that are not a rate, a calendar
  // it does not know, files that overlap, leave a gap or differ in grid,
  // calendar or units) are refused in its words.
  DaySpan netcdf(const std::vector<std::filesystem::path>& files);

 private:
  template <typename Read>
  DaySpan cached(const std::string& key, Read read);
  // A span, or the refusal its file gave (given again to every pair).
  std::map<std::string, std::variant<DaySpan, std::string>> cache_;
};

// What keeps the inputs of `pair` from holding its years, one reason per
// input (an input that cannot be read gives its refusal); empty when both
// cover 1 January of year1 to the window's last day before year2 (a
// GHCN-Daily station, which is converted in whole years, to 31 December of
// year2 - 1).
std::vector<std::string> coverage_problems(const Pair& pair, SpanReader& spans);

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_INPUT_SPAN_H_
