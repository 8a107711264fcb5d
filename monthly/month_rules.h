// The rules that shape one calendar month of a series: where its dry days
// end, how ties at the model's cut are counted and refilled, and the
// month's moments and gamma fit.
//
// The correction's numbers are made here and only here: raincorr's monthly
// stages read their files, call these functions and print what they
// return, and the companions call them on series held in memory. Pure
// functions on a month's values: no files, no console, no failure.
#ifndef RAINCORR_MONTHLY_MONTH_RULES_H_
#define RAINCORR_MONTHLY_MONTH_RULES_H_

#include <cstdint>
#include <optional>
#include <span>

namespace raincorr {

// The refill amount: 0.1 held as a 4-byte real, widened to 8 bytes
// (0.10000000149011612). The correction adds the same constant to a zero
// tie and then finds the day in the month by exact comparison, so both must
// carry the same bits.
inline constexpr double kRefill = static_cast<double>(0.1f);

// The number of `values` at or below `thresh`: in a month sorted ascending,
// the row of its last dry day (0 when it has none).
std::int32_t count_at_or_below(std::span<const double> values, double thresh);

// The number of `values` at or below zero: the model's own dry days, which
// the multiplicative adjustment cuts at instead of the station's count.
std::int32_t count_dry(std::span<const double> values);

// How many of `countfill` ties each year's occurrence of the month may keep:
// the nearest integer to countfill / years, halves away from zero. A year2
// before year1 gives a negative number of years and so a negative share,
// which the correction reads as "keep none". With no year at all the
// quotient has no integer value; there is no year to ration over and no
// tie is kept.
std::int32_t ties_per_year(std::int32_t countfill, int years);

// How a model month was cut at the station's dry-day count.
struct ModelCut {
  // The cut row: the station's count, or the month's last row when the
  // value at the cut repeats to the month's end.
  std::int32_t posit = 0;
  std::int32_t tie_case = 0;  // 0 no tie at the cut, 1 zeros, 2 equal wet values
  // Values after the cut equal to the value at the cut; none when the cut
  // is at the month's last row or its run of ties reaches the end.
  std::optional<std::int32_t> countfill;
  // Ties that may stay wet in each year's occurrence of the month: the
  // nearest integer (halves away from zero) to countfill / years when
  // countfill > years, else 0.
  std::int32_t data2alloc = 0;
};

// Cuts the model month `sorted` (ascending, row 1 is element 0) at row
// `posit` (the station's dry-day count), classifies the tie at the cut and
// counts it. A tie of zeros (case 1) is refilled in place: the zeros after
// the cut become kRefill. `years` rations the ties over the series (a
// negative count of years gives a negative quota, read as "keep none"; 0
// years keep none). A cut at row 0 or at the last row has nothing after it
// to compare and changes nothing (case 0). Never reads past the month.
ModelCut cut_model_month(std::span<double> sorted, std::int32_t posit, int years);

// A month's moments and gamma fit, each present only where the month's
// values allow it.
struct Moments {
  std::optional<double> mean;      // needs a cut (posit != 0) and a wet value
  std::optional<double> variance;  // needs a cut and, unless the month has no wet value, two
  // Shape and scale by the method of moments, present together when the
  // variance is present and not zero; a quotient that is not a number is
  // 0, an infinite scale (zero mean) is kept.
  std::optional<double> alpha;
  std::optional<double> beta;
};

// Moments of the wet values of `sorted` (rows posit+1..n of the month in
// ascending order). The mean adds each value divided by the divisor, in
// row order. With `whole_month` (the multiplicative adjustment) the
// divisors count every day of the month, n and n - 1, instead of the wet
// values, w and w - 1; the sums still run over the wet values. A month
// without wet values has no mean and an empty sum divided by its divisor
// as variance (a negative zero for w - 1 = -1, so no fit; NaN for a
// one-day month under `whole_month`, so a fit of 0 and 0).
Moments month_moments(std::span<const double> sorted, std::int32_t posit, bool whole_month);

}  // namespace raincorr

#endif  // RAINCORR_MONTHLY_MONTH_RULES_H_
