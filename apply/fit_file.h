// fit.json: a calibration written out so that it can be applied again
// without the station and the historical model files (raincorr-apply
// --fit), and read by a reviewer.
//
// The text is JSON (nlohmann::json): the format and its version, the
// program and command line that wrote it, the inputs of that run with their
// SHA-256, the method, threshold (mm), window and calibration years with
// the calibration's own inputs, and per calendar month the station's and
// the model's counts, means and gamma fits, the cut, the tie quota and,
// for every method but scaling, the calibrated model month from the cut on
// (the empirical method's lookup table). Numbers are written as the
// shortest text that reads back as the same double, so a calibration read
// back is bit for bit the one written.
//
// Pure text functions: no files, no console.
#ifndef RAINCORR_APPLY_FIT_FILE_H_
#define RAINCORR_APPLY_FIT_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "apply/month_fits.h"

namespace raincorr::apply {

// The version this program writes, and the newest it reads.
inline constexpr int kFitFormatVersion = 1;

// An input file of a run, as fit.json names it.
struct InputRecord {
  std::string role;    // "station", "model", "application" or "fit"
  std::string file;    // as given on the command line
  std::string sha256;  // lower-case hex
  friend bool operator==(const InputRecord&, const InputRecord&) = default;
};

// The run that writes a fit.json.
struct RunRecord {
  std::string program;                    // "raincorr-apply 1.0.0"
  std::vector<std::string> command_line;  // argv, as given
  std::vector<InputRecord> inputs;        // every file the run read
};

// A calibration and the station and model files it was made from.
struct SavedFit {
  FitSet fit;
  std::vector<InputRecord> calibration_inputs;
};

// The fit.json text of `saved` written by `run`, ending with a line feed.
std::string fit_json(const SavedFit& saved, const RunRecord& run);

// The calibration in fit.json text `text`; `name` is the file, for
// messages. Throws RunStop (standard error, status 2) naming the file and
// the reason when the text is not JSON, is not a raincorr-apply fit, was
// written by a newer version, or is damaged: a key missing, a value of the
// wrong type, a number that is not finite or out of its range, counts that
// disagree with each other, or a month of the window that cannot be used
// (unusable_month).
SavedFit read_fit_json(std::string_view text, const std::string& name);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_FIT_FILE_H_
