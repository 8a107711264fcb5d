#include "correction/calibration.h"

#include <algorithm>
#include <cstddef>

#include "correction/value_sort.h"
#include "datafiles/calendar.h"

namespace raincorr {
namespace {

std::size_t idx(int m) { return static_cast<std::size_t>(m - 1); }

// Loads each month's values of `series`, in series order, into its column
// of `data` up to `month_size` of that month, and sorts each month.
void load_months(std::span<const SeriesDay> series, const MonthInts& month_size, MonthData& data) {
  MonthInts filled{};
  for (const SeriesDay& day : series) {
    const int m = month_of(day);
    if (filled[idx(m)] >= month_size[idx(m)]) continue;
    data.at(static_cast<std::size_t>(++filled[idx(m)]), m) = day.rain;
  }
  for (int m = 1; m <= 12; ++m) {
    sort_values(month_values(data, month_size, m));
  }
}

// The moments of every month; the months that have them overwrite `stats`.
std::array<Moments, 12> fit_months(const MonthData& data, const MonthInts& month_size,
                                   const MonthInts& posit, bool whole_month, MonthStats& stats) {
  std::array<Moments, 12> months;
  for (int m = 1; m <= 12; ++m) {
    const Moments& month = months[idx(m)] =
        month_moments(month_values(data, month_size, m), posit[idx(m)], whole_month);
    if (month.mean) stats.mean[idx(m)] = *month.mean;
    if (month.alpha) {
      stats.alpha[idx(m)] = *month.alpha;
      stats.beta[idx(m)] = *month.beta;
    }
  }
  return months;
}

// The model's cut of every month at the station's counts (or, for the
// multiplicative adjustment, at its own dry days).
void cut_months(Calibration& c, int emp_gamma, int years) {
  MonthData& data = c.gcm_months;
  c.posit = c.obs_posit;
  if (emp_gamma == 2) {
    // A month as full as the fullest never counts its last value.
    const auto rows = static_cast<std::int32_t>(data.rows());
    for (int m = 1; m <= 12; ++m) {
      const std::int32_t counted = std::max(std::min(c.month_size[idx(m)], rows - 1), 0);
      c.posit[idx(m)] = count_dry({data.column(m), static_cast<std::size_t>(counted)});
    }
    return;
  }
  for (int m = 1; m <= 12; ++m) {
    if (c.posit[idx(m)] == 0) continue;
    const ModelCut cut =
        cut_model_month(month_values(data, c.month_size, m), c.posit[idx(m)], years);
    c.posit[idx(m)] = cut.posit;
    c.ties.case_[idx(m)] = cut.tie_case;
    if (cut.countfill) c.ties.countfill[idx(m)] = *cut.countfill;
    c.ties.data2alloc[idx(m)] = cut.data2alloc;
  }
}

}  // namespace

int month_of(const SeriesDay& day) { return DOYTEST(LEAPYEAR(day.year), day.doy); }

Calibration calibrate(std::span<const SeriesDay> station, std::span<const SeriesDay> model,
                      double thresh, int emp_gamma, int years) {
  Calibration c;
  for (const SeriesDay& day : station) ++c.month_size[idx(month_of(day))];
  c.gcm_months = MonthData(largest_count(c.month_size));
  MonthData& data = c.gcm_months;
  const bool whole_month = emp_gamma == 2;

  load_months(station, c.month_size, data);
  for (int m = 1; m <= 12; ++m)
    c.obs_posit[idx(m)] = count_at_or_below(month_values(data, c.month_size, m), thresh);
  c.obs_moments = fit_months(data, c.month_size, c.obs_posit, whole_month, c.obs);

  // The model pass starts from the station's arrays, as the run's does.
  MonthStats stats = c.obs;
  load_months(model, c.month_size, data);
  cut_months(c, emp_gamma, years);
  c.gcm_moments = fit_months(data, c.month_size, c.posit, whole_month, stats);
  c.gcm = stats;
  c.fits = run_month_fits(data, c.month_size, c.obs, c.gcm, c.posit, c.ties, emp_gamma, years);
  return c;
}

std::vector<DayOutcome> correct_series(Transfer& transfer, std::span<const SeriesDay> model) {
  std::vector<DayOutcome> out;
  out.reserve(model.size());
  SeriesState state;
  for (const SeriesDay& day : model) {
    const int leap = LEAPYEAR(day.year);
    const int m = DOYTEST(leap, day.doy);
    out.push_back(transfer.correct_day(m, month_length(m, leap), day.rain, state));
  }
  return out;
}

}  // namespace raincorr
