#include "report/apply_report.h"

#include <filesystem>
#include <vector>

#include "report/apply_check.h"
#include "report/apply_folder.h"
#include "report/apply_page.h"
#include "report/messages.h"
#include "report/output_files.h"

namespace raincorr::report {

void make_apply_report(const ApplyReportOptions& options, const std::string& made_at) {
  namespace fs = std::filesystem;
  // A folder that is not there is told so, not as a page that cannot be
  // written in it.
  check_apply_dir(options.dir);
  const fs::path dir(options.dir);
  const std::string output =
      options.output.empty() ? (dir / "report.html").string() : options.output;
  std::vector<std::string> kept;
  for (const char* name : {kCorrectedCsv, kInSampleCsv, kMetricsCsv, kFitJson})
    kept.push_back((dir / name).string());
  // Checked before the folder is read, so that a page that could not be
  // written costs nothing; written only once every text is made.
  const auto outputs = check_outputs({output, options.csv, options.summary}, kept);
  const ApplyFolder folder = read_apply_folder(options.dir);
  const RunLayout layout = check_apply_folder(folder);
  if (!options.csv.empty() && folder.kind != RunKind::kScenario) {
    throw refusal("--csv writes the change signal of a scenario, and " + in_quotes(options.dir) +
                      " holds " +
                      (folder.kind == RunKind::kCrossValidation
                           ? "a cross-validation"
                           : "a correction of the calibration's own years") +
                      "; its figures are in " + in_quotes(folder.metrics.path),
                  1);
  }
  std::vector<std::string> texts = {render_apply_page(folder, layout, options.version, made_at)};
  if (!options.csv.empty()) texts.push_back(change_csv(folder.metrics));
  if (!options.summary.empty()) texts.push_back(apply_summary_text(folder, layout));
  StagedOutputs staged(outputs, texts);
  staged.commit();
}

}  // namespace raincorr::report
