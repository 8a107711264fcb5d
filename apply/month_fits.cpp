/*
 * Calibrates the twelve months of a run and vets them. calibrate_months runs the engine's
 * calibrate with a pass flag chosen from the method. It copies into each MonthFit only the moments
 * the passes actually computed. For scaling, it then overwrites the means and counts with the
 * spread means. Finally it checks every month with unusable_month and throws one UnfitCalibration
 * naming all failing months. The remaining helpers map methods to and from their names and compose
 * the refusal text with its counts.
 */
#include "apply/month_fits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "apply/metrics.h"
#include "correction/calibration.h"
#include "correction/value_sort.h"
#include "monthly/month_rules.h"

namespace raincorr::apply {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Months are 1-based: m = 1 gives index 0; an m outside 1..12 indexes past the arrays.
std::size_t idx(int m) { return static_cast<std::size_t>(m - 1); }

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// Message numbers use the same text as metrics.csv cells.
std::string number(double v) { return csv_cell(v); }

// The values of each month of `days`, ascending.
std::array<std::vector<double>, 12> sorted_months(std::span<const SeriesDay> days) {
  std::array<std::vector<double>, 12> months;
  // Each day's rain lands in its month's bucket, and each bucket is then sorted ascending.
  for (const SeriesDay& day : days) months[idx(month_of(day))].push_back(day.rain);
  for (auto& values : months) sort_values(values);
  return months;
}

// raincorr's method-2 mean: each value above `cut`, in ascending order,
// divided by the number of all the month's days before it is added.
double spread_mean(const std::vector<double>& sorted, double cut) {
  // An empty month gives n = 0, but the loop then adds nothing and the mean is 0. With sorted {0,
  // 0.5, 2, 4} and cut 1, the sum is 2/4 + 4/4 = 1.5.
  const auto n = static_cast<double>(sorted.size());
  double sum = 0.0;
  for (const double v : sorted)
    if (v > cut) sum += v / n;
  return sum;
}

// Scaling's means and counts, in place of the gamma passes' figures.
void scaling_months(std::span<const SeriesDay> station, std::span<const SeriesDay> model,
                    FitSet& fit) {
  const auto station_months = sorted_months(station);
  const auto model_months = sorted_months(model);
  for (int m = 1; m <= 12; ++m) {
    MonthFit& month = fit.months[idx(m)];
    month.station_mean = spread_mean(station_months[idx(m)], fit.thresh);
    // The station counts days above the threshold, the model days above 0; both divide by all the
    // month's days.
    month.model_mean = spread_mean(model_months[idx(m)], 0.0);
    // These replace the engine's dry count and cut row; days keeps the engine's month size.
    fit.counts[idx(m)].station_dry = count_at_or_below(station_months[idx(m)], fit.thresh);
    fit.counts[idx(m)].model_cut_row = count_at_or_below(model_months[idx(m)], 0.0);
  }
}

// days(1) gives "1 day", days(3) "3 days".
std::string days(std::int32_t n) { return std::to_string(n) + (n == 1 ? " day" : " days"); }

std::string counts_text(const FitSet& fit, int m) {
  const MonthCounts& c = fit.counts[idx(m)];
  const bool scaling = fit.method == ApplyMethod::kScaling;
  // With thresh 0.1, days 30 and both cuts 12, a non-scaling line reads "station 30 days, 12 at or
  // below 0.1 mm, 18 above; model cut at row 12, 18 days above it".
  return "station " + days(c.days) + ", " + std::to_string(c.station_dry) + " at or below " +
         number(fit.thresh) + " mm, " + std::to_string(c.days - c.station_dry) + " above; model " +
         (scaling ? std::to_string(c.model_cut_row) + " at or below 0 mm, " +
                        std::to_string(c.days - c.model_cut_row) + " above"
                  : "cut at row " + std::to_string(c.model_cut_row) + ", " +
                        days(c.days - c.model_cut_row) + " above it");
}

std::string fit_text(const char* side, double mean, const GammaFit& g) {
  return std::string(side) + " mean " + number(mean) + ", shape " + number(g.shape) + ", scale " +
         number(g.scale);
}

std::optional<std::string> gamma_reason(const FitSet& fit, int m, bool station_fit,
                                        bool model_fit) {
  const MonthCounts& c = fit.counts[idx(m)];
  const MonthFit& month = fit.months[idx(m)];
  // The order of checks decides the reason reported. Counts come first, so with days 31 and
  // station_dry 30 the reason is the single wet day, whatever the fit values are.
  if (c.station_dry == 0) return "the station has no day at or below the threshold, so no cut";
  if (c.station_dry >= c.days) return "the station has no wet day to fit";
  if (c.days - c.station_dry == 1) return "the station has one wet day, and no variance to fit";
  if (c.model_cut_row >= c.days) return "the model has no day above its cut to fit";
  if (c.days - c.model_cut_row == 1) return "the model has one day above its cut, and no variance";
  // When station_fit is false the engine computed no moments, so month.station is the default
  // GammaFit that the message shows.
  if (!station_fit || !positive_finite(month.station_mean) ||
      !positive_finite(month.station.shape) || !positive_finite(month.station.scale)) {
    return "the station's wet days give no gamma fit (" +
           fit_text("station", month.station_mean, month.station) + ")";
  }
  if (!model_fit || !positive_finite(month.model_mean) || !positive_finite(month.model.shape) ||
      !positive_finite(month.model.scale)) {
    return "the model's wet days give no gamma fit (" +
           fit_text("model", month.model_mean, month.model) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> scaling_reason(const FitSet& fit, int m) {
  const MonthFit& month = fit.months[idx(m)];
  // The model mean divides the ratio, so it must be above 0. A station mean of exactly 0 is
  // accepted.
  if (!positive_finite(month.model_mean))
    return "the model's mean is " + number(month.model_mean) + ", so the ratio has no value";
  if (!std::isfinite(month.station_mean) || month.station_mean < 0.0)
    return "the station's mean " + number(month.station_mean) + " is not a rainfall";
  return std::nullopt;
}

}  // namespace

std::string_view method_name(ApplyMethod method) {
  switch (method) {
    case ApplyMethod::kGamma:
      return "gamma";
    case ApplyMethod::kEmpirical:
      return "empirical";
    case ApplyMethod::kScaling:
      return "scaling";
    case ApplyMethod::kQdm:
      return "qdm";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

std::optional<ApplyMethod> method_of_name(std::string_view name) {
  // Tries each enumerator in turn; the match is exact, so "Gamma" gives nothing.
  for (const ApplyMethod m :
       {ApplyMethod::kGamma, ApplyMethod::kEmpirical, ApplyMethod::kScaling, ApplyMethod::kQdm})
    if (method_name(m) == name) return m;
  return std::nullopt;
}

std::string_view month_name(int m) { return kMonthNames[idx(m)]; }

std::optional<std::string> unusable_month(const FitSet& fit, int m, bool station_fit,
                                          bool model_fit) {
  // A month with no days in the window passes whatever its fit holds.
  if (fit.counts[idx(m)].days == 0) return std::nullopt;
  const auto reason = fit.method == ApplyMethod::kScaling
                          ? scaling_reason(fit, m)
                          : gamma_reason(fit, m, station_fit, model_fit);
  if (!reason) return std::nullopt;
  return "month " + std::to_string(m) + " (" + std::string(month_name(m)) +
         ") cannot be fitted: " + *reason + "; " + counts_text(fit, m);
}

FitSet calibrate_months(std::span<const SeriesDay> station, std::span<const SeriesDay> model,
                        double thresh, ApplyMethod method, Window window, YearRange years,
                        int calibration_years) {
  FitSet fit;
  fit.method = method;
  fit.thresh = thresh;
  fit.window = window;
  fit.years = years;
  fit.calibration_years = calibration_years;
  // Scaling passes 2, empirical 1, gamma and qdm 0.
  const int emp_gamma = method == ApplyMethod::kScaling     ? 2
                        : method == ApplyMethod::kEmpirical ? 1
                                                            : 0;
  const Calibration c = calibrate(station, model, thresh, emp_gamma, calibration_years);
  fit.months = c.fits;
  for (int m = 1; m <= 12; ++m) {
    MonthFit& month = fit.months[idx(m)];
    // raincorr's arrays keep another month's or the other pass's values
    // where a pass computes nothing; only what was computed is kept here.
    const Moments& obs = c.obs_moments[idx(m)];
    const Moments& gcm = c.gcm_moments[idx(m)];
    // beta is dereferenced whenever alpha is set, so the engine must fill both together.
    month.station = obs.alpha ? GammaFit{*obs.alpha, *obs.beta} : GammaFit{};
    month.model = gcm.alpha ? GammaFit{*gcm.alpha, *gcm.beta} : GammaFit{};
    month.station_mean = obs.mean.value_or(0.0);
    month.model_mean = gcm.mean.value_or(0.0);
    // In order: the month's days, the station's dry count (obs_posit) and the model's cut row
    // (posit).
    fit.counts[idx(m)] = {c.month_size[idx(m)], c.obs_posit[idx(m)], c.posit[idx(m)]};
  }
  // Must follow the loop, since it overwrites the means and counts just copied.
  if (method == ApplyMethod::kScaling) scaling_months(station, model, fit);

  // All twelve months are checked before throwing, so the refusal lists every unusable month in
  // month order.
  std::vector<std::string> unfit;
  for (int m = 1; m <= 12; ++m) {
    const auto why = unusable_month(fit, m, c.obs_moments[idx(m)].alpha.has_value(),
                                    c.gcm_moments[idx(m)].alpha.has_value());
    if (why) unfit.push_back(*why);
  }
  if (!unfit.empty()) throw UnfitCalibration(std::move(unfit));
  return fit;
}

}  // namespace raincorr::apply
