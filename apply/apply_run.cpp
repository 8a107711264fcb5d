#include "apply/apply_run.h"

#include <sys/stat.h>

#include <exception>
#include <forward_list>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "apply/correct_period.h"
#include "apply/cross_validation.h"
#include "apply/day_table.h"
#include "apply/fit_file.h"
#include "apply/messages.h"
#include "apply/metrics.h"
#include "apply/metrics_file.h"
#include "apply/output_folder.h"
#include "report/run_files.h"
#include "textio/linefile.h"

namespace raincorr::apply {
namespace {

constexpr const char* kCorrectedFile = "corrected.csv";
constexpr const char* kInSampleFile = "in_sample.csv";
constexpr const char* kFitFile = "fit.json";
constexpr const char* kMetricsFile = "metrics.csv";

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

// An input opened and the days of a period taken from it, on a thread of
// its own beside the other inputs: each step's refusal is kept, to be
// thrown where a run reading the inputs in turn would meet it.
struct PeriodRead {
  std::optional<WeatherInput> input;
  std::exception_ptr open_failure;
  std::optional<std::string> gap;  // why the input does not hold the period
  std::vector<SeriesDay> days;
  std::exception_ptr days_failure;
};

PeriodRead read_period(const std::function<WeatherInput()>& open, YearRange years,
                       const char* purpose, Window window) {
  PeriodRead read;
  try {
    read.input.emplace(open());
    read.gap = coverage_gap(*read.input, years, purpose);
  } catch (...) {
    read.open_failure = std::current_exception();
    return read;
  }
  if (read.gap) return read;
  try {
    read.days = period_days(*read.input, years, window);
  } catch (...) {
    read.days_failure = std::current_exception();
  }
  return read;
}

std::future<PeriodRead> start_period_read(std::function<WeatherInput()> open, YearRange years,
                                          const char* purpose, Window window) {
  return std::async(std::launch::async, [open = std::move(open), years, purpose, window] {
    return read_period(open, years, purpose, window);
  });
}

// Throws the refusals of reads made side by side in the order of `reads`,
// as reading them in turn would: a file that cannot be opened or read,
// then every period that a file does not hold (one line each), then the
// days of a period that cannot be taken.
void refuse_in_turn(std::initializer_list<const PeriodRead*> reads) {
  for (const PeriodRead* read : reads)
    if (read->open_failure) std::rethrow_exception(read->open_failure);
  std::string lines;
  for (const PeriodRead* read : reads)
    if (read->gap) lines += refusal(*read->gap, 2).message;
  if (!lines.empty()) throw RunStop{lines, true, 2};
  for (const PeriodRead* read : reads)
    if (read->days_failure) std::rethrow_exception(read->days_failure);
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

// An output of a run: its text, or a table written to its staged file on
// a thread of its own as it is made. A refusal to begin staging it is
// kept, to be thrown where staging the outputs in turn would meet it.
struct Output {
  std::string name;
  std::string text;
  std::unique_ptr<OutputFolder::Stream> stream;  // where a table is written, never moved
  std::future<void> writing;
  std::exception_ptr refused;
};

Output text_output(std::string name, std::string text) {
  Output output;
  output.name = std::move(name);
  output.text = std::move(text);
  return output;
}

// Begins staging `name` and writes the table of `days` and `corrected` to
// it on a thread of its own.
Output table_output(OutputFolder& out, std::string name, std::span<const SeriesDay> days,
                    const CorrectedSeries& corrected, const DayTableColumns& columns) {
  Output output;
  output.name = std::move(name);
  try {
    output.stream = std::make_unique<OutputFolder::Stream>(out.begin(output.name));
  } catch (...) {
    output.refused = std::current_exception();
    return output;
  }
  output.writing =
      std::async(std::launch::async, [stream = output.stream.get(), days, &corrected, columns] {
        write_day_table(days, corrected, columns,
                        [stream](std::string_view piece) { stream->write(piece); });
      });
  return output;
}

// What a run has read and made, for the outputs.
struct RunState {
  SavedFit saved;
  RunRecord record;
  std::optional<WeatherInput> model;
  std::vector<SeriesDay> station_days;  // the calibration's; empty with --fit
  std::vector<SeriesDay> model_days;    // likewise
  // The application file's days, read beside the calibration when it is
  // another file than the model's.
  std::optional<std::future<PeriodRead>> application;
  std::future<std::string> fit_text;  // fit.json, made beside the rest
  // The station's and the model's series of metrics.csv, tallied from the
  // moment their days are read; empty with --fit.
  std::vector<TalliedSeries> calibration_tallies;
  // What the tables being written view, kept until they are staged.
  std::vector<SeriesDay> application_days;  // when not the model's own days
  std::forward_list<CorrectedSeries> corrections;
  std::optional<CrossValidation> cross_validation;
  std::vector<Output> outputs;  // in the order they are staged
};

// fit.json, made on a thread of its own once the run's record is complete.
void start_fit_text(RunState& run) {
  run.fit_text = std::async(std::launch::async, [&run] { return fit_json(run.saved, run.record); });
}

// The application file and period of a plain run.
const std::string& application_path(const ApplyOptions& options) {
  return options.apply.empty() ? options.model : options.apply;
}

// Starts reading the application's days when they come from a file other
// than the model's; `years` and `window` are the calibration's unless the
// options give them.
void start_application(const ApplyOptions& options, YearRange years, Window window, RunState& run) {
  const std::string& path = application_path(options);
  if (options.folds || options.leave_one_out) return;
  if (!options.model.empty() && same_file(path, options.model)) return;
  run.application = start_period_read([path] { return open_model(path, "application"); },
                                      options.period.value_or(years), "application", window);
}

// The tally of a series of metrics.csv dated by `days`, with their own
// rainfall or the values a correction made of them. A column of a day
// table holds the shortest text that reads back as the same double
// (to_chars), so the values it was written from are the file's, figure for
// figure.
TalliedSeries tally_of(std::string name, double thresh, std::span<const SeriesDay> days) {
  return start_tally(std::move(name), [days, thresh] { return SeriesTally(days, thresh); });
}
TalliedSeries tally_of(std::string name, double thresh, std::span<const SeriesDay> days,
                       const std::vector<double>& values) {
  return start_tally(std::move(name),
                     [days, &values, thresh] { return SeriesTally(days, values, thresh); });
}

std::string metrics_text(std::vector<TalliedSeries>& series, bool with_station) {
  try {
    return metrics_csv(series, with_station ? std::optional<std::size_t>(0) : std::nullopt);
  } catch (const SeriesFailure& e) {
    throw refusal(std::string("the metrics cannot be made: ") + e.what(), 2);
  }
}

void calibrate_from_files(const ApplyOptions& options, InputHashes& hashes, RunState& run) {
  const YearRange cal = *options.calibration;
  std::future<PeriodRead> station_read = start_period_read(
      [&options] { return open_station(options.station); }, cal, "calibration", options.window);
  start_application(options, cal, options.window, run);
  PeriodRead model = read_period([&options] { return open_model(options.model, "model"); }, cal,
                                 "calibration", options.window);
  PeriodRead station = station_read.get();
  refuse_in_turn({&station, &model});
  run.model = std::move(model.input);
  run.station_days = std::move(station.days);
  run.model_days = std::move(model.days);
  const double thresh = options.thresh;
  run.calibration_tallies.push_back(tally_of("station", thresh, run.station_days));
  run.calibration_tallies.push_back(tally_of("raw", thresh, run.model_days));
  try {
    run.saved.fit = calibrate_months(run.station_days, run.model_days, options.thresh,
                                     options.method.value_or(ApplyMethod::kGamma), options.window,
                                     cal, year_count(cal));
  } catch (const UnfitCalibration& unfit) {
    std::string lines;
    for (const std::string& month : unfit.months())
      lines += refusal("calibration " + years_label(cal) + ", " + month, 1).message;
    throw RunStop{lines, true, 1};
  }
  run.saved.calibration_inputs = {{"station", options.station, hashes.get(options.station)},
                                  {"model", options.model, hashes.get(options.model)}};
  run.record.inputs = run.saved.calibration_inputs;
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

DayTableColumns columns_of(ApplyMethod method, std::span<const int> folds = {}) {
  DayTableColumns columns;
  columns.probability = method != ApplyMethod::kScaling;
  columns.delta = method == ApplyMethod::kQdm;
  columns.folds = folds;
  return columns;
}

// A plain run: the application period corrected in blocks; beside it, when
// it is not the calibration's own series, the calibration corrected in
// sample.
void correct_application(const ApplyOptions& options, InputHashes& hashes, RunState& run,
                         OutputFolder& out, std::ostream& log) {
  const FitSet& fit = run.saved.fit;
  const YearRange period = options.period.value_or(fit.years);
  const std::string& apply_path = application_path(options);
  const bool model_again = run.model && same_file(apply_path, options.model);
  const bool own_series = model_again && period == fit.years;
  if (model_again && !own_series) {
    check_coverage({{&*run.model, period, "application"}});
    run.application_days = period_days(*run.model, period, fit.window);
  } else if (!model_again) {
    PeriodRead read = run.application->get();
    refuse_in_turn({&read});
    run.application_days = std::move(read.days);
  }
  const std::span<const SeriesDay> app_days = own_series ? run.model_days : run.application_days;
  if (!model_again)
    run.record.inputs.push_back({"application", apply_path, hashes.get(apply_path)});
  start_fit_text(run);
  std::optional<TalliedSeries> raw_application;
  if (!own_series) {
    raw_application = tally_of("raw_application", fit.thresh, app_days);
  }

  const int block_years = options.block_years.value_or(fit.calibration_years);
  const CorrectedSeries& corrected = run.corrections.emplace_front(
      correct_period(fit, app_days, make_blocks(app_days, period, block_years)));
  log_blocks(log, corrected, fit.calibration_years);
  const bool with_station = !run.station_days.empty();
  const CorrectedSeries* in_sample = nullptr;
  if (!own_series && with_station) {
    in_sample = &run.corrections.emplace_front(correct_period(
        fit, run.model_days, make_blocks(run.model_days, fit.years, fit.calibration_years)));
  }

  // The tables are written to their files beside the metrics, which score
  // the values they are written from.
  run.outputs.push_back(
      table_output(out, kCorrectedFile, app_days, corrected, columns_of(fit.method)));
  if (in_sample) {
    run.outputs.push_back(
        table_output(out, kInSampleFile, run.model_days, *in_sample, columns_of(fit.method)));
  }
  std::vector<TalliedSeries> series = std::move(run.calibration_tallies);
  const auto corrected_series = [&](const char* name, std::span<const SeriesDay> days,
                                    const CorrectedSeries& values) {
    series.push_back(tally_of(name, fit.thresh, days, values.value));
  };
  if (own_series) {
    corrected_series("corrected", app_days, corrected);
  } else {
    if (in_sample) corrected_series("corrected", run.model_days, *in_sample);
    series.push_back(std::move(*raw_application));
    corrected_series("corrected_application", app_days, corrected);
  }
  run.outputs.push_back(text_output(kMetricsFile, metrics_text(series, with_station)));
}

std::vector<YearRange> folds_of(const ApplyOptions& options, YearRange period) {
  try {
    return options.leave_one_out ? leave_one_out(period) : make_folds(period, *options.folds);
  } catch (const FoldFailure& e) {
    throw refusal(std::string("--cross-validate: ") + e.what(), 1);
  }
}

// Cross-validation by years: the folds joined out of sample, and the whole
// period in sample.
void cross_validate_calibration(const ApplyOptions& options, RunState& run, OutputFolder& out,
                                std::ostream& log) {
  const FitSet& fit = run.saved.fit;
  start_fit_text(run);
  const CrossValidation& cv = run.cross_validation.emplace(
      cross_validate(run.station_days, run.model_days, fit, folds_of(options, fit.years)));
  for (std::size_t f = 0; f < cv.folds.size(); ++f) {
    const Block& b = cv.out_of_sample.blocks[f];
    log << "fold " << f + 1 << " of " << cv.folds.size() << ": " << years_label(b.years) << ", "
        << b.end - b.begin << " days, calibrated on the other "
        << fit.calibration_years - year_count(b.years) << " years\n";
  }
  run.outputs.push_back(table_output(out, kCorrectedFile, run.model_days, cv.out_of_sample,
                                     columns_of(fit.method, cv.fold_of_day)));
  run.outputs.push_back(
      table_output(out, kInSampleFile, run.model_days, cv.in_sample, columns_of(fit.method)));
  std::vector<TalliedSeries> series = std::move(run.calibration_tallies);
  series.push_back(tally_of("in_sample", fit.thresh, run.model_days, cv.in_sample.value));
  series.push_back(tally_of("out_of_sample", fit.thresh, run.model_days, cv.out_of_sample.value));
  std::string metrics = metrics_text(series, true);
  run.outputs.push_back(text_output(kMetricsFile, std::move(metrics)));
}

}  // namespace

void run_apply(const ApplyOptions& options, std::ostream& log) {
  const std::vector<std::string> input_paths = {options.station, options.model, options.apply,
                                                options.fit};
  OutputFolder out(options.output, input_paths);
  for (const char* name : {kCorrectedFile, kInSampleFile, kFitFile, kMetricsFile}) out.check(name);
  InputHashes hashes;
  for (const std::string& path : input_paths) hashes.start(path);

  RunState run;
  run.record = {options.program, options.command_line, {}};
  if (!options.fit.empty()) {
    run.saved = read_fit_json(read_whole(options.fit), options.fit);
    choose_method(options, run.saved.fit, options.fit);
    run.record.inputs.push_back({"fit", options.fit, hashes.get(options.fit)});
    start_application(options, run.saved.fit.years, run.saved.fit.window, run);
  } else {
    calibrate_from_files(options, hashes, run);
  }
  const FitSet& fit = run.saved.fit;
  log << "calibration " << years_label(fit.years) << ", " << fit.calibration_years
      << " years; method " << method_name(fit.method) << ", window " << fit.window.first_day << "-"
      << fit.window.last_day << ", threshold " << csv_cell(fit.thresh) << " mm\n";

  if (options.folds || options.leave_one_out) {
    cross_validate_calibration(options, run, out, log);
  } else {
    correct_application(options, hashes, run, out, log);
  }
  run.outputs.push_back(text_output(kFitFile, run.fit_text.get()));

  std::string written;
  for (Output& output : run.outputs) {
    if (output.refused) std::rethrow_exception(output.refused);
    if (output.stream) {
      output.writing.get();
      out.end(*output.stream);
    } else {
      out.stage(output.name, output.text);
    }
    written += (written.empty() ? "" : ", ") + out.path(output.name).string();
  }
  out.commit();
  log << "wrote " << written << "\n";
}

}  // namespace raincorr::apply
