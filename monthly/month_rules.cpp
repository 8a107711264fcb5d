#include "monthly/month_rules.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace raincorr {

std::int32_t ties_per_year(std::int32_t countfill, int years) {
  if (years == 0) return 0;
  return static_cast<std::int32_t>(
      std::lround(static_cast<double>(countfill) / static_cast<double>(years)));
}

std::int32_t count_at_or_below(std::span<const double> values, double thresh) {
  std::int32_t count = 0;
  for (const double v : values)
    if (v <= thresh) ++count;
  return count;
}

std::int32_t count_dry(std::span<const double> values) { return count_at_or_below(values, 0.0); }

ModelCut cut_model_month(std::span<double> sorted, std::int32_t posit, int years) {
  ModelCut cut;
  cut.posit = posit;
  const auto n = static_cast<std::int32_t>(sorted.size());
  const std::int32_t p = posit;
  // A cut at the month's last value (or outside the month) has no value
  // after it to compare with: no tie, nothing changed.
  if (p < 1 || p >= n) return cut;
  auto x = [&](std::int32_t row) -> double& { return sorted[static_cast<std::size_t>(row - 1)]; };

  const double at_cut = x(p);
  if (at_cut == 0.0 && x(p + 1) == 0.0) {
    cut.tie_case = 1;
  } else if (at_cut != 0.0 && at_cut == x(p + 1)) {
    cut.tie_case = 2;
  }

  std::int32_t end = p;
  while (end + 1 <= n && x(end) == x(end + 1)) ++end;
  // A run of equal values that reaches the month's end leaves the cut
  // there and the month's counts and values as they were.
  if (end + 1 > n) {
    cut.posit = n;
    return cut;
  }
  const std::int32_t countfill = end - p;
  cut.countfill = countfill;
  if (countfill > years) cut.data2alloc = ties_per_year(countfill, years);
  if (cut.tie_case == 1) {
    for (std::int32_t row = p + 1; row <= p + countfill; ++row) x(row) = kRefill;
  }
  return cut;
}

Moments month_moments(std::span<const double> sorted, std::int32_t posit, bool whole_month) {
  Moments moments;
  if (posit == 0) return moments;
  const auto n = static_cast<std::int32_t>(sorted.size());
  const std::int32_t wet = n - posit;
  // Rows after the cut; a cut outside the month (never made by the rules
  // above) leaves no row to read.
  const std::span<const double> wet_values =
      sorted.subspan(static_cast<std::size_t>(std::clamp(posit, 0, n)));

  if (wet != 0) {
    const double divisor = whole_month ? n : wet;
    double sum = 0.0;
    // Each term is divided before it is added, which fixes the rounding.
    for (const double v : wet_values) sum += v / divisor;
    moments.mean = sum;
  }
  if (wet - 1 == 0) return moments;

  // Without a wet value the mean is absent and the sum below has no term.
  const double mean = moments.mean.value_or(0.0);
  const double divisor = whole_month ? n - 1 : wet - 1;
  double sum = 0.0;
  for (const double v : wet_values) sum += (v - mean) * (v - mean);
  const double variance = sum / divisor;
  moments.variance = variance;
  if (variance == 0.0) return moments;

  double alpha = mean * mean / variance;
  if (std::isnan(alpha)) alpha = 0.0;
  // A zero mean gives an infinite scale, and that is what is kept.
  double beta = variance / mean;
  if (std::isnan(beta)) beta = 0.0;
  moments.alpha = alpha;
  moments.beta = beta;
  return moments;
}

}  // namespace raincorr
