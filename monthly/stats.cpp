#include "monthly/stats.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "monthly/month_rules.h"
#include "textio/fields.h"

namespace raincorr {
namespace {

std::size_t idx(int m) { return static_cast<std::size_t>(m - 1); }

// "label( m)=  value": month in 2 columns, one blank, value in F9.3.
void print_value(std::ostream& console, const char* label, int m, double v) {
  console << label << '(' << int_field(m, 2) << ")= " << fixed_field(v, 9, 3) << '\n';
}

}  // namespace

void STATS2(const MonthData& month_data, const MonthInts& month_size, const MonthInts& posit,
            MonthStats& stats, int emp_gamma, std::ostream& console) {
  // Under the multiplicative adjustment the dry days count as zeros, so the
  // divisors run over the whole month; the sums still cover the wet values.
  const bool whole_month = emp_gamma == 2;
  std::array<Moments, 12> months;
  for (int m = 1; m <= 12; ++m) {
    months[idx(m)] =
        month_moments(month_values(month_data, month_size, m), posit[idx(m)], whole_month);
  }

  // A month that a step skips keeps what `stats` held.
  console << "\nCalculating statistics...\n";
  console << "Measures of central tendency...\n";
  for (int m = 1; m <= 12; ++m) {
    if (const auto mean = months[idx(m)].mean) {
      stats.mean[idx(m)] = *mean;
      print_value(console, "mean", m, *mean);
    }
  }
  console << "\nMeasures of dispersion...\n";
  for (int m = 1; m <= 12; ++m) {
    // A month without wet values prints the empty sum over its divisor as
    // it comes: a negative zero, or NaN for a one-day month under the
    // multiplicative adjustment.
    if (const auto variance = months[idx(m)].variance)
      print_value(console, "variance", m, *variance);
  }
  console << "\nGamma parameters...\n";
  for (int m = 1; m <= 12; ++m) {
    const Moments& month = months[idx(m)];
    if (!month.alpha) continue;
    stats.alpha[idx(m)] = *month.alpha;
    print_value(console, "alpha", m, *month.alpha);
    stats.beta[idx(m)] = *month.beta;
    print_value(console, "beta ", m, *month.beta);
  }
}

}  // namespace raincorr
