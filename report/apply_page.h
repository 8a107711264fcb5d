// The page about a raincorr-apply run, its summary for scripts and its
// change signal as CSV, made from a folder read and checked by
// apply_folder.h and apply_check.h.
//
// Pure functions from the folder's figures to text: no files, no console.
#ifndef RAINCORR_REPORT_APPLY_PAGE_H_
#define RAINCORR_REPORT_APPLY_PAGE_H_

#include <string>

#include "report/apply_check.h"
#include "report/apply_folder.h"

namespace raincorr::report {

// One self-contained HTML page (UTF-8) in the frame of sections.h: no
// script, no external resource, every chart an SVG image inside it. After
// a header (the run's command line, method, threshold, window, years, folds
// or blocks, inputs and versions):
// - a cross-validation: the verdict out-of-sample first, then in-sample,
//   the monthly charts of the station, the raw model and both corrections,
//   the indices and the calibration;
// - a scenario: the change signal, the calibration years' verdict
//   (in-sample), the indices of all five series and the calibration;
// - a run on the calibration's own years: the verdict (in-sample, with a
//   pointer to --cross-validate), the monthly charts, the indices and the
//   calibration.
// At the end, the files: the inputs with the SHA-256 fit.json records, and
// the name, size and SHA-256 of every file of the folder read.
// `version` is raincorr-report's, `made_at` the time shown.
std::string render_apply_page(const ApplyFolder& folder, const RunLayout& layout,
                              const std::string& version, const std::string& made_at);

// The page's verdict for scripts, one key=value per line:
//   kind            cross-validation, scenario or in-sample
//   method          gamma, empirical, scaling or qdm
//   calibration     FIRST-LAST
//   period          FIRST-LAST, the years of corrected.csv
//   folds / blocks  how many (cross-validation / otherwise)
//   mean_error_raw, mean_error_in_sample, mean_error_out_of_sample (a
//   cross-validation) or mean_error_corrected (the calibration years, in
//   sample), and the same for wet_error_: means over the months of the
//   absolute relative error against the station, as fractions with 6
//   decimals ("nan" when no month has one);
//   mean_months, wet_months  the months those means cover (of the
//                   out-of-sample verdict for a cross-validation);
//   for a scenario, over the year: mean_change_raw, mean_change_corrected,
//   wet_change_raw, wet_change_corrected, p95_change_raw,
//   p95_change_corrected (fractions with 6 decimals, "nan" when
//   undefined) and mean_kept, wet_kept, p95_kept (yes, no or nan);
//   verdict         what the errors measure: out-of-sample for a
//                   cross-validation, in-sample otherwise.
std::string apply_summary_text(const ApplyFolder& folder, const RunLayout& layout);

// The change signal of a scenario as CSV, one row per month of the window
// and the year ("year"), for mean, wet_freq and p95_wet:
//   month,index,raw_calibration,raw_application,corrected_calibration,
//   corrected_application,raw_change,corrected_change,kept
// the four figures as metrics.csv has them, the changes by the rules of
// apply_figures.h (fractions; for wet_freq a difference of fractions), kept
// yes or no; an undefined figure is an empty cell. Every number is the
// shortest text that reads back as the same double.
std::string change_csv(const MetricsTable& metrics);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_APPLY_PAGE_H_
