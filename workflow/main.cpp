// raincorr-batch: the steps of a batch of station x model pairs, called by
// the Snakefile beside it and usable alone. main only parses the
// subcommand and its options and hands over; every failure ends here with
// its message and status.
//
//   raincorr-batch check MANIFEST [--results DIR]
//   raincorr-batch plan MANIFEST --results DIR [--chunk-size N] [--threads N]
//   raincorr-batch convert MANIFEST --results DIR [--bin DIR] FILE...
//   raincorr-batch run MANIFEST --results DIR [--bin DIR] [--jobs N] [ID...]
//   raincorr-batch summary MANIFEST --results DIR [--allow-failures]
//
// Statuses: 0 done (a pair that failed is done: its status says so);
// 1 bad command line; 2 a bad manifest or input, a results folder that
// cannot be used or written; 3 not every pair is done (run, convert: a step
// was stopped from outside; summary: a pair failed or has not run); run or
// convert stopped by SIGTERM, SIGINT or SIGHUP: 128 + the signal, after
// stopping its steps.
#include <sched.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "workflow/batch_error.h"
#include "workflow/manifest.h"
#include "workflow/pair_run.h"
#include "workflow/plan.h"
#include "workflow/shared_convert.h"
#include "workflow/step.h"
#include "workflow/summary.h"

namespace batch = raincorr::batch;

