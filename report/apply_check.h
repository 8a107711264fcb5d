// Whether the files of a raincorr-apply folder belong to one run, checked by
// recomputing from them whatever they let recompute:
// - the days: in_sample.csv (and the corrected.csv of a cross-validation
//   or of a run on the calibration's own years) holds exactly the window
//   days of fit.json's calibration years; a scenario's corrected.csv the
//   window days of the years its blocks cover; the two tables of a
//   cross-validation hold the same days with the same model_mm;
// - the columns: a probability for every method but scaling and a delta
//   for qdm, as fit.json's method has them; a fold column in the
//   corrected.csv of a cross-validation and nowhere else;
// - the blocks: consecutive from the first year of the period on, each as
//   long as the first but the last, which may be shorter (raincorr-apply's
//   blocks); in_sample.csv one block of the calibration years; the folds
//   those of raincorr-apply's K folds of the calibration years, K the
//   largest fold the file names;
// - the calibration: fit.json corrects the model_mm of every table made
//   with it to its corrected_mm exactly (every table but the
//   cross-validation's corrected.csv, whose folds had calibrations of their
//   own);
// - metrics.csv: every figure of a series the tables hold is the one the
//   tables give, scored by apply/metrics.h with fit.json's threshold (all
//   but ks_wet, which needs the station's days; the station file is not in
//   the folder), and every diff and rel is the one its values give.
//
// Computes in memory: reads and writes no file and prints nothing, unless
// the gamma routines fail on a day, which their error facility reports on
// the console. A refusal is a RunStop on standard error, status 2, that
// names the files that disagree and where (line and day), and says to
// write the folder whole again; the gamma routines' failure likewise.
#ifndef RAINCORR_REPORT_APPLY_CHECK_H_
#define RAINCORR_REPORT_APPLY_CHECK_H_

#include <cstddef>
#include <vector>

#include "apply/folds.h"
#include "report/apply_folder.h"

namespace raincorr::report {

// A fold of a cross-validation or a block of a corrected period, and its
// number of days.
struct Part {
  apply::YearRange years;
  std::size_t days = 0;
};

// The years of a run, as its files agree on them.
struct RunLayout {
  apply::YearRange calibration;
  apply::YearRange period;  // the years of corrected.csv
  std::vector<Part> parts;  // corrected.csv's folds or blocks, in order
};

// Checks `folder` by the rules above.
RunLayout check_apply_folder(const ApplyFolder& folder);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_APPLY_CHECK_H_
