/*
 * Computes the page's figures straight from a MetricsTable. metrics_verdict copies each month's
 * rel of mean and wet_freq for two series and hands them to average_errors. further_than_raw
 * compares absolute diffs. change_signal pairs each series with its application counterpart,
 * derives every index's change with index_change and judges the pair with change_kept. An
 * undefined input gives NaN or an empty result, never a failure.
 */
#include "report/apply_figures.h"

#include <cmath>
#include <limits>

namespace raincorr::report {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty Figure becomes NaN, so the Verdict's arrays can carry a month whose error is undefined.
double or_nan(const apply::Figure& f) { return f ? *f : kNaN; }

}  // namespace

Verdict metrics_verdict(const MetricsTable& metrics, std::string_view raw,
                        std::string_view corrected) {
  const auto& r = metrics.of(raw).rel;
  const auto& c = metrics.of(corrected).rel;
  Verdict v;
  for (std::size_t m = 0; m < 12; ++m) {
    v.mean_raw[m] = or_nan(r[m][apply::kMean]);
    v.mean_corrected[m] = or_nan(c[m][apply::kMean]);
    v.wet_raw[m] = or_nan(r[m][apply::kWetFreq]);
    v.wet_corrected[m] = or_nan(c[m][apply::kWetFreq]);
  }
  average_errors(v);
  return v;
}

bool further_than_raw(const MetricsTable& metrics, std::string_view raw, std::string_view corrected,
                      std::size_t group, std::size_t index) {
  const apply::Figure& r = metrics.of(raw).diff[group][index];
  const apply::Figure& c = metrics.of(corrected).diff[group][index];
  // Example: raw diff -3.0 and corrected diff 2.0 give 2 > 3, false. An empty diff on either side
  // also gives false, so an undefined figure never counts as worse.
  return r && c && std::abs(*c) > std::abs(*r);
}

apply::Figure index_change(apply::Index index, const apply::Figure& calibration,
                           const apply::Figure& application) {
  if (!calibration || !application) return std::nullopt;
  // The wet-day frequency is already a fraction of the days, so its change is a difference: 0.30
  // to 0.35 gives 0.05.
  if (index == apply::kWetFreq) return *application - *calibration;
  if (*calibration == 0.0) return std::nullopt;
  // Example: a calibration mean of 2.0 and an application mean of 2.5 give 0.25.
  return *application / *calibration - 1.0;
}

std::optional<bool> change_kept(apply::Index index, const apply::Figure& raw,
                                const apply::Figure& corrected) {
  if (!raw || !corrected) return std::nullopt;
  if (index == apply::kWetFreq) return std::abs(*corrected - *raw) <= kWetPointsTolerance;
  const double raw_factor = 1.0 + *raw;
  if (raw_factor == 0.0) return std::nullopt;
  // Example: a raw change of 0.20 and a corrected change of 0.25 give 1.25 / 1.20 - 1 ≈ 0.042,
  // within 0.10, so kept. A raw change of exactly -1 makes the factor 0.
  return std::abs((1.0 + *corrected) / raw_factor - 1.0) <= kFactorTolerance;
}

ChangeSignal change_signal(const MetricsTable& metrics) {
  const auto& raw = metrics.of("raw").value;
  const auto& raw_app = metrics.of("raw_application").value;
  const auto& corrected = metrics.of("corrected").value;
  const auto& corrected_app = metrics.of("corrected_application").value;
  ChangeSignal signal;
  for (std::size_t k = 0; k < kChangeIndices.size(); ++k) {
    const apply::Index i = kChangeIndices[k];
    for (std::size_t g = 0; g < apply::kGroupCount; ++g) {
      Change& c = signal[k][g];
      c.raw = index_change(i, raw[g][i], raw_app[g][i]);
      c.corrected = index_change(i, corrected[g][i], corrected_app[g][i]);
      c.kept = change_kept(i, c.raw, c.corrected);
    }
  }
  return signal;
}

}  // namespace raincorr::report
