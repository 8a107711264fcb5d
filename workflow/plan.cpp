#include "workflow/plan.h"

#include <cmath>
#include <map>
#include <set>

#include "workflow/batch_error.h"
#include "workflow/pair_run.h"
#include "workflow/safe_files.h"

namespace raincorr::batch {
namespace fs = std::filesystem;

namespace {

// A chunk holds about this much work per core of its job: long enough that
// starting the job is a small part of it, short enough that a lost job
// costs little and a queue fills many cores.
constexpr double kChunkSeconds = 60.0;

// True when `path` lies inside the folder `folder` (both absolute and
// without links).
bool is_inside(const fs::path& path, const fs::path& folder) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing separator of "dir/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::string where(const fs::path& manifest, const Pair& p) {
  return manifest.string() + ":" + std::to_string(p.line) + ": ";
}

std::string results_problems(const fs::path& manifest, const std::vector<Pair>& pairs,
                             const fs::path& results) {
  std::error_code ec;
  const auto st = fs::status(results, ec);
  if (fs::exists(st) && !fs::is_directory(st))
    return "results " + quoted(results) + " is not a folder\n";
  if (!fs::exists(st) && !fs::is_directory(fs::absolute(results).parent_path()))
    return "results folder " + quoted(results) + " cannot be made: its parent folder " +
           quoted(fs::absolute(results).parent_path()) + " does not exist\n";
  std::string problems;
  const fs::path folder = fs::weakly_canonical(fs::absolute(results));
  if (is_inside(fs::weakly_canonical(fs::absolute(manifest)), folder))
    problems += "results folder " + quoted(results) + " holds the manifest " + quoted(manifest) +
                "; give the batch a folder of its own\n";
  std::set<std::string> seen;
  for (const auto& p : pairs) {
    for (const auto& input : p.inputs()) {
      if (!seen.insert(input.string()).second) continue;
      if (is_inside(fs::weakly_canonical(input), folder))
        problems += where(manifest, p) + "the input " + quoted(input) +
                    " lies in the results folder " + quoted(results) +
                    ", where the batch writes; keep inputs elsewhere\n";
    }
    if (const auto why = pair_folder_problem(results, p.id))
      problems += where(manifest, p) + *why + "\n";
  }
  for (const char* own : {"summary.csv", "index.html"}) {
    const auto own_st = fs::symlink_status(results / own, ec);
    if (fs::exists(own_st) && !fs::is_regular_file(own_st))
      problems +=
          quoted(results / own) + " is not a regular file; the batch writes its own file there\n";
  }
  return problems;
}

}  // namespace

void check_pairs(const fs::path& manifest, const std::vector<Pair>& pairs,
                 const fs::path& results) {
  std::string problems;
  SpanReader spans;
  for (const auto& p : pairs)
    for (const auto& why : coverage_problems(p, spans)) problems += where(manifest, p) + why + "\n";
  if (!results.empty()) problems += results_problems(manifest, pairs, results);
  if (!problems.empty()) throw ManifestError(problems);
}

double pair_seconds(const Pair& pair) {
  // Measured on 30-year pairs: about 1.5 ms a year for raincorr and its
  // report together, 10 ms to start the programs, and more for each
  // conversion, which reads a whole station record or model series.
  double s = 0.01 + 0.0015 * (pair.window.year2 - pair.window.year1);
  if (pair.obs_ghcn) s += 0.02;
  if (pair.gcm_netcdf) s += 0.05 * static_cast<double>(pair.gcm.size());
  return s;
}

Plan make_plan(const std::vector<Pair>& pairs, const fs::path& results,
               const PlanOptions& options) {
  Plan plan;
  plan.pairs = pairs.size();
  const double budget = kChunkSeconds * std::max(1, options.threads);
  for (const auto& p : pairs) {
    if (pair_is_done(p, results)) {
      ++plan.done;
      continue;
    }
    const double s = pair_seconds(p);
    const bool full =
        plan.chunks.empty() ||
        (options.chunk_size > 0 ? plan.chunks.back().pairs.size() >= options.chunk_size
                                : plan.chunks.back().seconds + s > budget);
    if (full) plan.chunks.emplace_back();
    plan.chunks.back().pairs.push_back(&p);
    plan.chunks.back().seconds += s;
  }
  return plan;
}

int chunk_minutes(const Chunk& chunk, int threads) {
  return 5 + static_cast<int>(std::ceil(3.0 * chunk.seconds / std::max(1, threads) / 60.0));
}

std::string plan_text(const Plan& plan, int threads) {
  std::size_t pending = 0;
  for (const auto& c : plan.chunks) pending += c.pairs.size();
  std::string t = "# raincorr-batch plan: " + std::to_string(plan.pairs) + " pairs, " +
                  std::to_string(plan.done) + " finished before, " + std::to_string(pending) +
                  " to run in " + std::to_string(plan.chunks.size()) +
                  (plan.chunks.size() == 1 ? " job" : " jobs") + " of " + std::to_string(threads) +
                  (threads == 1 ? " core\n" : " cores\n");
  for (std::size_t k = 0; k < plan.chunks.size(); ++k) {
    const Chunk& c = plan.chunks[k];
    t += "chunk\t" + std::to_string(k) + "\t" + std::to_string(chunk_minutes(c, threads)) + "\t";
    std::set<std::string> inputs;
    for (std::size_t i = 0; i < c.pairs.size(); ++i) {
      t += (i > 0 ? " " : "") + c.pairs[i]->id;
      for (const auto& f : c.pairs[i]->inputs()) inputs.insert(f.string());
    }
    for (const auto& f : inputs) t += "\t" + f;
    t += "\n";
  }
  return t;
}

}  // namespace raincorr::batch
