// The output folder of a raincorr-apply run, read for its page: fit.json,
// corrected.csv, metrics.csv and, where the run writes it, in_sample.csv,
// each checked for its own form. Whether the files belong to one run is
// apply_check.h's question.
//
// Reads the files of the folder, each once, and nothing else; writes
// nothing and prints nothing. Every refusal is a RunStop on standard error
// with status 2 whose message names the file (and the line, for a line
// that is not what raincorr-apply writes) and says what to do.
#ifndef RAINCORR_REPORT_APPLY_FOLDER_H_
#define RAINCORR_REPORT_APPLY_FOLDER_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apply/fit_file.h"
#include "apply/folds.h"
#include "apply/metrics.h"
#include "report/run_files.h"

namespace raincorr::report {

inline constexpr const char* kCorrectedCsv = "corrected.csv";
inline constexpr const char* kInSampleCsv = "in_sample.csv";
inline constexpr const char* kMetricsCsv = "metrics.csv";
inline constexpr const char* kFitJson = "fit.json";

// What a run did, told by the series of its metrics.csv:
//   kCrossValidation  station, raw, in_sample, out_of_sample (and a fold
//                     column in corrected.csv);
//   kScenario         station, raw, corrected, raw_application,
//                     corrected_application: calibrated on some years,
//                     applied to another period or file;
//   kInSample         station, raw, corrected: the calibration's own years.
enum class RunKind { kCrossValidation, kScenario, kInSample };

// corrected.csv or in_sample.csv (apply/day_table.h) read back: row i is
// line i + 2 of the file.
struct DayTable {
  std::string path;  // as messages name it: DIR/corrected.csv
  bool probability = false;
  bool delta = false;
  bool folds = false;  // a fold column in place of block
  std::vector<apply::Date> dates;
  std::vector<double> model;            // model_mm
  std::vector<double> corrected;        // corrected_mm
  std::vector<apply::YearRange> block;  // per row, without folds
  std::vector<int> fold;                // per row, 1..K, with folds
};

// metrics.csv (apply/metrics_file.h) read back: every figure as the double
// its text reads as, an empty cell as an empty Figure.
struct MetricsTable {
  std::string path;
  std::vector<std::string> series;  // in the order of their first row
  struct Figures {
    apply::IndexTable value{}, diff{}, rel{};
    // The line of each group's and index's row, for messages.
    std::array<std::array<std::size_t, apply::kIndexCount>, apply::kGroupCount> line{};
  };
  std::vector<Figures> figures;                   // per series
  std::array<bool, apply::kGroupCount> groups{};  // groups that have rows

  // The index of series `name` in `series`; -1 when there is none.
  int find(std::string_view name) const;
  // The figures of series `name`, which the table must hold.
  const Figures& of(std::string_view name) const {
    return figures[static_cast<std::size_t>(find(name))];
  }
};

// fit.json: the calibration, read by raincorr-apply's own reader, and the
// record of the run that wrote it.
struct FitRecord {
  std::string path;
  apply::SavedFit saved;
  std::string program;  // "raincorr-apply 1.0.0"; empty when it is not there
  std::vector<std::string> command_line;
  std::vector<apply::InputRecord> inputs;
};

struct ApplyFolder {
  std::string dir;  // as given
  RunKind kind = RunKind::kInSample;
  FitRecord fit;
  DayTable corrected;
  std::optional<DayTable> in_sample;  // for kCrossValidation and kScenario
  MetricsTable metrics;
  std::vector<InputFile> files;  // each file read, its size and SHA-256
};

// Refuses (status 2) a `dir` that is not a folder, naming why.
void check_apply_dir(const std::string& dir);

// A message of raincorr-apply's libraries worded as the report's: without
// the program's name before it and the line feeds after it.
std::string without_program(std::string message);

// Reads the folder `dir`: fit.json, corrected.csv and metrics.csv, then
// in_sample.csv when the series of metrics.csv say the run wrote it.
// Refuses (status 2):
// - a `dir` that is not a folder, a file that is missing or cannot be read
//   (with the system's reason);
// - a damaged or newer fit.json (raincorr-apply's reader gives the reason);
// - a day table whose header is not one raincorr-apply writes, a row with
//   another number of cells, a date that is not a calendar date or does not
//   come after the row before, a number that is not a finite number, an
//   empty cell other than a probability or a delta, a block that is not
//   FIRST-LAST around the row's year, a fold that is not 1 or more, no row,
//   a last line without its line end;
// - a metrics.csv whose header is not raincorr-apply's, a row with another
//   number of cells, a month other than 1..12 or "year", an unknown index,
//   an empty series name, a row that repeats one before, a month with rows
//   that lacks the row of an index for a series, a number that is not a
//   finite number;
// - a metrics.csv whose series are none of the three kinds above; a run
//   made with --fit (no station series) is named as such.
ApplyFolder read_apply_folder(const std::string& dir);

// The command line `fit` records as a shell reads it back: "raincorr-apply"
// and the words after the program, each quoted where a shell needs it (a
// control byte shown as \xNN). Empty when no words are recorded.
std::string apply_command(const FitRecord& fit);

// What to tell a user whose folder is refused: run raincorr-apply again
// with -o `dir` to write the folder whole, and the command line `fit`
// records, when there is one, to start from.
std::string rerun_advice(const std::string& dir, const FitRecord* fit);

// A day of the real calendar as the window functions number it.
Day day_of(const apply::Date& date);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_APPLY_FOLDER_H_
