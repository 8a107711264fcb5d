// The figures of the page about a raincorr-apply run, each computed from
// metrics.csv as written, by rules simple enough to redo by hand:
//
// Verdict. The relative errors of the monthly mean and of the wet-day
// frequency against the station are metrics.csv's rel of "mean" and
// "wet_freq" in months 1..12; their means over the months are taken as
// on raincorr's own page (monthly_summary.h: a month counts when both its
// errors, the raw model's and the correction's, are defined).
//
// Further than raw. A correction made an index worse in a group when its
// distance from the station is larger than the raw model's:
// |diff of the correction| > |diff of the raw model|, both defined.
//
// Change signal. For the mean, the wet-day frequency and the 95th
// percentile of the wet days, per month and for the year: the model's
// change (raw_application against raw, the calibration years) beside the
// corrected change (corrected_application against corrected).
//   mean, p95_wet:  change = application / calibration - 1, undefined where
//                   either is undefined or the calibration's is 0; the
//                   correction kept the model's change when
//                   |(1 + corrected change) / (1 + raw change) - 1| <= 0.10
//                   (the factors agree within 10 %), undefined where the
//                   raw factor is 0.
//   wet_freq:       change = application - calibration (a fraction of the
//                   days; the page shows percentage points); kept when
//                   |corrected change - raw change| <= 0.02 (2 points).
//
// Pure computations: no files, no console, nothing fails.
#ifndef RAINCORR_REPORT_APPLY_FIGURES_H_
#define RAINCORR_REPORT_APPLY_FIGURES_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "apply/metrics.h"
#include "report/apply_folder.h"
#include "report/monthly_summary.h"

namespace raincorr::report {

// The tolerances of "kept" above.
inline constexpr double kFactorTolerance = 0.10;
inline constexpr double kWetPointsTolerance = 0.02;

// The verdict of series `corrected` against the station, with `raw` for
// the raw model; both must be series of `metrics`, as must "station".
Verdict metrics_verdict(const MetricsTable& metrics, std::string_view raw,
                        std::string_view corrected);

// Whether series `corrected` is further from the station than series `raw`
// for index `index` in group `group` (0..11 the months, 12 the year).
bool further_than_raw(const MetricsTable& metrics, std::string_view raw, std::string_view corrected,
                      std::size_t group, std::size_t index);

// The indices of the change signal, in the page's order.
inline constexpr std::array<apply::Index, 3> kChangeIndices = {apply::kMean, apply::kWetFreq,
                                                               apply::kP95Wet};

struct Change {
  apply::Figure raw;        // the model's change
  apply::Figure corrected;  // the corrected series' change
  std::optional<bool> kept;
};

// Per index of kChangeIndices and group.
using ChangeSignal = std::array<std::array<Change, apply::kGroupCount>, kChangeIndices.size()>;

// The change signal of a scenario run's metrics (series raw, corrected,
// raw_application and corrected_application).
ChangeSignal change_signal(const MetricsTable& metrics);

// The change of one index between two figures by the rules above.
apply::Figure index_change(apply::Index index, const apply::Figure& calibration,
                           const apply::Figure& application);

// Whether a corrected change kept a raw change of one index.
std::optional<bool> change_kept(apply::Index index, const apply::Figure& raw,
                                const apply::Figure& corrected);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_APPLY_FIGURES_H_
