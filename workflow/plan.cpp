#include "workflow/plan.h"

#include <algorithm>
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
  for (const fs::path& own : {models_folder(results).parent_path(), models_folder(results)}) {
    const auto own_st = fs::symlink_status(own, ec);
    if (fs::exists(own_st) && (fs::is_symlink(own_st) || !fs::is_directory(own_st)))
      problems += quoted(own) + " is not a folder the batch made; move it away\n";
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
  // report together, 10 ms to start the programs, and more for a station's
  // conversion, which reads the whole record; a model converted once for
  // all its pairs is only copied.
  double s = 0.01 + 0.0015 * (pair.window.year2 - pair.window.year1);
  if (pair.apply) {
    // raincorr-apply scores its series as well, and a scenario or the
    // folds add their own years.
    const auto& a = *pair.apply;
    s += 0.003 *
         (pair.window.year2 - pair.window.year1 + a.period_years.last - a.period_years.first + 1);
  }
  if (pair.obs_ghcn) s += 0.02;
  if (pair.gcm_netcdf) s += 0.005;
  return s;
}

double conversion_seconds(const ModelGroup& group) {
  // A compressed file unpacks at some tens of megabytes a second; a cell
  // costs its series' few kilobytes to write.
  constexpr double kBytesPerSecond = 20e6;
  double bytes = 0;
  for (const auto& f : group.files) {
    std::error_code ec;
    const auto size = fs::file_size(f, ec);
    if (!ec) bytes += static_cast<double>(size);
  }
  return 1.0 + bytes / kBytesPerSecond + 0.01 * static_cast<double>(group.points.size());
}

// The conversions each chunk's pairs wait for: those of their model files.
void link_conversions(Plan& plan) {
  for (auto& chunk : plan.chunks)
    for (std::size_t m = 0; m < plan.converts.size(); ++m) {
      const auto& files = plan.converts[m].group.files;
      const bool used = std::any_of(chunk.pairs.begin(), chunk.pairs.end(), [&](const Pair* p) {
        return p->gcm == files || (p->apply && p->apply->scenario == files);
      });
      if (used) chunk.converts.push_back(m);
    }
}

Plan make_plan(const std::vector<Pair>& pairs, const fs::path& results,
               const PlanOptions& options) {
  Plan plan;
  plan.pairs = pairs.size();
  const double budget = kChunkSeconds * std::max(1, options.threads);
  std::vector<const Pair*> pending;
  for (const auto& p : pairs) {
    if (pair_is_done(p, results)) {
      ++plan.done;
      continue;
    }
    pending.push_back(&p);
    const double s = pair_seconds(p);
    const bool full =
        plan.chunks.empty() ||
        (options.chunk_size > 0 ? plan.chunks.back().pairs.size() >= options.chunk_size
                                : plan.chunks.back().seconds + s > budget);
    if (full) plan.chunks.emplace_back();
    plan.chunks.back().pairs.push_back(&p);
    plan.chunks.back().seconds += s;
  }
  for (auto& group : groups_to_convert(pending, results)) {
    const double seconds = conversion_seconds(group);
    plan.converts.push_back({std::move(group), seconds});
  }
  link_conversions(plan);
  return plan;
}

namespace {

// The wall-clock minutes to ask for a job of `seconds` of estimated work on
// `cores` cores: three times the estimate, and five minutes more.
int job_minutes(double seconds, int cores) {
  return 5 + static_cast<int>(std::ceil(3.0 * seconds / std::max(1, cores) / 60.0));
}

}  // namespace

int chunk_minutes(const Chunk& chunk, int threads) { return job_minutes(chunk.seconds, threads); }

namespace {

void add_field(std::string& line, const std::string& field) {
  line += '\t';
  line += field;
}

std::string convert_line(const Conversion& c, std::size_t index) {
  std::string line = "convert";
  add_field(line, std::to_string(index));
  add_field(line, std::to_string(job_minutes(c.seconds, 1)));
  for (const auto& f : c.group.files) add_field(line, f.string());
  return line + '\n';
}

std::string chunk_line(const Chunk& c, std::size_t index, int threads) {
  std::string line = "chunk";
  add_field(line, std::to_string(index));
  add_field(line, std::to_string(chunk_minutes(c, threads)));
  std::string ids, converts;
  std::set<std::string> inputs;
  const auto append = [](std::string& list, const std::string& item) {
    if (!list.empty()) list += ' ';
    list += item;
  };
  for (const Pair* p : c.pairs) {
    append(ids, p->id);
    for (const auto& f : p->inputs()) inputs.insert(f.string());
  }
  for (const std::size_t m : c.converts) append(converts, std::to_string(m));
  add_field(line, ids);
  add_field(line, converts);
  for (const auto& f : inputs) add_field(line, f);
  return line + '\n';
}

}  // namespace

std::string plan_text(const Plan& plan, int threads) {
  std::size_t pending = 0;
  for (const auto& c : plan.chunks) pending += c.pairs.size();
  std::string t = "# raincorr-batch plan: " + std::to_string(plan.pairs) + " pairs, " +
                  std::to_string(plan.done) + " finished before, " + std::to_string(pending) +
                  " to run";
  if (!plan.converts.empty())
    t += ", " + std::to_string(plan.converts.size()) +
         (plan.converts.size() == 1 ? " model file set" : " model file sets") + " converted first";
  t += " in " + std::to_string(plan.chunks.size()) + (plan.chunks.size() == 1 ? " job" : " jobs") +
       " of " + std::to_string(threads) + (threads == 1 ? " core\n" : " cores\n");
  for (std::size_t m = 0; m < plan.converts.size(); ++m) t += convert_line(plan.converts[m], m);
  for (std::size_t k = 0; k < plan.chunks.size(); ++k) t += chunk_line(plan.chunks[k], k, threads);
  return t;
}

}  // namespace raincorr::batch