namespace {

constexpr int kNotAllDone = 3;

struct Options {
  std::string manifest, results, bin;
  std::vector<std::string> ids;
  std::vector<std::string> files;  // convert: one model file set
  std::size_t chunk_size = 0;
  int threads = 1;
  int jobs = 0;
  bool allow_failures = false;
};

// The cores this process may run on (a Slurm job's allocation, a taskset).
int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::vector<const batch::Pair*> chosen_pairs(const std::vector<batch::Pair>& pairs,
                                             const Options& o) {
  std::vector<const batch::Pair*> chosen;
  if (o.ids.empty()) {
    for (const auto& p : pairs) chosen.push_back(&p);
    return chosen;
  }
  std::map<std::string, const batch::Pair*> by_id;
  for (const auto& p : pairs) by_id.emplace(p.id, &p);
  std::string unknown;
  for (const auto& id : o.ids) {
    const auto it = by_id.find(id);
    if (it == by_id.end())
      unknown += o.manifest + ": lists no pair \"" + batch::printable(id) + "\"\n";
    else
      chosen.push_back(it->second);
  }
  if (!unknown.empty()) throw batch::BatchError(unknown);
  return chosen;
}

int check(const Options& o) {
  const auto pairs = batch::read_manifest(o.manifest);
  batch::check_pairs(o.manifest, pairs, o.results);
  std::cout << o.manifest << ": " << pairs.size()
            << (pairs.size() == 1 ? " pair; its inputs hold" : " pairs; their inputs hold")
            << " the years of the window\n";
  return 0;
}

int plan(const Options& o) {
  const auto pairs = batch::read_manifest(o.manifest);
  batch::check_pairs(o.manifest, pairs, o.results);
  const auto p = batch::make_plan(pairs, o.results, {o.chunk_size, o.threads});
  std::cout << batch::plan_text(p, o.threads);
  return 0;
}

// The status of a run whose step was stopped from outside.
int stopped_status() {
  const int signal = batch::stop_signal();
  return signal != 0 ? 128 + signal : kNotAllDone;
}

// Converts `groups` once each; false when a conversion was stopped.
bool convert_models(const std::vector<batch::ModelGroup>& groups, const batch::Tools& tools,
                    const Options& o) {
  for (const auto& group : groups)
    if (batch::convert_group(group, tools, o.results, std::cerr) == batch::GroupEnd::kStopped)
      return false;
  return true;
}

void check_chosen(const Options& o, const std::vector<const batch::Pair*>& chosen) {
  std::vector<batch::Pair> checked;
  checked.reserve(chosen.size());
  for (const auto* p : chosen) checked.push_back(*p);
  batch::check_pairs(o.manifest, checked, o.results);
}

// The pairs of `chosen` still to run.
std::vector<const batch::Pair*> pending(const std::vector<const batch::Pair*>& chosen,
                                        const Options& o) {
  std::vector<const batch::Pair*> left;
  for (const auto* p : chosen)
    if (!batch::pair_is_done(*p, o.results)) left.push_back(p);
  return left;
}

// Converts the model file set `o.files` for the pairs still to run that
// use it (as the model or the scenario).
int convert(const Options& o) {
  const auto pairs = batch::read_manifest(o.manifest);
  std::vector<std::filesystem::path> files;
  for (const auto& f : o.files) files.push_back(std::filesystem::absolute(f).lexically_normal());
  std::vector<const batch::Pair*> chosen;
  for (const auto& p : pairs)
    if (p.gcm == files || (p.apply && p.apply->scenario == files)) chosen.push_back(&p);
  check_chosen(o, chosen);
  batch::ensure_results_folder(o.results);
  batch::enable_stop_signals();
  auto groups = batch::groups_to_convert(pending(chosen, o), o.results);
  std::erase_if(groups, [&files](const batch::ModelGroup& g) { return g.files != files; });
  return convert_models(groups, batch::find_tools(o.bin), o) ? 0 : stopped_status();
}

int run(const Options& o) {
  const auto pairs = batch::read_manifest(o.manifest);
  const auto chosen = chosen_pairs(pairs, o);
  check_chosen(o, chosen);
  batch::ensure_results_folder(o.results);
  batch::enable_stop_signals();
  const auto tools = batch::find_tools(o.bin);
  // Run by the workflow, the conversions are done already and this finds
  // nothing left to convert.
  if (!convert_models(batch::groups_to_convert(pending(chosen, o), o.results), tools, o))
    return stopped_status();
  const auto totals = batch::run_pairs(chosen, tools, o.results,
                                       o.jobs > 0 ? o.jobs : available_cores(), std::cerr);
  if (const int signal = batch::stop_signal()) return 128 + signal;
  if (totals.refused > 0) return 2;
  return totals.unfinished > 0 ? kNotAllDone : 0;
}

int summary(const Options& o) {
  const auto pairs = batch::read_manifest(o.manifest);
  batch::ensure_results_folder(o.results);
  const auto statuses = batch::collect_statuses(pairs, o.results);
  batch::write_summary(statuses, o.results);
  // Every pair holds its own copy of its series: the shared ones are spent.
  batch::remove_models_folder(o.results);
  const auto index = std::filesystem::absolute(o.results) / "index.html";
  std::cerr << batch::failure_line(statuses, index) << '\n';
  const bool all_ok =
      std::all_of(statuses.begin(), statuses.end(), [](const auto& s) { return s.ok; });
  return all_ok || o.allow_failures ? 0 : kNotAllDone;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Checks a manifest of station x model pairs, plans and runs them (each in its own folder "
      "of the results), and summarises the results.",
      "raincorr-batch"};
  app.footer(
      "Exit status: 0 done; 1 a bad command line; 2 a bad manifest or input, or a results "
      "folder that cannot be used or written; 3 not every pair is done (a step was stopped from "
      "outside, or with summary a pair failed); 128+N run was stopped by signal N. See man "
      "raincorr-batch.");
  app.set_version_flag("--version", "raincorr-batch " RAINCORR_VERSION);
  app.require_subcommand(1);
  Options o;

  auto* check_cmd = app.add_subcommand(
      "check",
      "check the manifest, that every input holds its pair's years, and the results folder");
  check_cmd->add_option("manifest", o.manifest, "manifest CSV")->required();
  check_cmd->add_option("--results", o.results, "results folder to check as well");

  auto* plan_cmd = app.add_subcommand(
      "plan", "check, then list the pairs still to run in chunks (for the workflow)");
  plan_cmd->add_option("manifest", o.manifest, "manifest CSV")->required();
  plan_cmd->add_option("--results", o.results, "results folder")->required();
  plan_cmd->add_option("--chunk-size", o.chunk_size,
                       "pairs per chunk (default: about a minute of work)");
  plan_cmd->add_option("--threads", o.threads, "cores of a chunk's job")
      ->check(CLI::Range(1, 4096))
      ->capture_default_str();

  auto* convert_cmd = app.add_subcommand(
      "convert",
      "convert the NetCDF model files given (one file set of the manifest) once, for every cell "
      "that the pairs still to run need (for the workflow)");
  convert_cmd->add_option("manifest", o.manifest, "manifest CSV")->required();
  convert_cmd->add_option("files", o.files, "the model files, as the plan lists them")->required();
  convert_cmd->add_option("--results", o.results, "results folder")->required();
  convert_cmd->add_option("--bin", o.bin, "folder of raincorr-convert (default: PATH)");

  auto* run_cmd = app.add_subcommand(
      "run",
      "run pairs (all, or the ids given), each in RESULTS/ID/, and record each one's status");
  run_cmd->add_option("manifest", o.manifest, "manifest CSV")->required();
  run_cmd->add_option("ids", o.ids, "ids of the pairs to run (default: every pair)");
  run_cmd->add_option("--results", o.results, "results folder")->required();
  run_cmd->add_option("--bin", o.bin,
                      "folder of raincorr, raincorr-apply, raincorr-convert and raincorr-report "
                      "(default: PATH)");
  run_cmd->add_option("--jobs", o.jobs, "pairs run at once (default: the cores available)")
      ->check(CLI::Range(1, 4096));

  auto* summary_cmd = app.add_subcommand(
      "summary", "write RESULTS/summary.csv and RESULTS/index.html and say how many pairs failed");
  summary_cmd->add_option("manifest", o.manifest, "manifest CSV")->required();
  summary_cmd->add_option("--results", o.results, "results folder")->required();
  summary_cmd->add_flag("--allow-failures", o.allow_failures, "exit 0 even when pairs failed");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }

  try {
    int status = 0;
    if (*check_cmd) status = check(o);
    if (*plan_cmd) status = plan(o);
    if (*convert_cmd) status = convert(o);
    if (*run_cmd) status = run(o);
    if (*summary_cmd) status = summary(o);
    std::cout.flush();
    return std::cout ? status : 2;
  } catch (const batch::ManifestError& e) {
    std::cerr << e.text();
    return e.status();
  } catch (const batch::BatchError& e) {
    std::cerr << "raincorr-batch: " << e.text();
    if (!e.text().ends_with('\n')) std::cerr << '\n';
    return e.status();
  } catch (const std::exception& e) {
    std::cerr << "raincorr-batch: " << batch::printable(e.what()) << '\n';
    return 2;
  }
}
