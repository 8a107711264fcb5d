// The correction of an application period with a calibration: the period
// cut into blocks of whole calendar years, each corrected with a fresh
// series state, by the engine's transfer (gamma, empirical, scaling) or by
// quantile delta mapping (correction/qdm.h).
//
// The rules of another period than the calibration's:
//   - the month fits, cut values and tie quotas are the calibration's;
//   - the empirical method finds a value absent from the calibrated month
//     at the first calibrated value above it (AbsentValue::kNextAbove);
//   - a block of B years rations the ties at the cut with the calibrated
//     quota per occurrence and a whole-series limit of the nearest integer
//     (halves away from zero) to countfill * B / Y, Y the calibration's
//     years (tie_limits in correction/transfer.h); the many-ties or
//     few-ties rule stays the calibration's;
//   - a day belongs to the block of its calendar year.
// With the calibration's own period as one block this is raincorr's run.
//
// No files, no console. Errors of the gamma routines (their message
// already printed on the facility's console) and a QDM value that is not
// finite become RunStop (status 1) naming the day.
#ifndef RAINCORR_APPLY_CORRECT_PERIOD_H_
#define RAINCORR_APPLY_CORRECT_PERIOD_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "apply/folds.h"
#include "apply/month_fits.h"
#include "datafiles/weather_extract.h"

namespace raincorr::apply {

// Days [begin, end) of a period, of the calendar years `years`.
struct Block {
  YearRange years;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The blocks of `block_years` (>= 1) consecutive calendar years from the
// first year of `period` on, the last one shorter when the years do not
// divide evenly, over `days` (in date order, all inside the period). A
// block holding no day (a window that leaves a calendar year empty) is
// still listed.
std::vector<Block> make_blocks(std::span<const SeriesDay> days, YearRange period, int block_years);

// One corrected series, one entry per day given.
struct CorrectedSeries {
  std::vector<double> value;
  // The probability at which a wet day was transferred (tau for qdm);
  // nothing for a day written as dry, and for scaling.
  std::vector<std::optional<double>> probability;
  // qdm only: the ratio applied to a wet day.
  std::vector<std::optional<double>> delta;
  std::vector<std::int32_t> block;  // index into `blocks`
  std::vector<Block> blocks;
};

// Corrects `days` (the application days, in date order) with `fit`, block
// by block as above.
CorrectedSeries correct_period(const FitSet& fit, std::span<const SeriesDay> days,
                               const std::vector<Block>& blocks);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_CORRECT_PERIOD_H_
