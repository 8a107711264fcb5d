// raincorr-apply: calibrates the correction on the years where the station
// and the model's historical run overlap, and corrects any model period
// with it (a scenario run, 2041-2070), by gamma or empirical quantile
// mapping, scaling, or quantile delta mapping.
//
// main only parses the command line (CLI11) into ApplyOptions and hands
// over to run_apply(); one place turns a refusal into its message on
// standard error and the exit status: 0 done, 1 a bad command line (an
// unknown method, a window outside 1-365, years that are not FIRST-LAST)
// or a calibration that cannot be made, 2 bad or missing input or output.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <exception>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "apply/apply_run.h"
#include "apply/messages.h"
#include "specfun/errors.h"
#include "textio/freeform.h"
#include "textio/run_stop.h"

#ifndef RAINCORR_VERSION
#error "RAINCORR_VERSION must give the project version"
#endif

namespace {

namespace ap = raincorr::apply;
using raincorr::RunStop;

// A year as raincorr's four-digit year texts hold it, with room for the
// year after the last (raincorr's year2).
constexpr int kLastYear = 9998;

[[noreturn]] void bad_option(const std::string& what) { throw ap::refusal(what, 1); }

// "FIRST-LAST" or "YEAR", four digits each, both years included.
ap::YearRange year_range(const std::string& option, const std::string& text) {
  static const std::regex form("([0-9]{4})(-([0-9]{4}))?");
  std::smatch m;
  if (!std::regex_match(text, m, form)) {
    bad_option(option + " " + raincorr::shown_text(text) +
               " is not FIRST-LAST (two four-digit years, both included) or one year");
  }
  const ap::YearRange r{std::stoi(m[1]), m[3].matched ? std::stoi(m[3]) : std::stoi(m[1])};
  if (r.first < 1 || r.last > kLastYear || r.first > r.last) {
    bad_option(option + " " + raincorr::shown_text(text) +
               ": the first year must not be after the last, and both within 0001-" +
               std::to_string(kLastYear));
  }
  return r;
}

ap::Window window_of(const std::string& text) {
  static const std::regex form("([0-9]{1,3})-([0-9]{1,3})");
  std::smatch m;
  if (std::regex_match(text, m, form)) {
    const ap::Window w{std::stoi(m[1]), std::stoi(m[2])};
    if (w.first_day >= 1 && w.first_day <= 365 && w.last_day >= 1 && w.last_day <= 365) return w;
  }
  bad_option("--window " + raincorr::shown_text(text) +
             " is not D1-D2 with days of a common year, 1 to 365 (D1 > D2 runs across the "
             "year end)");
}

double threshold_of(const std::string& text) {
  const auto v = raincorr::parse_real(text);
  if (!v || !std::isfinite(*v) || *v < 0.0)
    bad_option("--threshold " + raincorr::shown_text(text) + " is not a number of 0 or more (mm)");
  return *v;
}

ap::ApplyMethod method_of(const std::string& text) {
  const auto m = ap::method_of_name(text);
  if (!m)
    bad_option("unknown method " + raincorr::shown_text(text) +
               ": gamma, empirical, scaling or qdm");
  return *m;
}

int block_years_of(const std::string& text) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kLastYear)
    bad_option("--block-years " + raincorr::shown_text(text) +
               " is not a number of years, 1 or more");
  return n;
}

// The texts as given, before they are checked.
struct Texts {
  std::string calibration, period, window, threshold, method, block_years, cross_validate;
};

// K folds (2 or more) or "loo", one per year; whether K fits the years is
// the folds' own check.
void cross_validation_of(const std::string& text, ap::ApplyOptions& o) {
  if (text == "loo") {
    o.leave_one_out = true;
    return;
  }
  int k = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), k);
  if (ec != std::errc() || end != text.data() + text.size() || k < 2)
    bad_option("--cross-validate " + raincorr::shown_text(text) +
               " is neither a number of folds, 2 or more, nor loo");
  o.folds = k;
}

void check_combination(const ap::ApplyOptions& o, const Texts& t) {
  if (!t.cross_validate.empty()) {
    for (const auto& [given, name] :
         {std::pair{!o.fit.empty(), "--fit"}, std::pair{!o.apply.empty(), "--apply"},
          std::pair{!t.period.empty(), "--period"},
          std::pair{!t.block_years.empty(), "--block-years"}})
      if (given)
        bad_option(std::string(name) +
                   " cannot be given with --cross-validate, which corrects the calibration years");
  }
  if (!o.fit.empty()) {
    for (const auto& [given, name] :
         {std::pair{!o.station.empty(), "--station"}, std::pair{!o.model.empty(), "--model"},
          std::pair{!t.calibration.empty(), "--calibration"},
          std::pair{!t.threshold.empty(), "--threshold"}, std::pair{!t.window.empty(), "--window"}})
      if (given) bad_option(std::string(name) + " cannot be given with --fit, which holds it");
    if (o.apply.empty()) bad_option("--fit needs --apply, the model file to correct");
    return;
  }
  for (const auto& [given, name] :
       {std::pair{!o.station.empty(), "--station"}, std::pair{!o.model.empty(), "--model"},
        std::pair{!t.calibration.empty(), "--calibration"}})
    if (!given) bad_option(std::string(name) + " is required (or --fit with a saved calibration)");
}

