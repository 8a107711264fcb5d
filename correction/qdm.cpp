#include "correction/qdm.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "correction/value_sort.h"
#include "datafiles/calendar.h"
#include "monthly/month_rules.h"
#include "specfun/gamma_dist.h"

namespace raincorr {
namespace {

std::size_t idx(int m) { return static_cast<std::size_t>(m - 1); }

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// One wet day of month m mapped with the application fit `app`.
QdmDay map_wet_day(Transfer& transfer, int m, double x, const GammaFit& app, double thresh) {
  QdmDay day;
  day.tau = DGAMDF(x / app.scale, app.shape);
  if (day.tau <= kProbabilityFloor) return day;
  if (day.tau == 1.0) day.tau = kProbabilityCeiling;
  const MonthFit& fit = transfer.month(m);
  const double model_quantile = DGAMIN(day.tau, fit.model.shape) * fit.model.scale;
  day.delta = x / model_quantile;
  if ((model_quantile < thresh || model_quantile == 0.0) && !(day.delta <= kQdmDeltaCap))
    day.delta = kQdmDeltaCap;
  day.value = transfer.station_quantile(m, day.tau) * fit.station.scale * day.delta;
  day.dry = false;
  return day;
}

std::string day_text(const SeriesDay& day) {
  char value[32];
  const auto end = std::to_chars(value, value + sizeof value, day.rain).ptr;
  return iso_date(day.year, day.doy) + " (model " + std::string(value, end) + " mm)";
}

}  // namespace

std::optional<GammaFit> wet_day_fit(std::vector<double> wet) {
  sort_values(wet);
  // month_moments fits the rows after the month's cut; one placeholder row
  // stands for the dry rows, which it skips.
  wet.insert(wet.begin(), 0.0);
  const Moments moments = month_moments(wet, 1, false);
  if (!moments.alpha || !moments.beta) return std::nullopt;
  if (!positive_finite(*moments.alpha) || !positive_finite(*moments.beta)) return std::nullopt;
  return GammaFit{*moments.alpha, *moments.beta};
}

QdmBlock correct_block_qdm(Transfer& transfer, std::span<const SeriesDay> block, SeriesState& state,
                           double thresh) {
  QdmBlock out;
  // First pass: the rationing decides which days are wet, and the block's
  // own fits are made on them.
  std::vector<double> rationed(block.size());
  std::vector<std::uint8_t> month(block.size());
  std::array<std::vector<double>, 12> wet;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const int leap = LEAPYEAR(block[i].year);
    const int m = DOYTEST(leap, block[i].doy);
    month[i] = static_cast<std::uint8_t>(m);
    rationed[i] = transfer.ration_ties(m, month_length(m, leap), block[i].rain, state);
    if (rationed[i] != 0.0) wet[idx(m)].push_back(rationed[i]);
  }
  for (int m = 1; m <= 12; ++m) out.own_fit[idx(m)] = wet_day_fit(std::move(wet[idx(m)]));

  // Second pass. Rainfall has one decimal, so values recur within a month
  // and each is mapped once.
  std::array<std::unordered_map<std::uint64_t, QdmDay>, 12> mapped;
  out.days.resize(block.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double x = rationed[i];
    if (x == 0.0) continue;
    const int m = month[i];
    const GammaFit& app = out.own_fit[idx(m)] ? *out.own_fit[idx(m)] : transfer.month(m).model;
    auto& cache = mapped[idx(m)];
    const auto key = std::bit_cast<std::uint64_t>(x);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, map_wet_day(transfer, m, x, app, thresh)).first;
    out.days[i] = it->second;
    if (!std::isfinite(out.days[i].value) || out.days[i].value < 0.0)
      throw std::domain_error("quantile delta mapping gives no finite rainfall on " +
                              day_text(block[i]));
  }
  return out;
}

}  // namespace raincorr
