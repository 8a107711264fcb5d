// Sorting a month's rainfall values: the array std::sort makes of them,
// made faster where the values allow.
//
// Pure functions on values in memory: no files, no console.
#ifndef RAINCORR_CORRECTION_VALUE_SORT_H_
#define RAINCORR_CORRECTION_VALUE_SORT_H_

#include <span>

namespace raincorr {

// Sorts `values` ascending into the very array that std::sort(values)
// gives, bit for bit. Equal doubles are the same bits but for 0 and -0,
// whose order among themselves a sort leaves to its own course, and NaN
// has no order: values holding either are sorted by std::sort itself.
// Otherwise values that are all whole tenths of a millimetre (k / 10 for
// an integer k, as rainfall written with one decimal reads) are sorted by
// counting each k, and any others by parts: the negative values, the
// zeros, which need no sorting (most days of a month are dry), then the
// positive values.
void sort_values(std::span<double> values);

}  // namespace raincorr

#endif  // RAINCORR_CORRECTION_VALUE_SORT_H_
