// Cross-validation by years: each fold of the calibration period (folds.h)
// corrected with a calibration made on all the other years, by the same
// engine and method, and the folds joined into one out-of-sample series;
// beside it the in-sample correction of the whole period, the one raincorr
// itself would give.
//
// The training set of a fold is every calibration day whose calendar year
// is outside the fold (fold_of_days), in date order; with a fold in the
// middle it has a hole of whole years, which the calibration takes as it
// takes any series of days. Its number of years (the years outside the
// fold) is the Y of its tie quotas. The fold's own days are corrected as
// one block of B years (the fold's), so its tie limits are countfill * B /
// Y (correct_period.h).
//
// No files, no console. A fold whose training calibration cannot be made
// is refused with RunStop (status 1), one line per month, naming the fold,
// the month and its counts; errors of the gamma routines as in
// correct_period.
#ifndef RAINCORR_APPLY_CROSS_VALIDATION_H_
#define RAINCORR_APPLY_CROSS_VALIDATION_H_

#include <span>
#include <vector>

#include "apply/correct_period.h"
#include "apply/folds.h"
#include "apply/month_fits.h"

namespace raincorr::apply {

struct CrossValidation {
  std::vector<YearRange> folds;
  // The whole period calibrated and corrected as one block.
  CorrectedSeries in_sample;
  // The folds joined in date order; its blocks are the folds.
  CorrectedSeries out_of_sample;
  std::vector<int> fold_of_day;  // index into `folds`, per day
};

// Cross-validates `whole`, the calibration of `station` and `model` (the
// same days of the window, in date order, of the years whole.years), over
// `folds` (make_folds or leave_one_out of whole.years).
CrossValidation cross_validate(std::span<const SeriesDay> station, std::span<const SeriesDay> model,
                               const FitSet& whole, std::vector<YearRange> folds);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_CROSS_VALIDATION_H_
