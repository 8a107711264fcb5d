// One run of raincorr-apply: calibrate on the station's years (or read a
// saved calibration), correct the application period block by block, and
// write the outputs.
//
// Reads the station file (WTD), the historical model file and the
// application model file (any GCM layout), or a fit.json; writes, in the
// output folder only, each to a temporary name and renamed when all are
// written (output_folder.h):
//   corrected.csv  the application period corrected (day_table.h); with a
//                  cross-validation, the folds corrected out of sample,
//                  with a fold column;
//   in_sample.csv  the calibration period corrected in sample, as raincorr
//                  would (the layout of a plain run's corrected.csv), when
//                  corrected.csv holds something else;
//   metrics.csv    the indices of every series (metrics_file.h): station,
//                  raw and corrected over the calibration period (with a
//                  cross-validation: station, raw, in_sample and
//                  out_of_sample), and raw_application and
//                  corrected_application for another period; every figure
//                  from the values as written in the CSV files and the
//                  station file;
//   fit.json       the calibration (fit_file.h).
// Prints on `log` (standard error) the calibration, the blocks or folds and
// the files written; prints nothing on standard output, except that the
// gamma routines' error facility prints its own messages on its console.
//
// Every refusal is a RunStop (standard error) thrown before any output is
// written:
//   status 1: a calibration month that cannot be fitted (each named with
//             its counts; with a cross-validation, each fold's), folds that
//             cannot be made, an error of the gamma routines, a --fit whose
//             method cannot give the method asked for;
//   status 2: an input that cannot be read or is damaged, a year that an
//             input does not hold (each file named with the years it holds
//             and the years asked for), a damaged or newer fit.json, an
//             output that cannot or may not be written.
#ifndef RAINCORR_APPLY_APPLY_RUN_H_
#define RAINCORR_APPLY_APPLY_RUN_H_

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apply/folds.h"
#include "apply/month_fits.h"
#include "apply/period_input.h"

namespace raincorr::apply {

struct ApplyOptions {
  // Calibration inputs; empty with `fit`.
  std::string station;
  std::string model;
  std::optional<YearRange> calibration;
  // A saved calibration in place of the three above.
  std::string fit;
  // The application file (default: `model`) and period (default: the
  // calibration's years).
  std::string apply;
  std::optional<YearRange> period;
  Window window;
  double thresh = 0.1;
  // Default: gamma, or with `fit` the fit's method.
  std::optional<ApplyMethod> method;
  // Years per block (default: the calibration's number of years).
  std::optional<int> block_years;
  // Cross-validation of the calibration period (cross_validation.h), in
  // place of an application: K folds of whole years, or one per year.
  std::optional<int> folds;
  bool leave_one_out = false;
  std::string output = ".";
  // For fit.json: the command line as given and "raincorr-apply VERSION".
  std::vector<std::string> command_line;
  std::string program;
};

// The whole run, as described above.
void run_apply(const ApplyOptions& options, std::ostream& log);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_APPLY_RUN_H_
