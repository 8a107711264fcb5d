// metrics.csv: the indices of metrics.h for every series of a run, per
// calendar month and for the whole window, with each figure's difference
// from the station's and its relative difference.
//
// Long format, one row per month, index and series:
//   month,index,series,value,diff,rel
// month is 1..12 or "year" (every day of the series); index is one of
// kIndexNames, in that order; series is the series' name, in the order
// given. value, diff and rel are the shortest text that reads back as the
// same double, and empty where the figure is undefined (metrics.h): never 0
// for a figure that has no value. A month that none of the series has a
// day in (outside the window) has no rows.
//
// Pure text: no files, no console; the series are tallied on threads of
// their own.
#ifndef RAINCORR_APPLY_METRICS_FILE_H_
#define RAINCORR_APPLY_METRICS_FILE_H_

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apply/metrics.h"

namespace raincorr::apply {

// A series of metrics.csv whose tally (SeriesTally, with the run's
// threshold) is made on a thread of its own from the moment the series is
// known, beside the rest of the run.
struct TalliedSeries {
  std::string name;
  std::future<SeriesTally> tally;  // throws SeriesFailure as SeriesTally does
};
TalliedSeries start_tally(std::string name, std::function<SeriesTally()> make);

// The metrics.csv text of tallied `series`, with `station` the index of the
// station's series among them. With a station, every series' ks_wet is
// against the station's wet days and diff and rel against its figures;
// without one (none), ks_wet, diff and rel are empty. Waits for the
// tallies; throws the SeriesFailure of the station's first, then of the
// series in order.
std::string metrics_csv(std::vector<TalliedSeries>& series, std::optional<std::size_t> station);

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_METRICS_FILE_H_
