// The correction of one model day: a month's calibration (MonthFit), the
// rationing of ties at the model's cut along a series (SeriesState), and
// the transfer of a wet day onto the station's distribution.
//
// This is the one place where a corrected value is made. raincorr's
// correction stage reads its days, calls Transfer::correct_day for each in
// date order and writes what it returns; raincorr-apply and raincorr-report
// call the same functions on series in memory. No files, no console; the
// gamma routines underneath report through their error facility
// (specfun/errors.h), which may end the run.
#ifndef RAINCORR_CORRECTION_TRANSFER_H_
#define RAINCORR_CORRECTION_TRANSFER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "monthly/month_data.h"

namespace raincorr {

// How a wet model day is mapped onto the station's climate of its month.
enum class Method {
  kGamma,      // model gamma probability -> station gamma quantile
  kEmpirical,  // rank among the calibrated model month -> station gamma quantile
  kScaling,    // times the ratio of the monthly means; no cut
  kNone,       // raincorr's method numbers below 0: every day dry
};

// The probability floor and the replacement of a probability of 1 are
// 4-byte reals widened to 8 bytes, like the refill amount: a probability
// of exactly 0.001 must compare as the 4-byte constant does. At or below
// the floor a day is written as dry.
inline constexpr double kProbabilityFloor = static_cast<double>(0.001f);
inline constexpr double kProbabilityCeiling = static_cast<double>(0.999f);

// raincorr's method number: 0 gamma, 1 empirical, 2 scaling, any other
// (never 3 or more, which raincorr refuses) none.
Method method_of(int emp_gamma);

struct GammaFit {
  double shape = 0.0;  // alpha
  double scale = 0.0;  // beta
};

// How many ties at the cut (model days equal to the cut value) stay wet.
struct TieQuota {
  std::int32_t tie_case = 0;        // 0 no tie, 1 a run of zeros, 2 a run of equal wet values
  std::int32_t countfill = 0;       // ties after the cut in the calibrated month
  std::int32_t per_occurrence = 0;  // data2alloc: kept per occurrence of the month (many ties)
  // More ties than years of calibration: up to `per_occurrence` stay wet in
  // each occurrence of the month; otherwise at most one does.
  bool many = false;
  // Ties that may stay wet in the whole series being corrected: countfill
  // for the calibration's own years. A series of another length carries its
  // own limit in its SeriesState (tie_limits).
  std::int32_t limit = 0;
};

// A month's calibration: what the transfer of any model day of that month
// needs.
struct MonthFit {
  double cut = 0.0;  // no_ppt: the model value at the station's dry-day count
  GammaFit station;
  GammaFit model;
  double station_mean = 0.0;
  double model_mean = 0.0;
  TieQuota ties;
  // The empirical method's month: the cut row (0 when the month has no
  // cut) and the calibrated model values of rows posit..n, as truncation
  // and refill left them (element 0 is the value at the cut).
  std::int32_t posit = 0;
  std::vector<double> from_cut;
};

// What an empirical lookup does with a value that the calibrated month does
// not hold.
enum class AbsentValue {
  // Keeps the probability and rank of the day before, with row n + 1, as a
  // scan from the cut to the month's end leaves them (raincorr's rule; in
  // its own years only a value below the cut can be absent).
  kKeepPrevious,
  // A value above the cut takes the row of the first calibrated value above
  // it, and a value above the largest the largest's row; a value at or
  // below the cut keeps the previous day's, as above. For other years.
  kNextAbove,
};

// What a series carries from one day to the next, in date order.
struct SeriesState {
  // Tie counters of each month, all starting at 1: ties kept so far in the
  // whole series (+1), ties kept in the current occurrence of the month
  // (+1), and the position of the next day within that occurrence.
  MonthInts total_retained;
  MonthInts month_retained;
  MonthInts day_counter;
  // One flag for all months: an occurrence that ends with it set hands it
  // on to the next month handled by the few-ties rule.
  bool retained = false;
  // Probability, found row and rank as the detail record shows them: a day
  // that reaches the end of the transfer resets them to 0, a day written as
  // dry leaves them to the next day (and may use them).
  double p = 0.0;
  std::int32_t row = 0;
  std::int32_t rank = 0;
  // The ties that may stay wet in this whole series, per month, in place of
  // each month's TieQuota::limit: set for a series that is not the
  // calibration's own years (tie_limits); unset, the calibration's apply.
  std::optional<MonthInts> tie_limit;

