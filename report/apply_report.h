// raincorr-report --apply DIR: one HTML page about the output folder of a
// raincorr-apply run.
//
// What the page promises about files, as the page about a raincorr run
// does (report.h):
// - It reads the folder's corrected.csv, in_sample.csv, metrics.csv and
//   fit.json, each once, and writes none of them: an output that names one
//   of them (also through a link) is refused.
// - It writes only the outputs it is given, whole or not at all, checked
//   before the folder is read (output_files.h).
// - Every figure is computed from the folder's files as written, once they
//   are checked to be the files of one run (apply_check.h).
#ifndef RAINCORR_REPORT_APPLY_REPORT_H_
#define RAINCORR_REPORT_APPLY_REPORT_H_

#include <string>

namespace raincorr::report {

struct ApplyReportOptions {
  std::string dir;      // raincorr-apply's output folder
  std::string output;   // the page; empty: DIR/report.html
  std::string csv;      // a scenario's change signal (apply_page.h); empty: none
  std::string summary;  // the verdict as key=value lines; empty: none
  std::string version;  // raincorr-report's
};

// Checks the outputs, reads and checks the folder and writes the page, and
// the CSV and the summary when asked. Prints nothing. Throws RunStop on
// standard error: status 1 for an output that names a file of the folder
// or another output, or that is a link, a folder or a device other than a
// character device, and for --csv of a folder that holds no scenario;
// status 2 for a folder that is missing, incomplete, damaged or not of one
// run (apply_folder.h, apply_check.h), or an output that cannot be
// written. Every output is then as it was before.
void make_apply_report(const ApplyReportOptions& options, const std::string& made_at);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_APPLY_REPORT_H_