ap::ApplyOptions options_of(const ap::ApplyOptions& given, const Texts& t) {
  check_combination(given, t);
  ap::ApplyOptions o = given;
  if (!t.calibration.empty()) o.calibration = year_range("--calibration", t.calibration);
  if (!t.period.empty()) o.period = year_range("--period", t.period);
  if (!t.window.empty()) o.window = window_of(t.window);
  if (!t.threshold.empty()) o.thresh = threshold_of(t.threshold);
  if (!t.method.empty()) o.method = method_of(t.method);
  if (!t.block_years.empty()) o.block_years = block_years_of(t.block_years);
  if (!t.cross_validate.empty()) cross_validation_of(t.cross_validate, o);
  return o;
}

// A message of the shared readers, which speak as raincorr.
std::string as_apply(std::string message) {
  const std::string tool = "raincorr: ";
  for (std::size_t at = 0; (at = message.find(tool, at)) != std::string::npos;) {
    if (at == 0 || message[at - 1] == '\n') message.replace(at, tool.size() - 2, ap::kProgram);
    at += tool.size();
  }
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  ap::ApplyOptions given;
  Texts t;
  CLI::App app{
      "Calibrates the bias correction of daily model rainfall on the years where the station and "
      "the model's historical run overlap, and corrects any model period with it (for example a "
      "scenario run). Years are given as FIRST-LAST and include both ends: 1976-2005 is 30 years "
      "(raincorr's own year2 is the year after the last).",
      "raincorr-apply"};
  app.set_version_flag("--version", "raincorr-apply " RAINCORR_VERSION);
  app.add_option("--station", given.station, "observed weather file (WTD layout)")
      ->type_name("OBS.wtd");
  app.add_option("--model", given.model, "the model's historical daily file (any GCM layout)")
      ->type_name("HIST.txt");
  app.add_option("--calibration", t.calibration,
                 "calibration years, both included (1976-2005 is 30 years)")
      ->type_name("FIRST-LAST");
  app.add_option("--apply", given.apply,
                 "model file to correct (any GCM layout; default: the --model file)")
      ->type_name("SCEN.txt");
  app.add_option("--period", t.period,
                 "years to correct, both included (default: the calibration years)")
      ->type_name("FIRST-LAST");
  app.add_option("--window", t.window,
                 "days of the year, common-year numbering (default 1-365; D1 > D2 runs across "
                 "the year end)")
      ->type_name("D1-D2");
  app.add_option("--threshold", t.threshold,
                 "station days at or below it are dry, mm (default 0.1)")
      ->type_name("MM");
  app.add_option("--method", t.method, "gamma (default), empirical, scaling or qdm")
      ->type_name("METHOD");
  app.add_option("--block-years", t.block_years,
                 "years per block of the period corrected (default: the calibration's)")
      ->type_name("N");
  app.add_option("--fit", given.fit,
                 "apply a saved calibration (a fit.json) instead of --station, --model and "
                 "--calibration")
      ->type_name("FIT.json");
  app.add_option("--cross-validate", t.cross_validate,
                 "correct each of K folds of whole calibration years (or each year: loo) with a "
                 "calibration on the other years, and score them beside the in-sample correction")
      ->type_name("K|loo");
  app.add_option("-o,--output", given.output,
                 "folder for corrected.csv, in_sample.csv, metrics.csv and fit.json (default: the "
                 "current folder)")
      ->type_name("DIR");
  app.footer(
      "Exit status: 0 done; 1 a bad command line, an unknown method, a window outside 1-365, "
      "folds that cannot be made or a calibration month (of a fold) that cannot be fitted; 2 an "
      "input that cannot be read, a year an "
      "input does not hold, a damaged or newer fit.json, or an output that cannot be written. "
      "See raincorr-apply(1).");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 1;
  }

  // The gamma routines report on their own console; keep standard output
  // free of anything but them, and put them beside the other messages.
  raincorr::set_error_console(std::cerr);
  try {
    ap::ApplyOptions options = options_of(given, t);
    options.command_line.assign(argv, argv + argc);
    options.program = "raincorr-apply " RAINCORR_VERSION;
    ap::run_apply(options, std::cerr);
    return 0;
  } catch (const RunStop& stop) {
    std::cerr << as_apply(stop.message) << as_apply(stop.note) << std::flush;
    return stop.status;
  } catch (const std::exception& e) {
    std::cerr << ap::kProgram << ": " << e.what() << '\n';
    return 2;
  }
}