  SeriesState();
};

// The rows of a calibrated model month from its cut on, for the empirical
// lookups. The refill can leave a month unsorted after the cut, so a row is
// the one a scan from the cut finds, which a plain binary search would not
// give.
class MonthRows {
 public:
  MonthRows(std::int32_t posit, const std::vector<double>& from_cut);

  // The first row at or after the cut that holds exactly `x` (+0 and -0
  // alike; NaN is never found).
  std::optional<std::int32_t> find(double x) const;
  // The first row, in scan order from the cut, holding a value above `x`;
  // nothing when no value is above it.
  std::optional<std::int32_t> first_above(double x) const;
  // The month's last row, n.
  std::int32_t last_row() const { return last_row_; }

 private:
  std::int32_t last_row_;
  std::unordered_map<std::uint64_t, std::int32_t> first_row_;
  // The values in ascending order, and for each position the smallest row
  // holding that value or a later (larger) one.
  std::vector<double> ascending_;
  std::vector<std::int32_t> first_row_from_;
};

// One corrected day.
struct DayOutcome {
  double value = 0.0;  // the corrected rainfall; 0 for a dry day
  bool dry = false;    // written as dry before the end of the transfer
  // The probability, row and rank of the day's detail record (the state's
  // values before a reset).
  double p = 0.0;
  std::int32_t row = 0;
  std::int32_t rank = 0;
};

// The twelve month fits and the method, with the lookups and the results
// of the gamma routines kept per month: rainfall has one decimal, so the
// same arguments recur day after day; a result is keyed on the argument's
// exact bits and is the one a fresh call would give.
class Transfer {
 public:
  Transfer(std::array<MonthFit, 12> months, Method method, AbsentValue absent);

  const MonthFit& month(int m) const { return months_[static_cast<std::size_t>(m - 1)]; }
  Method method() const { return method_; }

  // The corrected value of model rainfall `x` on a day of month m (1..12)
  // whose month has `length` days (29 for a leap February), the state
  // carried along from the series' earlier days. Scaling multiplies every
  // day by the ratio of the means. The other methods first ration the ties
  // at the cut (ration_ties), then map a wet day through its probability.
  DayOutcome correct_day(int m, std::int32_t length, double x, SeriesState& state);

  // `x` after the rule of the cut: at or below the cut a day is dry (0),
  // except for ties that the month's quota keeps wet (raised to the cut
  // plus the refill amount for a tie of zeros); under the many-ties rule a
  // value below the cut stays as it is while the current occurrence's quota
  // is open. Advances the month's tie counters.
  double ration_ties(int m, std::int32_t length, double x, SeriesState& state) const;

  // The gamma distribution function at x / scale for `fit`, and the
  // quantile of probability p, times scale; each cached per month.
  double model_probability(int m, double x);
  double station_quantile(int m, double p);

 private:
  // The rainfall of a wet day, or nothing when it is written as dry;
  // updates the state's probability, row and rank.
  std::optional<double> transfer_wet(int m, double x, SeriesState& state);
  void empirical_probability(int m, double x, SeriesState& state);
  const MonthRows& rows(int m);

  std::array<MonthFit, 12> months_;
  Method method_;
  AbsentValue absent_;
  std::array<std::optional<MonthRows>, 12> rows_;
  std::array<std::unordered_map<std::uint64_t, double>, 12> cdf_cache_;
  std::array<std::unordered_map<std::uint64_t, double>, 12> quantile_cache_;
};

// The whole-series tie limits of a series of `years` calendar years
// corrected with `transfer`, calibrated on `calibration_years` (> 0) years:
// for each month the nearest integer, halves away from zero, to
// countfill * years / calibration_years, evaluated in that order (INT32_MAX
// where that is more). A series as long as the calibration gets countfill
// itself, raincorr's limit.
// Whether a month rations by the many-ties or the few-ties rule stays the
// calibration's (TieQuota::many).
MonthInts tie_limits(const Transfer& transfer, int years, int calibration_years);

// The month fits of a raincorr run from the arrays its passes leave:
// `gcm_months` the model months after truncation and refill, `obs` and
// `gcm` the statistics of both passes, `posit` and `ties` the model cut,
// `years` = year2 - year1. The cut value is the model value at row
// posit(m) (0 where posit is 0, outside the month, or under method 2).
std::array<MonthFit, 12> run_month_fits(const MonthData& gcm_months, const MonthInts& month_size,
                                        const MonthStats& obs, const MonthStats& gcm,
                                        const MonthInts& posit, const TieInfo& ties, int emp_gamma,
                                        int years);

}  // namespace raincorr

#endif  // RAINCORR_CORRECTION_TRANSFER_H_
