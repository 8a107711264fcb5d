// The files of a pair's folder, results/<id>/, besides the two inputs.
// The manifest check refuses an input whose name is one of these, so that
// no step ever writes through an input's link; the pair's run writes them.
#ifndef RAINCORR_WORKFLOW_PAIR_FILES_H_
#define RAINCORR_WORKFLOW_PAIR_FILES_H_

#include <string>
#include <string_view>
#include <vector>

#include "textio/fields.h"

namespace raincorr::batch::pair_files {

inline constexpr std::string_view kStatus = "status";           // how the pair went; written last
inline constexpr std::string_view kConvertLog = "convert.log";  // raincorr-convert's console
inline constexpr std::string_view kRunLog = "run.log";          // raincorr's console
inline constexpr std::string_view kReportLog = "report.log";    // raincorr-report's console
inline constexpr std::string_view kReport = "report.html";
inline constexpr std::string_view kVerdict = "verdict.txt";  // the report's key=value figures
inline constexpr std::string_view kDays = "days.csv";        // the dated corrected series
// Marks a folder the batch made, so that it clears no folder of the user's.
inline constexpr std::string_view kMarker = ".raincorr-batch-pair";
// raincorr-apply's outputs, written into the pair's folder.
inline constexpr std::string_view kApplyOutputs[] = {"corrected.csv", "in_sample.csv",
                                                     "metrics.csv", "fit.json"};

// Every name written in a pair's folder whose inputs take the names
// `obs_name` and `gcm_name`: the batch's own files, and the files raincorr
// makes under the two name stems (series, class files, markers, the
// prepared weather file, the corrected series) and its scratch files.
inline std::vector<std::string> names_written(const std::string& obs_name,
                                              const std::string& gcm_name) {
  std::vector<std::string> names = {std::string(kStatus), std::string(kConvertLog),
                                    std::string(kRunLog), std::string(kReportLog),
                                    std::string(kReport), std::string(kVerdict),
                                    std::string(kDays),   std::string(kMarker),
                                    "temp.tmp",           "key.tmp"};
  for (const auto& stem : {name_stem(obs_name), name_stem(gcm_name)}) {
    for (const char* suffix : {".pcp", ".pkp", "_y.pcp", "_1s.txt", "_2s.txt"})
      names.push_back(stem + suffix);
    for (int m = 1; m <= 12; ++m) names.push_back(stem + "_" + std::to_string(m) + ".txt");
  }
  for (const char* suffix : {"_.wtd_", "_c.pcp", "_cd.pcp"})
    names.push_back(name_stem(gcm_name) + suffix);
  return names;
}

// Every name written in the folder of a pair that runs raincorr-apply: the
// batch's own files and raincorr-apply's outputs (its temporary names, and
// the report's, begin with '.').
inline std::vector<std::string> names_written_apply() {
  std::vector<std::string> names = {
      std::string(kStatus), std::string(kConvertLog), std::string(kRunLog), std::string(kReportLog),
      std::string(kReport), std::string(kVerdict),    std::string(kMarker)};
  for (const auto output : kApplyOutputs) names.emplace_back(output);
  return names;
}

}  // namespace raincorr::batch::pair_files

#endif  // RAINCORR_WORKFLOW_PAIR_FILES_H_
