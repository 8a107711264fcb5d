/*
 * Turns each model day into a corrected rainfall from the per-month fits that run_month_fits
 * builds out of the calibration's arrays. correct_day either scales by the ratio of the means, or
 * first rations ties at the month's cut with ration_ties and then finds a probability. For the
 * gamma method that probability is the model fit's CDF; for the empirical method it is a rank
 * among the month's rows after the cut, through MonthRows. The probability is then mapped through
 * the station's gamma quantile. One SeriesState carried from day to day holds the tie counters and
 * the last probability, row and rank, and Transfer caches CDF values, quantiles and row tables per
 * month.
 */
#include "correction/transfer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "monthly/month_rules.h"
#include "specfun/gamma_dist.h"

namespace raincorr {
namespace {

std::size_t idx(int m) { return static_cast<std::size_t>(m - 1); }

// Bits of a value for exact-equality lookups: +0 and -0 compare equal and
// share one key; NaN equals nothing and gets none.
std::optional<std::uint64_t> equality_key(double v) {
  // NaN gets no key, so it is never found; zero is made canonical so a -0 day matches a +0 row.
  if (std::isnan(v)) return std::nullopt;
  return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v);
}

// Memoises a per-month function keyed by the argument's exact bits; a repeated argument returns
// the stored value without calling compute.
template <typename F>
double cached(std::unordered_map<std::uint64_t, double>& cache, double arg, F compute) {
  const auto key = std::bit_cast<std::uint64_t>(arg);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  const double value = compute(arg);
  cache.emplace(key, value);
  return value;
}

}  // namespace

Method method_of(int emp_gamma) {
  switch (emp_gamma) {
    case 0:
      return Method::kGamma;
    case 1:
      return Method::kEmpirical;
    case 2:
      return Method::kScaling;
    default:
      // Any other code gives kNone, for which transfer_wet computes no new probability and maps
      // the one already in the state.
      return Method::kNone;
  }
}

// Counters start at 1, so with total_retained > limit as the stop test exactly limit ties are
// kept, and a day counter past the month's length marks a new occurrence.
SeriesState::SeriesState() {
  total_retained.fill(1);
  month_retained.fill(1);
  day_counter.fill(1);
}

// Rows are 1-based rows of the sorted month with from_cut[0] at row posit. Example: posit 5 and
// {0.3, 0.5, 0.5, 1.2} give rows 5 to 8, and find(0.5) gives 6 because emplace keeps a key's first
// row.
MonthRows::MonthRows(std::int32_t posit, const std::vector<double>& from_cut)
    : last_row_(posit + static_cast<std::int32_t>(from_cut.size()) - 1) {
  std::vector<std::pair<double, std::int32_t>> by_value;
  by_value.reserve(from_cut.size());
  for (std::size_t i = 0; i < from_cut.size(); ++i) {
    const auto row = posit + static_cast<std::int32_t>(i);
    const auto key = equality_key(from_cut[i]);
    if (!key) continue;
    first_row_.emplace(*key, row);
    by_value.emplace_back(from_cut[i], row);
  }
  std::sort(by_value.begin(), by_value.end());
  ascending_.resize(by_value.size());
  first_row_from_.resize(by_value.size());
  // Scanning from the largest value down, first_row_from_[i] becomes the lowest row holding any
  // value at or above ascending_[i].
  std::int32_t first = last_row_ + 1;
  for (std::size_t i = by_value.size(); i-- > 0;) {
    ascending_[i] = by_value[i].first;
    first = std::min(first, by_value[i].second);
    first_row_from_[i] = first;
  }
}

std::optional<std::int32_t> MonthRows::find(double x) const {
  const auto key = equality_key(x);
  if (!key) return std::nullopt;
  const auto it = first_row_.find(*key);
  if (it == first_row_.end()) return std::nullopt;
  return it->second;
}

// In the example above, first_above(0.5) finds 1.2 and returns row 8; above every value it returns
// nothing.
std::optional<std::int32_t> MonthRows::first_above(double x) const {
  const auto above = std::upper_bound(ascending_.begin(), ascending_.end(), x);
  if (above == ascending_.end()) return std::nullopt;
  return first_row_from_[static_cast<std::size_t>(above - ascending_.begin())];
}

Transfer::Transfer(std::array<MonthFit, 12> months, Method method, AbsentValue absent)
    : months_(std::move(months)), method_(method), absent_(absent) {}

