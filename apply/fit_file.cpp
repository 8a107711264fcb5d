/*
 * Writes a calibration as fit.json text and reads one back, checking every value. fit_json builds
 * an ordered_json tree with month_json but leaves each month's from_cut array empty, dumps it with
 * an indent step of 1, and with_month_values then splices in the value arrays as text made by
 * float_array_text, so the large tables never become JSON values. read_fit_json parses the text,
 * checks format and version, and reads each field through Reader, whose accessors throw a refusal
 * with status 2 naming the file and the dotted path of the first bad value. read_month checks each
 * month's counts and tie quotas against each other and against calibration_years, so the
 * calibration years must be read before the months.
 */
#include "apply/fit_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "apply/messages.h"
#include "monthly/month_rules.h"

namespace raincorr::apply {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Compared exactly in read_fit_json; any other text, or none, refuses the file before its version
// is looked at.
constexpr std::string_view kFormat = "raincorr-apply fit";
// Years as raincorr's four-digit year texts hold them, with a year after
// the last for its year2.
constexpr std::int64_t kFirstYear = 1;
constexpr std::int64_t kLastYear = 9998;
// More days in a month than 10,000 years hold cannot be a calibration.
constexpr std::int64_t kMostDays = 31 * 10000;

// Calendar month 1..12 to array index 0..11; the month is not checked here.
std::size_t idx(int m) { return static_cast<std::size_t>(m - 1); }

ordered_json input_json(const InputRecord& r) {
  return ordered_json{{"role", r.role}, {"file", r.file}, {"sha256", r.sha256}};
}

// wet_days is written as days minus the dry count, and as days minus cut_row for the model, so
// that read_month can check that the pairs add up.
ordered_json month_json(const FitSet& fit, int m) {
  const MonthFit& f = fit.months[idx(m)];
  const MonthCounts& c = fit.counts[idx(m)];
  ordered_json month;
  month["month"] = m;
  month["days"] = c.days;
  month["station"] = {{"dry_days", c.station_dry},
                      {"wet_days", c.days - c.station_dry},
                      {"mean", f.station_mean},
                      {"shape", f.station.shape},
                      {"scale", f.station.scale}};
  month["model"] = {{"cut_row", c.model_cut_row},
                    {"cut_mm", f.cut},
                    {"wet_days", c.days - c.model_cut_row},
                    {"mean", f.model_mean},
                    {"shape", f.model.shape},
                    {"scale", f.model.scale}};
  month["ties"] = {{"case", f.ties.tie_case},
                   {"countfill", f.ties.countfill},
                   {"per_occurrence", f.ties.per_occurrence},
                   {"many", f.ties.many}};
  // Written by float_array_text once the rest is dumped.
  month["from_cut"] = ordered_json::array();
  return month;
}

// The text the serializer gives a non-empty array of doubles `values`, a
// member at indentation `indent` (indent step 1): each element on a line of
// its own, one deeper, as the library's own number text (to_chars, the
// very function its serializer calls; null for a value that is not
// finite). A calibrated month holds some 10,000 values per century, most
// of them repeats in ascending order: a run of one value is formatted once,
// and no tree of JSON values is built for them.
std::string float_array_text(const std::vector<double>& values, std::size_t indent) {
  // With an indent step of 1, each element sits one column deeper than the member that holds it.
  const std::string pad(indent + 1, ' ');
  std::string text = "[\n";
  // Reserves about 8 characters per number as an estimate; a longer text only makes the string
  // grow.
  text.reserve(values.size() * (pad.size() + 8) + indent + 2);
  std::array<char, 64> number{};
  std::size_t size = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    // Comparing bits rather than values keeps 0.0 and -0.0 apart, and lets a repeated NaN reuse
    // its text, which a == comparison would not.
    if (i == 0 || std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(values[i - 1])) {
      if (std::isfinite(v)) {
        size = static_cast<std::size_t>(
            nlohmann::detail::to_chars(number.data(), number.data() + number.size(), v) -
            number.data());
      } else {
        // A value that is not finite is written as null, the text the serializer gives it.
        size = 4;
        std::copy_n("null", size, number.data());
      }
    }
    text += pad;
    text.append(number.data(), size);
    // Only the last element goes without a comma.
    text += i + 1 < values.size() ? ",\n" : "\n";
  }
  // The closing bracket returns to the member's own indentation.
  text.append(indent, ' ');
  text += ']';
  return text;
}

