// The folds of a cross-validation: the calibration period cut into blocks
// of consecutive whole years. Each fold is corrected with a calibration made
// on all the other years of the period.
//
// Pure computations: no files, no console. A number of folds that cannot be
// made is refused with FoldFailure; otherwise nothing fails but
// std::bad_alloc.
#ifndef RAINCORR_APPLY_FOLDS_H_
#define RAINCORR_APPLY_FOLDS_H_

#include <span>
#include <stdexcept>
#include <vector>

#include "apply/metrics.h"

namespace raincorr::apply {

// The calendar years first..last, both included.
struct YearRange {
  int first = 0;
  int last = 0;
  friend bool operator==(const YearRange&, const YearRange&) = default;
};

// A refused number of folds; `what()` gives the reason, without the program
// name or the option, which the caller adds.
class FoldFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `k` folds of the years of `period`, in year order, together covering the
// period exactly: consecutive years, the fold sizes differing by at most
// one year, the earlier folds taking the extra years (10 years in 3 folds:
// 4, 3 and 3 years). Throws FoldFailure when the period holds no year
// (last < first), when k < 2, or when k exceeds the number of years.
std::vector<YearRange> make_folds(YearRange period, int k);

// Leave one year out: one fold per year of `period`. Throws FoldFailure as
// make_folds does, so a period of a single year is refused.
std::vector<YearRange> leave_one_out(YearRange period);

inline constexpr int kNoFold = -1;

// The index in `folds` (as make_folds returns them) of the fold holding
// calendar year `year`; kNoFold when the year is outside the period.
int fold_of_year(std::span<const YearRange> folds, int year);

// fold_of_year of the calendar year of every date, in the order given: a
// day belongs to the fold holding its calendar year. With a window across
// the year end this cuts seasons: the December of a season is in the fold
// of its year and the January after it in the fold of the next year, and a
// calibration on the other folds keeps the rest of a season whose other
// part is being corrected.
std::vector<int> fold_of_days(std::span<const YearRange> folds, std::span<const Date> dates);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_FOLDS_H_