double Transfer::ration_ties(int m, std::int32_t length, double x, SeriesState& state) const {
  const std::size_t mi = idx(m);
  const MonthFit& fit = months_[mi];
  const TieQuota& quota = fit.ties;
  // A tie_limit in the state, set for a series of another length, overrides the calibrated limit.
  const std::int32_t limit = state.tie_limit ? (*state.tie_limit)[mi] : quota.limit;
  const double cut = fit.cut;
  auto zero_it = [&] {
    if (x <= cut) x = 0.0;
  };
  auto is_tie = [&] { return x == cut; };
  auto retain_tie = [&] {
    // A tie of zeros gets the refill amount that the truncation wrote into
    // the month, so that the empirical lookup finds it there.
    if (quota.tie_case == 1) x = cut + kRefill;
    if (quota.tie_case == 2) x = cut;
    ++state.total_retained[mi];
    ++state.month_retained[mi];
  };
  auto new_occurrence = [&] {
    if (state.day_counter[mi] > length) {
      state.month_retained[mi] = 1;
      state.day_counter[mi] = 1;
    }
  };

  if (quota.tie_case == 0) {
    zero_it();
  } else if (quota.many) {
    // Up to per_occurrence ties stay wet in each occurrence of the month,
    // until the series' limit has stayed wet.
    if (state.total_retained[mi] > limit) {
      zero_it();
    } else {
      if (state.month_retained[mi] > quota.per_occurrence) zero_it();
      // A day counter past the month's length means a new occurrence of the month has begun, so
      // that occurrence's tie count restarts.
      new_occurrence();
      if (state.month_retained[mi] <= quota.per_occurrence && is_tie()) retain_tie();
      ++state.day_counter[mi];
    }
  } else {
    // At most one tie stays wet per occurrence of the month.
    if (quota.countfill == 1 || state.total_retained[mi] > limit) {
      zero_it();
    } else {
      new_occurrence();
      if (state.month_retained[mi] <= quota.countfill) {
        // retained is one flag shared by all months; while it is set, further days at or below the
        // cut are zeroed until the occurrence's last day clears it.
        if (state.retained) {
          zero_it();
        } else if (is_tie()) {
          retain_tie();
          state.retained = true;
        }
      }
      if (!state.retained) zero_it();
      ++state.day_counter[mi];
      if (state.day_counter[mi] > length) state.retained = false;
    }
  }
  return x;
}

double Transfer::model_probability(int m, double x) {
  const GammaFit& model = month(m).model;
  const double shape = model.shape;
  // The key is x over the model scale, so equal ratios share one CDF evaluation.
  return cached(cdf_cache_[idx(m)], x / model.scale,
                [shape](double v) { return DGAMDF(v, shape); });
}

double Transfer::station_quantile(int m, double p) {
  const double shape = month(m).station.shape;
  return cached(quantile_cache_[idx(m)], p, [shape](double v) { return DGAMIN(v, shape); });
}

const MonthRows& Transfer::rows(int m) {
  auto& rows = rows_[idx(m)];
  if (!rows) rows.emplace(month(m).posit, month(m).from_cut);
  return *rows;
}

void Transfer::empirical_probability(int m, double x, SeriesState& state) {
  const MonthFit& fit = month(m);
  const MonthRows& month_rows = rows(m);
  std::optional<std::int32_t> row = month_rows.find(x);
  // With kNextAbove, a value above the cut that is not in the month takes the first row above it,
  // or the last row when it exceeds them all.
  if (!row && absent_ == AbsentValue::kNextAbove && x > fit.cut)
    row = month_rows.first_above(x).value_or(month_rows.last_row());
  if (!row) {
    // Where a scan from the cut to the month's end stops.
    state.row = std::max(fit.posit, month_rows.last_row() + 1);
    return;
  }
  state.row = *row;
  // With posit 5 and last row 8, wet is 3: row 6 gives rank 1 and p 1/3, while row 8 gives p 1,
  // lowered to the ceiling. With a single wet row, p is left as it was.
  const std::int32_t wet = month_rows.last_row() - fit.posit;
  if (wet == 1) {
    state.rank = 0;
    return;
  }
  state.rank = *row - fit.posit;
  state.p = static_cast<double>(state.rank) / static_cast<double>(wet);
  if (state.p == 1.0) state.p = kProbabilityCeiling;
}