// `dumped` with each month's empty from_cut array replaced by its values.
// The key with its quotes stands nowhere else: a quote inside a dumped
// string is escaped.
std::string with_month_values(const std::string& dumped, const FitSet& fit) {
  // The exact text that dump with an indent gives an empty array member: the quoted key, a colon
  // and one space.
  static constexpr std::string_view kEmpty = "\"from_cut\": []";
  std::string text;
  text.reserve(dumped.size() + 16 * 1024);
  std::size_t from = 0;
  // The months stand in the dump in order, so each search starts where the previous splice ended,
  // and all text between two keys is copied unchanged.
  for (int m = 1; m <= 12; ++m) {
    const std::size_t at = dumped.find(kEmpty, from);
    // The start of the line holding the key; at - line is the key's indentation, which becomes the
    // array's. With the key 3 columns in, the elements get 4 spaces and the closing bracket 3.
    const std::size_t line = dumped.rfind('\n', at) + 1;
    // Where the "[]" of the match begins, so that everything up to it is copied and only the two
    // brackets are replaced.
    const std::size_t brackets = at + kEmpty.size() - 2;
    text.append(dumped, from, brackets - from);
    const std::vector<double>& values = fit.months[idx(m)].from_cut;
    // An empty from_cut stays "[]", since float_array_text takes only a non-empty array.
    text += values.empty() ? "[]" : float_array_text(values, at - line);
    from = brackets + 2;
  }
  text.append(dumped, from);
  return text;
}

// Reads the values of a parsed fit.json, each by its path, and refuses the
// first that is missing or wrong.
class Reader {
 public:
  explicit Reader(const std::string& name) : name_(name) {}

  [[noreturn]] void fail(const std::string& what) const {
    // Every fault of a fit file stops the run with status 2, the status of bad input.
    throw refusal(in_quotes(name_) + " cannot be used: " + what, 2);
  }

  const json& member(const json& object, const std::string& path, std::string_view key) const {
    const auto it = object.find(key);
    if (it == object.end()) fail(join(path, key) + " is missing");
    return *it;
  }
  const json& object(const json& parent, const std::string& path, std::string_view key) const {
    const json& v = member(parent, path, key);
    if (!v.is_object()) fail(join(path, key) + " is not an object");
    return v;
  }
  const json& array(const json& parent, const std::string& path, std::string_view key) const {
    const json& v = member(parent, path, key);
    if (!v.is_array()) fail(join(path, key) + " is not an array");
    return v;
  }
  std::string text(const json& parent, const std::string& path, std::string_view key) const {
    const json& v = member(parent, path, key);
    if (!v.is_string()) fail(join(path, key) + " is not a text");
    return v.get<std::string>();
  }
  bool boolean(const json& parent, const std::string& path, std::string_view key) const {
    const json& v = member(parent, path, key);
    if (!v.is_boolean()) fail(join(path, key) + " is not true or false");
    return v.get<bool>();
  }
  // get<double> of a large integer can give infinity, so the finiteness check comes after the
  // conversion.
  double number(const json& v, const std::string& where) const {
    if (!v.is_number()) fail(where + " is not a number");
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(where + " is not a finite number");
    return d;
  }
  double number(const json& parent, const std::string& path, std::string_view key) const {
    return number(member(parent, path, key), join(path, key));
  }
  std::int64_t integer(const json& parent, const std::string& path, std::string_view key,
                       std::int64_t lo, std::int64_t hi) const {
    const json& v = member(parent, path, key);
    const std::string where = join(path, key);
    if (!v.is_number_integer()) fail(where + " is not a whole number");
    std::int64_t value = 0;
    // An unsigned value above the int64 range cannot be read as int64; any value above hi becomes
    // hi + 1, so it falls into the range refusal, and the message shows the value as written
    // through dump().
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      value = u > static_cast<std::uint64_t>(hi) ? hi + 1 : static_cast<std::int64_t>(u);
    } else {
      value = v.get<std::int64_t>();
    }
    if (value < lo || value > hi) {
      fail(where + " is " + v.dump() + ", outside " + std::to_string(lo) + ".." +
           std::to_string(hi));
    }
    return value;
  }

  // Builds the dotted path of a message: join("calibration", "years") gives "calibration.years",
  // and an empty path gives the key alone.
  static std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
  }

 private:
  // Only a reference: the Reader must not outlive the name it was made with, which in
  // read_fit_json is the caller's `name`.
  const std::string& name_;
};

// The list is already known to be an array; each element must be an object holding the three
// texts, and an empty list gives an empty vector.
std::vector<InputRecord> read_inputs(const Reader& r, const json& list, const std::string& path) {
  std::vector<InputRecord> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string at = path + "[" + std::to_string(i) + "]";
    if (!list[i].is_object()) r.fail(at + " is not an object");
    out.push_back(
        {r.text(list[i], at, "role"), r.text(list[i], at, "file"), r.text(list[i], at, "sha256")});
  }
  return out;
}

