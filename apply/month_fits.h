// The calibration raincorr-apply corrects with: twelve month fits made by
// the engine on the station's and the model's days of the calibration
// years, and the checks that each month of the window can be used.
//
// Pure computations over days in memory: no files, no console. A month
// that cannot be fitted is refused with UnfitCalibration naming it and its
// counts; the gamma routines are not called here.
#ifndef RAINCORR_APPLY_MONTH_FITS_H_
#define RAINCORR_APPLY_MONTH_FITS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apply/folds.h"
#include "apply/period_input.h"
#include "correction/transfer.h"
#include "datafiles/weather_extract.h"

namespace raincorr::apply {

enum class ApplyMethod { kGamma, kEmpirical, kScaling, kQdm };

// "gamma", "empirical", "scaling", "qdm".
std::string_view method_name(ApplyMethod method);
// The method of one of those names; nothing for any other text.
std::optional<ApplyMethod> method_of_name(std::string_view name);
// The English name of month m (1..12).
std::string_view month_name(int m);

// What a reviewer counts in a calibrated month.
struct MonthCounts {
  std::int32_t days = 0;         // station days of the month in the window, all years
  std::int32_t station_dry = 0;  // of them at or below the threshold: the cut row
  // The model's cut row: the station's dry count, or the end of a run of
  // ties that reaches the month's end (raincorr's posit); for scaling the
  // model's days at or below 0.
  std::int32_t model_cut_row = 0;
};

// A calibration: everything the transfer of a day needs, and the counts.
struct FitSet {
  ApplyMethod method = ApplyMethod::kGamma;
  double thresh = 0.0;
  Window window;
  YearRange years;            // the calibration period
  int calibration_years = 0;  // Y: the years calibrated on (the tie quotas' years)
  std::array<MonthFit, 12> months{};
  std::array<MonthCounts, 12> counts{};
};

// A calibration with months that cannot be used: one line per month, in
// month order, without the program's name ("month 3 (March): ...").
class UnfitCalibration : public std::runtime_error {
 public:
  explicit UnfitCalibration(std::vector<std::string> months)
      : std::runtime_error(months.empty() ? std::string() : months.front()),
        months_(std::move(months)) {}
  const std::vector<std::string>& months() const { return months_; }

 private:
  std::vector<std::string> months_;
};

// Calibrates on the days of the window (station and model, the same days
// in the same order) of `calibration_years` years, by the engine's passes
// (correction/calibration.h). For gamma, empirical and qdm the months are
// raincorr's, with the empirical method's calibrated month kept for every
// method but scaling. For scaling the ratio's means are the wet days' sums
// over every day of the month (station: above the threshold, model: above
// 0), as raincorr's method 2 has them, computed also where raincorr would
// leave a month out for want of a dry day. `years` labels the period.
// Throws UnfitCalibration with a line for each month of the window that
// cannot be used (unusable_month).
FitSet calibrate_months(std::span<const SeriesDay> station, std::span<const SeriesDay> model,
                        double thresh, ApplyMethod method, Window window, YearRange years,
                        int calibration_years);

// Why month m (1..12) of `fit` cannot be used, or nothing. A month without
// days in the window is never used and always passes. For gamma, empirical
// and qdm a month needs a dry station day (a cut), a wet station day and a
// wet model day after the cut, and station and model means, shapes and
// scales that are finite numbers above 0; for scaling a model mean above
// 0 and a finite station mean of 0 or more. `station_fit` and `model_fit`
// say whether the engine's passes computed the gamma fit of each side
// (a month they skip keeps other values in raincorr's arrays).
std::optional<std::string> unusable_month(const FitSet& fit, int m, bool station_fit,
                                          bool model_fit);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_MONTH_FITS_H_