std::optional<double> Transfer::transfer_wet(int m, double x, SeriesState& state) {
  const MonthFit& fit = month(m);
  if (x == 0.0) return std::nullopt;
  if (method_ == Method::kEmpirical) {
    state.row = fit.posit;
    // A month whose cut row is 0 has no rows to rank, so the day stays dry.
    if (fit.posit == 0) return std::nullopt;
    empirical_probability(m, x, state);
  } else if (method_ == Method::kGamma) {
    if (fit.model.scale == 0.0) return std::nullopt;
    if (fit.model.shape == 0.0) return std::nullopt;
    state.p = model_probability(m, x);
  }
  if (fit.station.shape == 0.0) return std::nullopt;
  // A probability at or below the floor is dry; exactly 1 is lowered to the ceiling so the gamma
  // quantile stays finite.
  if (state.p <= kProbabilityFloor) return std::nullopt;
  if (state.p == 1.0) state.p = kProbabilityCeiling;
  const double q = station_quantile(m, state.p);
  if (fit.station.scale == 0.0) return std::nullopt;
  return q * fit.station.scale;
}

DayOutcome Transfer::correct_day(int m, std::int32_t length, double x, SeriesState& state) {
  const MonthFit& fit = month(m);
  // Scaling skips the rationing: station mean 3, model mean 2 and x 4 give 6.
  if (method_ == Method::kScaling) return {fit.station_mean / fit.model_mean * x, false, 0.0, 0, 0};
  x = ration_ties(m, length, x, state);
  const std::optional<double> corrected = transfer_wet(m, x, state);
  DayOutcome day{corrected.value_or(0.0), !corrected, state.p, state.row, state.rank};
  // Cleared only after a wet result; a dry day leaves p, row and rank in the state for the next
  // day to read.
  if (corrected) {
    state.p = 0.0;
    state.row = 0;
    state.rank = 0;
  }
  return day;
}

MonthInts tie_limits(const Transfer& transfer, int years, int calibration_years) {
  MonthInts limits{};
  for (int m = 1; m <= 12; ++m) {
    const double countfill = transfer.month(m).ties.countfill;
    // Scales the calibrated tie count to the series length: countfill 6 with 20 years over 30
    // calibration years gives 4. A limit beyond the int32 range becomes INT32_MAX.
    const double limit =
        countfill * static_cast<double>(years) / static_cast<double>(calibration_years);
    // More than a counter holds is no limit at all.
    limits[idx(m)] = limit < static_cast<double>(INT32_MAX)
                         ? static_cast<std::int32_t>(std::lround(limit))
                         : INT32_MAX;
  }
  return limits;
}

std::array<MonthFit, 12> run_month_fits(const MonthData& gcm_months, const MonthInts& month_size,
                                        const MonthStats& obs, const MonthStats& gcm,
                                        const MonthInts& posit, const TieInfo& ties, int emp_gamma,
                                        int years) {
  std::array<MonthFit, 12> fits;
  for (int m = 1; m <= 12; ++m) {
    const std::size_t mi = idx(m);
    MonthFit& fit = fits[mi];
    fit.station = {obs.alpha[mi], obs.beta[mi]};
    fit.model = {gcm.alpha[mi], gcm.beta[mi]};
    fit.station_mean = obs.mean[mi];
    fit.model_mean = gcm.mean[mi];
    fit.ties.tie_case = ties.case_[mi];
    fit.ties.countfill = ties.countfill[mi];
    fit.ties.per_occurrence = ties.data2alloc[mi];
    // More tied values than years selects the rationing that lets up to per_occurrence ties stay
    // wet in each occurrence.
    fit.ties.many = ties.countfill[mi] > years;
    fit.ties.limit = ties.countfill[mi];
    if (emp_gamma == 2) continue;
    const std::int32_t p = posit[mi];
    const std::span<const double> values = month_values(gcm_months, month_size, m);
    fit.posit = p;
    // posit is a 1-based row: values {0, 0, 0.2, 0.5} with posit 3 give cut 0.2 and from_cut {0.2,
    // 0.5}. Outside 1..size, cut keeps its default and from_cut stays empty.
    if (p >= 1 && p <= static_cast<std::int32_t>(values.size())) {
      fit.cut = values[static_cast<std::size_t>(p - 1)];
      fit.from_cut.assign(values.begin() + (p - 1), values.end());
    }
  }
  return fits;
}

}  // namespace raincorr