// Callers pass only values that integer() has bounded within the int32 range.
std::int32_t to32(std::int64_t v) { return static_cast<std::int32_t>(v); }

// One month of "months"; the counts are checked against each other.
void read_month(const Reader& r, const json& j, int m, FitSet& fit) {
  const std::string at = "month " + std::to_string(m);
  if (!j.is_object()) r.fail(at + " is not an object");
  // A month's number must match its position, so the file's months are 1 to 12 in order.
  if (r.integer(j, at, "month", 1, 12) != m) r.fail(at + ": the months are not 1 to 12 in order");
  MonthFit& f = fit.months[idx(m)];
  MonthCounts& c = fit.counts[idx(m)];
  c.days = to32(r.integer(j, at, "days", 0, kMostDays));

  const std::string sp = at + ", station";
  const json& station = r.object(j, at, "station");
  // Bounding dry_days by days keeps the derived wet count from going negative.
  c.station_dry = to32(r.integer(station, sp, "dry_days", 0, c.days));
  if (r.integer(station, sp, "wet_days", 0, c.days) != c.days - c.station_dry)
    r.fail(sp + ": dry_days and wet_days do not add up to days");
  f.station_mean = r.number(station, sp, "mean");
  f.station.shape = r.number(station, sp, "shape");
  f.station.scale = r.number(station, sp, "scale");

  const std::string mp = at + ", model";
  const json& model = r.object(j, at, "model");
  c.model_cut_row = to32(r.integer(model, mp, "cut_row", 0, c.days));
  if (r.integer(model, mp, "wet_days", 0, c.days) != c.days - c.model_cut_row)
    r.fail(mp + ": cut_row and wet_days do not add up to days");
  f.cut = r.number(model, mp, "cut_mm");
  f.model_mean = r.number(model, mp, "mean");
  f.model.shape = r.number(model, mp, "shape");
  f.model.scale = r.number(model, mp, "scale");

  const std::string tp = at + ", ties";
  const json& ties = r.object(j, at, "ties");
  f.ties.tie_case = to32(r.integer(ties, tp, "case", 0, 2));
  f.ties.countfill = to32(r.integer(ties, tp, "countfill", 0, c.days));
  f.ties.per_occurrence = to32(r.integer(ties, tp, "per_occurrence", 0, c.days));
  f.ties.many = r.boolean(ties, tp, "many");
  // The limit is not in the file; it is set to countfill.
  f.ties.limit = f.ties.countfill;
  const int years = fit.calibration_years;
  // many and per_occurrence are recomputed from countfill and the calibration years and must match
  // the stored ones: over 30 years, a countfill of 30 gives many false and a quota of 0, while 31
  // gives many true and the quota of ties_per_year.
  const bool many = f.ties.countfill > years;
  const std::int32_t quota = many ? ties_per_year(f.ties.countfill, years) : 0;
  if (f.ties.many != many || f.ties.per_occurrence != quota) {
    r.fail(tp + ": countfill " + std::to_string(f.ties.countfill) + " over " +
           std::to_string(years) + " years gives many " + (many ? "true" : "false") +
           " and per_occurrence " + std::to_string(quota));
  }

  const json& from_cut = r.array(j, at, "from_cut");
  const bool scaling = fit.method == ApplyMethod::kScaling;
  const bool has_cut = !scaling && c.model_cut_row >= 1;
  // Every method but scaling, when the month has a cut, stores the model days from the cut row to
  // the last: 900 days with cut_row 600 give 301 values; scaling or cut_row 0 gives none.
  const std::size_t rows = has_cut ? static_cast<std::size_t>(c.days - c.model_cut_row + 1) : 0;
  if (from_cut.size() != rows) {
    r.fail(at + ": from_cut holds " + std::to_string(from_cut.size()) + " values where " +
           std::to_string(rows) + " are due");
  }
  f.from_cut.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i)
    f.from_cut.push_back(r.number(from_cut[i], at + ", from_cut[" + std::to_string(i) + "]"));
  // posit takes the cut row, or 0 when the month has no stored values.
  f.posit = has_cut ? c.model_cut_row : 0;
  // The cut must be exactly the first stored value, bit for bit as written; with no stored values
  // it must be 0.0.
  if (has_cut ? f.cut != f.from_cut.front() : f.cut != 0.0)
    r.fail(mp + ": cut_mm is not the first value of from_cut");
}

}  // namespace

