// The batch's closing record: summary.csv and index.html in the results
// folder, and the one line that says how many pairs failed.
#ifndef RAINCORR_WORKFLOW_SUMMARY_H_
#define RAINCORR_WORKFLOW_SUMMARY_H_

#include <filesystem>
#include <string>
#include <vector>

#include "workflow/manifest.h"
#include "workflow/pair_run.h"

namespace raincorr::batch {

// The status of every pair of `pairs`, in manifest order, read from
// `results`/<id>/status. A pair without a readable status is a failure
// with exit status -1 and the message that it has not run to its end; a
// status of another row or other input files (pair_fingerprint) one with
// the message that the pair changed after it ran. A raincorr row that ran
// has the verdict in-sample. Reads only.
std::vector<PairStatus> collect_statuses(const std::vector<Pair>& pairs,
                                         const std::filesystem::path& results);

// summary.csv: a header line, then one row per pair in the order given:
// id, status (ok or failed), exit_status, message, days, mean_error_raw,
// mean_error_corrected, wet_error_raw, wet_error_corrected (the report's
// fractions, as it wrote them; out of sample for a cross-validated pair),
// report, verdict (in-sample or out-of-sample), mean_change_raw,
// mean_change_corrected (a scenario's change of the mean, the report's
// fractions). Cells holding a comma, a quote or a line end are quoted (""
// inside).
std::string summary_csv(const std::vector<PairStatus>& statuses);

// index.html: one self-contained page (inline CSS, the figure an SVG image
// inside the page, no script, no external resource). It opens with a
// figure of every pair that has a verdict, the raw against the corrected
// error (monthly mean and wet-day frequency, in per cent, with the line of
// no change; out of sample for a cross-validated pair), drawn by the
// report's chart module; then the table, the failures first (in manifest
// order), then the others from the worst verdict down (the larger of the
// two corrected errors, by magnitude). The errors and changes are shown in
// per cent with one decimal, as the reports show them (a change with its
// sign).
// Each id links its report, or for a failure the log of the step that
// failed.
std::string index_html(const std::vector<PairStatus>& statuses);

// "N of M pairs failed: <the first five ids>[ and K more]; see <index>",
// or "0 of M pairs failed; see <index>".
std::string failure_line(const std::vector<PairStatus>& statuses,
                         const std::filesystem::path& index);

// Writes summary.csv and index.html into `results` (each created or
// replaced whole, never through a link: write_file_atomically). Throws
// BatchError when they cannot be written.
void write_summary(const std::vector<PairStatus>& statuses, const std::filesystem::path& results);

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_SUMMARY_H_
