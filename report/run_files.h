// Reading what a raincorr run left in its folder, for the report.
//
// Reads, in the current working directory and never writing there: both
// input files, the GCM series the run kept (<gcm>.pcp, dated), the
// corrected series (<gcm>_cd.pcp), the detail file (<gcm>_c.pcp, methods 0
// and 1) and the value files <obs>.pkp and <gcm>.pkp. The window days of
// both inputs are taken again in memory, as the run took them: the weather
// file's as the extraction selects them, the GCM file's as the preparation
// and the extraction make them. Writes no file and prints nothing.
#ifndef RAINCORR_REPORT_RUN_FILES_H_
#define RAINCORR_REPORT_RUN_FILES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "report/messages.h"
#include "report/monthly_summary.h"

namespace raincorr::report {

struct InputFile {
  std::string name;
  std::uintmax_t size = 0;
  std::string sha256;  // lower-case hex
};

struct RunFiles {
  InputFile observed;               // file1
  InputFile gcm;                    // file2
  std::vector<DatedValue> station;  // the window days of file1, in file order
  std::vector<DatedValue> raw;      // <gcm>.pcp
  std::vector<double> corrected;    // <gcm>_cd.pcp, one per record of <gcm>.pcp
  // Per month, the observed gamma shape and scale as the detail file
  // prints them (F8.4) on the first day of the month it holds; empty for a
  // month it does not hold and for method 2.
  std::array<std::string, 12> detail_alpha;
  std::array<std::string, 12> detail_beta;
};

// Reads the run of `params` from the working directory. `rerun` is the
// command line of that run, shown in messages as what to do.
// Throws RunStop (standard error, status 2) with a message that names the
// files and says to run raincorr first with the same arguments:
// - when an input or output file is missing or unreadable (with the
//   system's reason), or a line of one is not what the run writes;
// - when an output's length or days disagree with the series the run kept
//   (<gcm>_cd.pcp, <gcm>_c.pcp, <gcm>.pkp against <gcm>.pcp), or the
//   detail file's corrected values differ from <gcm>_cd.pcp (a method-2
//   run leaves the detail file of the run before it);
// - when the detail file was written by the other method (found rows are
//   filled in by method 1 only);
// - when an input's window values now differ from those the run took, in
//   count or at a day, naming the first day (<obs>.pkp against the weather
//   file, <gcm>.pcp against the GCM file prepared again), or the window
//   cannot be taken from an input as the run took it.
RunFiles read_run(const RunParams& params, const std::string& rerun);

// SHA-256 of the whole file `path` in lower-case hex; throws RunStop
// (status 2) when the file cannot be read.
std::string file_sha256(const std::string& path);

// SHA-256 of `text` in lower-case hex: the digest of a file read whole.
std::string text_sha256(std::string_view text);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_RUN_FILES_H_