std::string fit_json(const SavedFit& saved, const RunRecord& run) {
  const FitSet& fit = saved.fit;
  // ordered_json keeps the keys in the order they are set here, which is the order of the text.
  ordered_json j;
  j["format"] = kFormat;
  j["format_version"] = kFitFormatVersion;
  j["program"] = run.program;
  j["command_line"] = run.command_line;
  j["inputs"] = ordered_json::array();
  for (const InputRecord& r : run.inputs) j["inputs"].push_back(input_json(r));
  j["method"] = method_name(fit.method);
  j["threshold_mm"] = fit.thresh;
  j["window"] = {{"first_day", fit.window.first_day}, {"last_day", fit.window.last_day}};
  ordered_json cal;
  cal["first_year"] = fit.years.first;
  cal["last_year"] = fit.years.last;
  cal["years"] = fit.calibration_years;
  cal["inputs"] = ordered_json::array();
  for (const InputRecord& r : saved.calibration_inputs) cal["inputs"].push_back(input_json(r));
  j["calibration"] = std::move(cal);
  j["months"] = ordered_json::array();
  for (int m = 1; m <= 12; ++m) j["months"].push_back(month_json(fit, m));
  // A command line or file name need not be UTF-8; such bytes become U+FFFD
  // instead of stopping the run.
  return with_month_values(j.dump(1, ' ', false, ordered_json::error_handler_t::replace), fit) +
         "\n";
}

SavedFit read_fit_json(std::string_view text, const std::string& name) {
  const Reader r(name);
  json j;
  try {
    // Read into plain json: lookups go by key, so the order of the keys does not matter.
    j = json::parse(text);
  } catch (const json::exception& e) {
    // what() begins with the library's "[json.exception.parse_error.101] ";
    // a number too large for a double is its out_of_range.406.
    std::string what = e.what();
    // Only a message that starts with "[json." and holds "] " loses its prefix; any other is shown
    // whole.
    if (const auto end = what.find("] "); what.rfind("[json.", 0) == 0 && end != std::string::npos)
      what.erase(0, end + 2);
    r.fail("it is not JSON: " + what);
  }
  if (!j.is_object()) r.fail("it is not a JSON object");
  const auto format = j.find("format");
  if (format == j.end() || !format->is_string() || format->get<std::string>() != kFormat)
    r.fail("it is not a fit file of raincorr-apply (no \"format\": \"" + std::string(kFormat) +
           "\")");
  // Any version from 1 to this program's is read; a newer one is refused below with its own
  // message.
  const std::int64_t version = r.integer(j, "", "format_version", 1, INT32_MAX);
  if (version > kFitFormatVersion) {
    r.fail("it was written by a newer raincorr-apply (format version " + std::to_string(version) +
           "; this one reads up to " + std::to_string(kFitFormatVersion) + ")");
  }

  SavedFit saved;
  FitSet& fit = saved.fit;
  const std::string method = r.text(j, "", "method");
  const auto m = method_of_name(method);
  if (!m) r.fail("method " + shown_text(method) + " is not gamma, empirical, scaling or qdm");
  fit.method = *m;
  fit.thresh = r.number(j, "", "threshold_mm");
  if (fit.thresh < 0.0) r.fail("threshold_mm is negative");
  const json& window = r.object(j, "", "window");
  fit.window.first_day = to32(r.integer(window, "window", "first_day", 1, 365));
  fit.window.last_day = to32(r.integer(window, "window", "last_day", 1, 365));
  const json& cal = r.object(j, "", "calibration");
  fit.years.first = to32(r.integer(cal, "calibration", "first_year", kFirstYear, kLastYear));
  fit.years.last = to32(r.integer(cal, "calibration", "last_year", fit.years.first, kLastYear));
  // Must be set before read_month, whose tie checks divide countfill over these years.
  fit.calibration_years = to32(r.integer(cal, "calibration", "years", 1, kLastYear));
  if (fit.calibration_years != fit.years.last - fit.years.first + 1)
    r.fail("calibration: years is not the number of years from first_year to last_year");
  saved.calibration_inputs =
      read_inputs(r, r.array(cal, "calibration", "inputs"), "calibration.inputs");
  // Checked for their form only: they record where the file came from.
  r.array(j, "", "command_line");
  read_inputs(r, r.array(j, "", "inputs"), "inputs");

  const json& months = r.array(j, "", "months");
  if (months.size() != 12)
    r.fail("months holds " + std::to_string(months.size()) + " entries, not 12");
  // The months are taken by position; read_month checks that their numbers match.
  for (int month = 1; month <= 12; ++month) read_month(r, months[idx(month)], month, fit);
  // A month is judged usable only once all twelve are read, and the first unusable one refuses the
  // file.
  for (int month = 1; month <= 12; ++month)
    if (const auto why = unusable_month(fit, month, true, true)) r.fail(*why);
  return saved;
}

}  // namespace raincorr::apply
