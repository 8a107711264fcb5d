// What a batch checks before anything runs, and which of its pairs still
// have to run, in which chunks (one workflow job runs one chunk).
#ifndef RAINCORR_WORKFLOW_PLAN_H_
#define RAINCORR_WORKFLOW_PLAN_H_

#include <filesystem>
#include <string>
#include <vector>

#include "workflow/input_span.h"
#include "workflow/manifest.h"
#include "workflow/shared_convert.h"

namespace raincorr::batch {

// Every check of `pairs` (read from `manifest`) beyond the manifest's own:
//  - each input holds the pair's years (coverage_problems), read from the
//    ends of each file once;
//  - with a `results` folder (not empty): it is a folder or can be made in
//    an existing parent; it holds neither the manifest nor any input (the
//    batch writes there, so inputs must live elsewhere); no pair's folder
//    there is refused (pair_folder_problem); summary.csv and index.html, if
//    there, are regular files; the batch's own .raincorr-batch/ and its
//    models/, if there, are folders and not links.
// Reads only. Throws ManifestError with every problem, one per line, those
// of a pair as "<manifest>:<line>: <reason>".
void check_pairs(const std::filesystem::path& manifest, const std::vector<Pair>& pairs,
                 const std::filesystem::path& results);

// An estimate of the core-seconds a pair's steps take, from its number of
// years (raincorr and its report, a few milliseconds a year on a current
// machine) and its conversions; for sizing chunks, never for results.
double pair_seconds(const Pair& pair);

struct PlanOptions {
  std::size_t chunk_size = 0;  // pairs per chunk; 0: about a minute of work
  int threads = 1;             // cores of one chunk's job
};

struct Chunk {
  std::vector<const Pair*> pairs;
  double seconds = 0;                 // estimated core-seconds of its pairs
  std::vector<std::size_t> converts;  // the conversions it waits for (Plan::converts)
};

// One model file set converted once for the pairs that need it
// (shared_convert.h), on one core.
struct Conversion {
  ModelGroup group;
  double seconds = 0;  // estimated
};

struct Plan {
  std::size_t pairs = 0;  // in the manifest
  std::size_t done = 0;   // with a finished run of the pair as it now is
  std::vector<Conversion> converts;
  std::vector<Chunk> chunks;
};

// An estimate of the seconds a shared conversion takes: the model files
// read whole (unpacked) once, and a little per cell. Reads the files'
// sizes.
double conversion_seconds(const ModelGroup& group);

// The pairs of `pairs` that are not done in `results` (pair_is_done), in
// manifest order, cut into chunks of options.chunk_size pairs, or with 0
// into chunks of about a minute of estimated work on options.threads
// cores; and the model file sets to convert first (groups_to_convert),
// each chunk waiting for those its pairs use. Reads only.
Plan make_plan(const std::vector<Pair>& pairs, const std::filesystem::path& results,
               const PlanOptions& options);

// The wall-clock minutes to ask for a chunk's job on `threads` cores: three
// times its estimate, and 5 minutes more for starting and for slow disks.
int chunk_minutes(const Chunk& chunk, int threads);

// The plan for the workflow: a first line "# raincorr-batch plan: ..."
// (pairs, finished before, to run, model conversions, chunks), then one
// line per conversion of tab-separated fields: "convert", its index, the
// minutes to ask for, and its model files; then one line per chunk:
// "chunk", its index, the minutes to ask for, its ids separated by blanks,
// the indices of the conversions it waits for separated by blanks, and
// each input file of its pairs once.
std::string plan_text(const Plan& plan, int threads);

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_PLAN_H_
