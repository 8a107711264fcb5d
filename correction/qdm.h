// Quantile delta mapping in its ratio form (Cannon, Sobie and Murdock
// 2015), month by month: the corrected day keeps the model's relative
// change between the calibration and the period being corrected, at the
// day's own quantile, instead of mapping the value as if the climate had
// not changed.
//
// For a wet day x of month m of a block of application years, with the
// calibration's fits of m (MonthFit: station and model gamma fits):
//   tau   = F_app(x), the gamma distribution function of the block's own
//           fit of month m (the fit of its wet days, below);
//   delta = x / F_model^-1(tau), the calibration's model quantile;
//   x^    = F_obs^-1(tau) * delta, the station's quantile times delta,
// each evaluated as written. The rules around it are the gamma method's:
//   - the days are first rationed at the calibrated cut
//     (Transfer::ration_ties, with the series state given); a day that
//     comes out 0 is dry and stays 0;
//   - the block's wet days are the days that come out non-zero. The fit of
//     month m is made on them by the moments, with the formulas of
//     month_moments (monthly/month_rules.h). Where it cannot be made (fewer
//     than two wet days, zero variance, a shape or scale that is not a
//     finite positive number) tau comes from the calibration's model fit,
//     and delta is then about 1: the gamma method;
//   - a tau at or below the probability floor (0.001 held as a 4-byte real,
//     widened) makes the day dry; a tau of exactly 1 becomes the ceiling
//     (0.999, likewise widened);
//   - where F_model^-1(tau) is below the threshold, or 0, delta is capped
//     at 2: a drizzle quantile of the calibration would otherwise turn a
//     modest change into a many-fold one.
// No randomness: the same days give the same bytes.
//
// No files, no console. The gamma routines report through their error
// facility (specfun/errors.h), which may end the run by throwing RunStop.
#ifndef RAINCORR_CORRECTION_QDM_H_
#define RAINCORR_CORRECTION_QDM_H_

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "correction/transfer.h"
#include "datafiles/weather_extract.h"

namespace raincorr {

// The delta of a day whose calibration quantile is below the threshold.
inline constexpr double kQdmDeltaCap = 2.0;

// One corrected day of a QDM block.
struct QdmDay {
  double value = 0.0;  // the corrected rainfall; 0 for a dry day
  bool dry = true;     // written as dry: rationed to 0, or tau at or below the floor
  double tau = 0.0;    // the day's probability (0 when rationed to 0)
  double delta = 0.0;  // the ratio applied (0 for a dry day)
};

// A corrected block and the fits its months were given.
struct QdmBlock {
  std::vector<QdmDay> days;  // one per day given, in the same order
  // The block's own fit of each month; nothing where it could not be made
  // (or the month has no day in the block) and the calibration's model fit
  // gave tau instead.
  std::array<std::optional<GammaFit>, 12> own_fit;
};

// The fit of wet values by the moments, as month_moments makes it: values
// summed in ascending order; nothing with fewer than two values, a zero
// variance, or a shape or scale that is not a finite number above 0.
std::optional<GammaFit> wet_day_fit(std::vector<double> wet);

// Corrects the days of one block (in date order) by QDM with the month fits
// of `transfer` (which must have been made for the gamma method), rationing
// the ties with `state` (a fresh state per block; set its tie_limit for a
// block of another length than the calibration). `thresh` is the
// calibration's rainfall threshold, for the cap of delta. Returns every
// day's outcome and the month fits used. The gamma routines may end the
// run (RunStop); a result that is not a finite number, which only a month
// fit far outside any rainfall can give, throws std::domain_error naming
// the day's value.
QdmBlock correct_block_qdm(Transfer& transfer, std::span<const SeriesDay> block, SeriesState& state,
                           double thresh);

}  // namespace raincorr

#endif  // RAINCORR_CORRECTION_QDM_H_
