#include "workflow/shared_convert.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <sstream>

#include "convert/points.h"
#include "workflow/batch_error.h"
#include "workflow/fingerprint.h"
#include "workflow/safe_files.h"
#include "workflow/step.h"

namespace raincorr::batch {
namespace fs = std::filesystem;

namespace {

// --points holds every cell's whole series in memory, 8 bytes a day: 500
// cells of 150 years take some 220 MB. More cells are converted in runs of
// this many, each reading the files once.
constexpr std::size_t kMaxCellsPerRun = 500;

// A cell --points reads as the one-point form reads it: a plain decimal
// number gives the same double either way.
bool plain_number(const std::string& text) {
  double v = 0;
  return convert::read_coordinate(text, v);
}

std::string group_key(const std::vector<fs::path>& files) {
  return sha256_hex("raincorr-batch model files\n" + stamps_text(files));
}

bool is_there(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

bool is_done_or_failed(const fs::path& models, const std::string& key) {
  return is_there(models / (key + ".txt")) || is_there(models / (key + ".failed"));
}

// Makes .raincorr-batch/ and models/ in `results` as needed; refuses either
// when it is a link or not a folder.
fs::path ensure_models_folder(const fs::path& results) {
  const fs::path state = models_folder(results).parent_path();
  for (const fs::path& dir : {state, models_folder(results)}) {
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      throw BatchError(cannot("make the folder", dir, errno));
    const auto st = fs::symlink_status(dir);
    if (!fs::is_directory(st) || fs::is_symlink(st))
      throw BatchError(quoted(dir) + " is not a folder of the batch's; move it away");
  }
  return models_folder(results);
}

// Holds the lock of one model file set while its points are converted.
class GroupLock {
 public:
  explicit GroupLock(const fs::path& file)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666)) {
    if (!fd_) throw BatchError(cannot("open", file, errno));
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // A file system without locks converts unlocked.
      if (errno == ENOLCK || errno == ENOSYS || errno == EOPNOTSUPP) break;
      throw BatchError(cannot("lock", file, errno));
    }
  }

 private:
  Fd fd_;
};

std::string points_csv(const std::vector<ModelPoint>& points) {
  std::string text = "id,lat,lon\n";
  for (const auto& p : points) text += p.key + ',' + p.lat + ',' + p.lon + '\n';
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of a --points log that begin with a point's key and ": "
// (after `indent`), by key: a point's own line, or its refusal.
std::map<std::string, std::string> lines_by_key(const std::vector<std::string>& lines,
                                                const std::string& indent) {
  std::map<std::string, std::string> by_key;
  for (const auto& line : lines) {
    if (!line.starts_with(indent)) continue;
    const auto colon = line.find(": ", indent.size());
    if (colon != std::string::npos)
      by_key.emplace(line.substr(indent.size(), colon - indent.size()), line.substr(colon + 2));
  }
  return by_key;
}

// The one-point form's log of a point, from its --points line "<key>: cell
// ...; zeroed: ..." and the closing "days ..." line.
std::string one_point_log(const std::string& point_line, const std::string& summary) {
  const auto zeroed = point_line.rfind("; zeroed: ");
  if (zeroed == std::string::npos) return point_line + '\n' + summary + '\n';
  return point_line.substr(0, zeroed) + '\n' + summary + '\n' + point_line.substr(zeroed + 2) +
         '\n';
}

// Moves every point's series and log from the work folder into `models`,
// the log first: a series that is there is whole and has its log.
void take_series(const std::vector<ModelPoint>& points, const std::vector<std::string>& lines,
                 const fs::path& out, const fs::path& models) {
  std::string summary;
  for (const auto& line : lines)
    if (line.starts_with("days ")) summary = line;
  const auto own = lines_by_key(lines, "");
  for (const auto& p : points) {
    const auto line = own.find(p.key);
    write_file_atomically(models / (p.key + ".log"),
                          one_point_log(line == own.end() ? "" : line->second, summary));
    std::error_code ec;
    fs::rename(out / (p.key + ".txt"), models / (p.key + ".txt"), ec);
    if (ec)
      throw BatchError(cannot("move the converted series", out / (p.key + ".txt"), ec.value()));
  }
}

// The points a failed --points run refused, with the reason: those its
// refusal lists ("  <key>: <reason>"), or every one when it lists none or
// crashed.
std::map<std::string, std::string> refused_points(const StepOutcome& outcome,
                                                  const std::vector<std::string>& lines,
                                                  const std::vector<ModelPoint>& points) {
  std::map<std::string, std::string> refused;
  const auto listed = lines_by_key(lines, "  ");
  if (outcome.signal == 0)
    for (const auto& p : points)
      if (const auto it = listed.find(p.key); it != listed.end())
        refused.emplace(p.key, p.key + ": " + it->second);
  if (!refused.empty()) return refused;
  const std::string why = outcome.signal != 0
                              ? "raincorr-convert crashed: " + signal_text(outcome.signal)
                              : step_reason(outcome.out_tail, outcome.err_tail);
  for (const auto& p : points) refused.emplace(p.key, why);
  return refused;
}

// One --points run over `points` in `work`; its outcome and its log.
StepOutcome run_points(const std::vector<ModelPoint>& points, const std::vector<fs::path>& files,
                       const Tools& tools, const fs::path& work, std::string& log_text) {
  write_file_atomically(work / "points.csv", points_csv(points));
  fs::remove_all(work / "out");
  fs::remove(work / "convert.log");
  std::vector<std::string> argv = {tools.convert.string(), "netcdf", "--points",
                                   "points.csv",           "-o",     "out"};
  for (const auto& f : files) argv.push_back(f.string());
  Fd log = create_new_file(work / "convert.log");
  StepOutcome outcome = run_step(argv, work, log.get());
  log.close();
  log_text = read_whole_file(work / "convert.log");
  return outcome;
}

}  // namespace

