#include "apply/apply_run.h"

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include "apply/correct_period.h"
#include "apply/day_table.h"
#include "apply/fit_file.h"
#include "apply/messages.h"
#include "apply/metrics.h"
#include "apply/output_folder.h"
#include "report/run_files.h"
#include "textio/linefile.h"

namespace raincorr::apply {
namespace {

constexpr const char* kCorrectedFile = "corrected.csv";
constexpr const char* kFitFile = "fit.json";

std::string years_label(YearRange r) {
  return std::to_string(r.first) + "-" + std::to_string(r.last);
}

int year_count(YearRange r) { return r.last - r.first + 1; }

// The SHA-256 of the inputs, computed beside the work: hashing reads every
// file again and costs about as much as reading it.
class InputHashes {
 public:
  void start(const std::string& path) {
    if (path.empty() || hashes_.count(path)) return;
    hashes_.emplace(path, std::async(std::launch::async, report::file_sha256, path));
  }
  std::string get(const std::string& path) {
    try {
      return hashes_.at(path).get();
    } catch (const RunStop&) {
      throw refusal("cannot read " + in_quotes(path) + " again to record its SHA-256", 2);
    }
  }

 private:
  std::map<std::string, std::future<std::string>> hashes_;
};

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A period asked of an input.
struct Need {
  WeatherInput* input;
  YearRange years;
  const char* purpose;
};

// Refuses, before anything is read further, every period an input does not
// hold: one line per file and period.
void check_coverage(const std::vector<Need>& needs) {
  std::string lines;
  for (const Need& need : needs) {
    if (const auto gap = coverage_gap(*need.input, need.years, need.purpose))
      lines += refusal(*gap, 2).message;
  }
  if (!lines.empty()) throw RunStop{lines, true, 2};
}

std::string read_whole(const std::string& path) {
  const std::string why = unreadable_reason(path);
  if (!why.empty()) throw refusal("cannot open the fit " + in_quotes(path) + ": " + why, 2);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw refusal("cannot read the fit " + in_quotes(path), 2);
  return std::move(text).str();
}

// The method of a run with a saved fit: gamma, empirical and qdm share one
// calibration; scaling's is another.
void choose_method(const ApplyOptions& options, FitSet& fit, const std::string& path) {
  if (!options.method) return;
  const bool want_scaling = *options.method == ApplyMethod::kScaling;
  if (want_scaling != (fit.method == ApplyMethod::kScaling)) {
    throw refusal("the fit " + in_quotes(path) + " is a calibration for " +
                      std::string(method_name(fit.method)) + "; method " +
                      std::string(method_name(*options.method)) +
                      " needs its own (calibrate with --method " +
                      std::string(method_name(*options.method)) + ")",
                  1);
  }
  fit.method = *options.method;
}

std::string unfit_message(const UnfitCalibration& unfit, YearRange years) {
  std::string lines;
  for (const std::string& month : unfit.months())
    lines += refusal("calibration " + years_label(years) + ", " + month, 1).message;
  return lines;
}

void log_blocks(std::ostream& log, const CorrectedSeries& corrected, int calibration_years) {
  const std::size_t n = corrected.blocks.size();
  for (std::size_t b = 0; b < n; ++b) {
    const Block& block = corrected.blocks[b];
    log << "block " << b + 1 << " of " << n << ": " << years_label(block.years) << ", "
        << year_count(block.years) << " years, " << block.end - block.begin
        << " days, tie limits scaled by " << year_count(block.years) << "/" << calibration_years
        << "\n";
  }
}

}  // namespace

void run_apply(const ApplyOptions& options, std::ostream& log) {
  std::vector<std::string> input_paths = {options.station, options.model, options.apply,
                                          options.fit};
  OutputFolder out(options.output, input_paths);
  out.check(kCorrectedFile);
  out.check(kFitFile);

  InputHashes hashes;
  for (const std::string& path : input_paths) hashes.start(path);
  RunRecord record{options.program, options.command_line, {}};
  SavedFit saved;
  std::optional<WeatherInput> model;
  std::vector<SeriesDay> model_days;
  if (!options.fit.empty()) {
    saved = read_fit_json(read_whole(options.fit), options.fit);
    choose_method(options, saved.fit, options.fit);
    record.inputs.push_back({"fit", options.fit, hashes.get(options.fit)});
  } else {
    WeatherInput station = open_station(options.station);
    model.emplace(open_model(options.model, "model"));
    const YearRange cal = *options.calibration;
    check_coverage({{&station, cal, "calibration"}, {&*model, cal, "calibration"}});
    const std::vector<SeriesDay> station_days = period_days(station, cal, options.window);
    model_days = period_days(*model, cal, options.window);
    try {
      saved.fit = calibrate_months(station_days, model_days, options.thresh,
                                   options.method.value_or(ApplyMethod::kGamma), options.window,
                                   cal, year_count(cal));
    } catch (const UnfitCalibration& unfit) {
      throw RunStop{unfit_message(unfit, cal), true, 1};
    }
    saved.calibration_inputs = {{"station", options.station, hashes.get(options.station)},
                                {"model", options.model, hashes.get(options.model)}};
    record.inputs = saved.calibration_inputs;
  }
  const FitSet& fit = saved.fit;
  log << "calibration " << years_label(fit.years) << ", " << fit.calibration_years
      << " years; method " << method_name(fit.method) << ", window " << fit.window.first_day << "-"
      << fit.window.last_day << ", threshold " << csv_cell(fit.thresh) << " mm\n";

  // The application days: the historical file's own when nothing else is
  // asked for.
  const YearRange period = options.period.value_or(fit.years);
  const std::string& apply_path = options.apply.empty() ? options.model : options.apply;
  const bool model_again = model && same_file(apply_path, options.model);
  std::vector<SeriesDay> app_days;
  if (model_again && period == fit.years) {
    app_days = std::move(model_days);
  } else {
    std::optional<WeatherInput> other;
    if (!model_again) other.emplace(open_model(apply_path, "application"));
    WeatherInput& input = model_again ? *model : *other;
    check_coverage({{&input, period, "application"}});
    app_days = period_days(input, period, fit.window);
  }
  if (!model_again) record.inputs.push_back({"application", apply_path, hashes.get(apply_path)});

  const int block_years = options.block_years.value_or(fit.calibration_years);
  const CorrectedSeries corrected =
      correct_period(fit, app_days, make_blocks(app_days, period, block_years));
  log_blocks(log, corrected, fit.calibration_years);

  DayTableColumns columns;
  columns.probability = fit.method != ApplyMethod::kScaling;
  columns.delta = fit.method == ApplyMethod::kQdm;
  out.stage(kCorrectedFile, day_table(app_days, corrected, columns));
  out.stage(kFitFile, fit_json(saved, record));
  out.commit();
  log << "wrote " << out.path(kCorrectedFile).string() << " (" << app_days.size() << " days) and "
      << out.path(kFitFile).string() << "\n";
}

}  // namespace raincorr::apply
