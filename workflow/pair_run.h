// The pairs of a batch, each run in its own folder results/<id>/: convert,
// correct, report, and the record of how it went.
//
// Files: a pair reads its inputs (never writes them: they appear in its
// folder as symbolic links, under names that no step writes) and writes
// only inside results/<id>/, a folder the batch made (it holds the marker
// file .raincorr-batch-pair). A folder there that the batch did not make,
// or a link in its place, is refused and left as it is. The folder's
// status file is written last, whole or not at all, so that only a pair
// that ran to its end counts as done.
#ifndef RAINCORR_WORKFLOW_PAIR_RUN_H_
#define RAINCORR_WORKFLOW_PAIR_RUN_H_

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "workflow/manifest.h"

namespace raincorr::batch {

// The programs a pair needs.
struct Tools {
  std::filesystem::path raincorr, convert, report, apply;
};

// Names raincorr, raincorr-convert, raincorr-report and raincorr-apply in
// the folder `bin`, or as found on PATH when `bin` is empty. Touches
// nothing and never fails:
// a program that is missing fails the step that starts it, with exit status
// 127 and "<program>: cannot be started: <why>" as its message.
Tools find_tools(const std::filesystem::path& bin);

// How a pair went. Written by run_pair as the file "status" of the pair's
// folder, one "key: value" line per field, and read back by the summary.
struct PairStatus {
  std::string id;
  bool ok = false;
  std::string step;     // the step that failed ("convert-obs", "convert-gcm",
                        // "convert-scenario", "raincorr", "raincorr-apply",
                        // "report"), or "done"
  int exit_status = 0;  // of that step: its exit status, 128 + signal when it
                        // crashed, 127 when it could not be started
  std::string message;  // for a failure, the reason the step gave (step.h)
  long days = -1;       // days corrected, as the report counts them; -1 unknown
  // The report's verdict, each the mean over the months of the absolute
  // relative error of a series against the station, as a fraction in the
  // report's own text ("nan" when no month has one); empty without a report.
  // For a cross-validated pair the errors are out of sample.
  std::string mean_error_raw, mean_error_corrected, wet_error_raw, wet_error_corrected;
  std::string verdict;  // what the errors measure: "in-sample" or "out-of-sample"
  // For a pair with a scenario: the relative change of the mean from the
  // calibration years to the period, of the raw and of the corrected model,
  // as fractions in the report's text.
  std::string mean_change_raw, mean_change_corrected;
  std::string report;       // the report's path relative to the results folder
  std::string fingerprint;  // pair_fingerprint() of the pair when it ran
};

// The status file's text and its reading; read_status returns nullopt for a
// file that is missing, unreadable or not in the layout status_text makes.
std::string status_text(const PairStatus& status);
std::optional<PairStatus> read_status(const std::filesystem::path& file);

// A digest (SHA-256, hexadecimal) of everything a pair's results depend on
// that the batch can see: its id, its input paths, their sizes and times
// of last change, the NetCDF cell, the nine arguments and for a
// raincorr-apply row raincorr-apply's. A pair whose digest differs from its
// status's ran on another row or other files. Reads the inputs' metadata
// only.
std::string pair_fingerprint(const Pair& pair);

// True when results/<id>/status records a finished run of `pair` as it
// now is (same fingerprint). Reads only.
bool pair_is_done(const Pair& pair, const std::filesystem::path& results);

// Why the batch may not use results/<id> for a pair: it is a link, or not a
// folder, or a folder with files but without the batch's marker; nullopt
// when it is missing, empty or the batch's own. Reads only.
std::optional<std::string> pair_folder_problem(const std::filesystem::path& results,
                                               const std::string& id);

enum class PairEnd {
  kDone,         // ran to its end (done or failed); its status is written
  kAlreadyDone,  // its status already recorded a finished run; nothing ran
  kUnfinished,   // a step was stopped from outside; no status, runs again
};

struct PairResult {
  PairEnd end = PairEnd::kDone;
  PairStatus status;
  std::string note;  // for an unfinished pair, what stopped it
};

// Runs the pair `pair` in `results`/<id>/ unless it is done already:
//  0. waits for the folder's lock (so that two runs never work on one pair),
//     then clears the folder and marks it as the batch's;
//  1. its inputs appear there under their own names (symbolic links to the
//     manifest's files); a .dly station is converted by `raincorr-convert
//     ghcn --from year1 --to year2-1`; a NetCDF model (or scenario) is
//     copied from the shared conversion with its log (shared_convert.h), or
//     where there is none converted by `raincorr-convert netcdf`; the
//     consoles go to convert.log;
//  2. raincorr runs there with the pair's nine arguments, or for a
//     raincorr-apply row raincorr-apply with its arguments, writing into
//     the folder; the console is saved to run.log;
//  3. raincorr-report runs with the same arguments and --log run.log,
//     writing report.html, its verdict figures to verdict.txt and the dated
//     series to days.csv, or for a raincorr-apply row `raincorr-report
//     --apply .` writing report.html and verdict.txt; its console is saved
//     to report.log;
//  4. the outcome is written to the folder's file "status".
// A step that fails (exits non-zero, crashes, or for raincorr ends without
// its closing "---D O N E---") ends the pair there; that is an outcome, not
// an error. A step stopped by a signal from outside leaves the pair
// unfinished, without a status. Prints nothing. Reads the shared
// conversions in `results`, never writes them. The folder must have been
// made by ensure_results_folder's `results`. Throws BatchError when the
// folder is refused (pair_folder_problem) or its files cannot be made or
// written.
PairResult run_pair(const Pair& pair, const Tools& tools, const std::filesystem::path& results);

// Makes the results folder itself when it is missing (its parent must
// exist: nothing outside it is created). Throws BatchError naming it when
// it cannot be made or is not a folder.
void ensure_results_folder(const std::filesystem::path& results);

struct RunTotals {
  std::size_t done = 0, already_done = 0, unfinished = 0, refused = 0;
};

// Runs `pairs` with `workers` pairs at a time (each pair's steps one after
// another), as run_pair does. Prints to `log` one line per pair that is
// unfinished or refused ("raincorr-batch: pair <id>: ..."); a pair's
// failure never stops the others. After a stop signal (step.h) no further
// pair starts.
RunTotals run_pairs(const std::vector<const Pair*>& pairs, const Tools& tools,
                    const std::filesystem::path& results, int workers, std::ostream& log);

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_PAIR_RUN_H_
