// corrected.csv: the application days and what the correction made of
// them, one row per day in date order, every figure as the shortest text
// that reads back as the same double (std::to_chars), so that each can be
// recomputed from the file and rounding a value as raincorr does gives
// raincorr's text.
//
// Pure text: no files, no console.
#ifndef RAINCORR_APPLY_DAY_TABLE_H_
#define RAINCORR_APPLY_DAY_TABLE_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apply/correct_period.h"
#include "datafiles/weather_extract.h"

namespace raincorr::apply {

// The columns, in this order: date (ISO), model_mm, corrected_mm,
// probability (when `probability`), delta (when `delta`), then block (the
// years of the day's block, "2041-2070") or, when `folds` is given, fold
// (the day's fold, 1..K). An absent probability or delta is an empty cell.
struct DayTableColumns {
  bool probability = false;
  bool delta = false;
  std::span<const int> folds;  // one per day, 0-based; empty: a block column
};

// The CSV text, header first, each line ending with a line feed, handed to
// `write` in pieces of some hundred kilobytes, in order, for a table written
// to a file as it is made. `corrected` holds one entry per day of `days`.
void write_day_table(std::span<const SeriesDay> days, const CorrectedSeries& corrected,
                     const DayTableColumns& columns,
                     const std::function<void(std::string_view)>& write);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_DAY_TABLE_H_
