#include "monthly/truncate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "monthly/month_rules.h"
#include "textio/fields.h"

namespace raincorr {
namespace {

std::size_t idx(int m) { return static_cast<std::size_t>(m - 1); }

// "label( m)=    v": month in 2 columns, one blank, value in 4 columns.
void print_value(std::ostream& console, const char* label, int m, std::int32_t v) {
  console << label << '(' << int_field(m, 2) << ")= " << int_field(v, 4) << '\n';
}

void print_posit(std::ostream& console, const MonthInts& posit) {
  for (int m = 1; m <= 12; ++m)
    if (posit[idx(m)] != 0) print_value(console, "posit", m, posit[idx(m)]);
}

void print_block(std::ostream& console, const char* heading, const char* label,
                 const MonthInts& values) {
  // The separating line is an empty list-directed write: one blank.
  console << " \n" << heading << '\n';
  for (int m = 1; m <= 12; ++m) print_value(console, label, m, values[idx(m)]);
}

}  // namespace

void TRUNCATE_H2(const MonthData& month_data, const MonthInts& month_size, MonthInts& posit,
                 double thresh, std::ostream& console) {
  for (int m = 1; m <= 12; ++m)
    posit[idx(m)] = count_at_or_below(month_values(month_data, month_size, m), thresh);
  console << "Truncating monthly group arrays of historical data at...\n";
  print_posit(console, posit);
}

void TRUNCATE_GCM2(MonthData& month_data, const MonthInts& month_size, MonthInts& posit,
                   int emp_gamma, int years, TieInfo& ties, std::ostream& console) {
  console << "Truncating monthly group arrays of daily GCM data at...\n";
  if (emp_gamma == 2) {
    // The multiplicative adjustment needs no cut at the station's dry days:
    // posit becomes the GCM's own count of dry days. The row bound against
    // the fullest month means a month as full as that one never counts its
    // last (largest) value.
    const auto rows = static_cast<std::int32_t>(largest_count(month_size));
    for (int m = 1; m <= 12; ++m) {
      const std::int32_t counted = std::min(month_size[idx(m)], rows - 1);
      posit[idx(m)] = count_dry(std::span<const double>(
          month_data.column(m), static_cast<std::size_t>(std::max(counted, 0))));
    }
  } else {
    ties.case_.fill(0);
    ties.data2alloc.fill(0);
    for (int m = 1; m <= 12; ++m) {
      if (posit[idx(m)] == 0) continue;
      const ModelCut cut =
          cut_model_month(month_values(month_data, month_size, m), posit[idx(m)], years);
      posit[idx(m)] = cut.posit;
      ties.case_[idx(m)] = cut.tie_case;
      if (cut.countfill) ties.countfill[idx(m)] = *cut.countfill;
      ties.data2alloc[idx(m)] = cut.data2alloc;
    }
  }
  print_posit(console, posit);
  print_block(console, "Determining which case...", "case", ties.case_);
  print_block(console, "Refill or Not???...", "countfill", ties.countfill);
  print_block(console, "Data to allocate..", "data2alloc", ties.data2alloc);
}

}  // namespace raincorr
