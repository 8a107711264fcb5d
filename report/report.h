// raincorr-report: one HTML page that shows what a raincorr run did.
//
// What the report promises about files:
// - It reads the run's inputs, the files the run left and the log, and
//   writes none of them: an output that names one of them (also through a
//   hard or a symbolic link) is refused.
// - It writes only the outputs it is given: the page, and the CSV and the
//   summary when asked, with no temporary folder besides (the window days
//   of both inputs are taken again in memory).
// - Outputs appear whole or not at all: each is checked before the run is
//   read and written under a temporary name in its own folder, and all are
//   renamed only once every text is made; a failure leaves none of them
//   and leaves what was there before as it was.
// - A symbolic link, a folder, a block device or a socket given as an
//   output is refused, and so is a read-only file; a FIFO or a character
//   device (/dev/null) is written through and never replaced. Two outputs
//   naming one file are refused.
// - The page scores only data the run used: inputs whose window values
//   differ from the run's files, and arguments the run did not have, are
//   refused (see run_files.h).
// output_files.h has the details.
#ifndef RAINCORR_REPORT_REPORT_H_
#define RAINCORR_REPORT_REPORT_H_

#include <ctime>
#include <string>
#include <vector>

namespace raincorr::report {

struct ReportOptions {
  std::vector<std::string> args;  // the run's arguments, as given to raincorr
  std::string log;                // the run's console log; empty: no audit
  std::string output;             // the page; empty: <gcm stem>_report.html
  std::string csv;                // the days as CSV; empty: none
  std::string summary;            // the verdict as key=value lines; empty: none
  std::string version;            // of both programs
};

// The time shown as the report's making, in UTC ("2026-12-11 11:46:54
// UTC"): `source_date_epoch` (seconds since 1970, from the environment)
// when it is set, else `now`. Throws RunStop (status 1, naming the reason)
// when it is set but is not a whole number of seconds, or shows a time
// before 1970 or after 9999-12-31 23:59:59 UTC (no four-digit year).
std::string report_time(const char* source_date_epoch, std::time_t now);

// Checks the outputs, reads the run of `options.args` in the working
// directory (see run_files.h and run_log.h) and writes the page, and the
// CSV and summary when asked, under the rules above. Prints nothing.
// Throws RunStop: status 1 for arguments that raincorr itself would refuse
// and for an output that names an input, a file the run left, the log or
// another output, or that is a link, a folder or a device other than a
// character device; status 2 for a missing, changed or mismatched file or
// log, or an output that cannot be written (missing or read-only folder,
// read-only file, a full disk). Every output is then as it was before.
void make_report(const ReportOptions& options, const std::string& made_at);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_REPORT_H_