fs::path models_folder(const fs::path& results) { return results / ".raincorr-batch" / "models"; }

std::optional<std::string> series_key(const std::vector<fs::path>& files, const std::string& lat,
                                      const std::string& lon) {
  if (!plain_number(lat) || !plain_number(lon)) return std::nullopt;
  return sha256_hex("raincorr-batch netcdf series\n" + stamps_text(files) + "lat " + lat +
                    "\nlon " + lon + '\n');
}

std::vector<ModelGroup> groups_to_convert(const std::vector<const Pair*>& pairs,
                                          const fs::path& results) {
  const fs::path models = models_folder(results);
  std::vector<ModelGroup> groups;
  std::map<std::vector<fs::path>, std::size_t> group_of;
  std::set<std::string> seen;
  for (const Pair* p : pairs) {
    std::vector<const std::vector<fs::path>*> uses;
    if (p->gcm_netcdf) uses.push_back(&p->gcm);
    if (p->apply && p->apply->scenario_netcdf && p->apply->scenario != p->gcm)
      uses.push_back(&p->apply->scenario);
    for (const auto* files : uses) {
      const auto key = series_key(*files, p->lat, p->lon);
      if (!key || !seen.insert(*key).second || is_done_or_failed(models, *key)) continue;
      const auto [it, fresh] = group_of.try_emplace(*files, groups.size());
      if (fresh) groups.push_back({*files, {}});
      groups[it->second].points.push_back({*key, p->lat, p->lon});
    }
  }
  return groups;
}

GroupEnd convert_group(const ModelGroup& group, const Tools& tools, const fs::path& results,
                       std::ostream& log) {
  const fs::path models = ensure_models_folder(results);
  const std::string gkey = group_key(group.files);
  const GroupLock lock(models / (gkey + ".lock"));
  std::vector<ModelPoint> pending;
  for (const auto& p : group.points)
    if (!is_done_or_failed(models, p.key)) pending.push_back(p);
  if (pending.empty()) return GroupEnd::kConverted;
  // A crash may have left the work folder of an earlier run; nothing in it
  // was ever taken.
  const fs::path work = models / (".work-" + gkey);
  fs::remove_all(work);
  if (::mkdir(work.c_str(), 0777) != 0) throw BatchError(cannot("make the folder", work, errno));
  const std::string shown = quoted(group.files.front());
  while (!pending.empty()) {
    const std::vector<ModelPoint> run(
        pending.begin(),
        pending.begin() + static_cast<std::ptrdiff_t>(std::min(pending.size(), kMaxCellsPerRun)));
    std::string text;
    const StepOutcome outcome = run_points(run, group.files, tools, work, text);
    if (outcome.signal != 0 && !is_crash_signal(outcome.signal)) return GroupEnd::kStopped;
    const auto lines = lines_of(text);
    if (outcome.exit_status == 0) {
      take_series(run, lines, work / "out", models);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(run.size()));
      continue;
    }
    const auto refused = refused_points(outcome, lines, run);
    log << "raincorr-batch: model " << shown << ": the shared conversion refused " << refused.size()
        << " of " << run.size() << " cells; their pairs convert them themselves\n";
    for (const auto& [key, why] : refused)
      write_file_atomically(models / (key + ".failed"), printable(why) + '\n');
    std::erase_if(pending, [&](const ModelPoint& p) { return refused.count(p.key) > 0; });
  }
  fs::remove_all(work);
  return GroupEnd::kConverted;
}

std::optional<SharedSeries> shared_series(const fs::path& results,
                                          const std::vector<fs::path>& files,
                                          const std::string& lat, const std::string& lon) {
  const auto key = series_key(files, lat, lon);
  if (!key) return std::nullopt;
  const fs::path series = models_folder(results) / (*key + ".txt");
  if (!fs::is_regular_file(fs::symlink_status(series))) return std::nullopt;
  const auto text = read_file_if_present(models_folder(results) / (*key + ".log"));
  return SharedSeries{series, text.value_or("")};
}

void remove_models_folder(const fs::path& results) {
  const fs::path models = models_folder(results);
  const auto st = fs::symlink_status(models);
  if (!fs::is_directory(st) || fs::is_symlink(st)) return;
  std::error_code ec;
  fs::remove_all(models, ec);
  if (ec) throw BatchError(cannot("remove", models, ec.value()));
  // The batch's folder goes too once empty; the workflow's records keep it.
  ::rmdir(models.parent_path().c_str());
}

}  // namespace raincorr::batch
