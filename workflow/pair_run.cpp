#include "workflow/pair_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "textio/freeform.h"
#include "textio/linefile.h"
#include "workflow/batch_error.h"
#include "workflow/fingerprint.h"
#include "workflow/pair_files.h"
#include "workflow/safe_files.h"
#include "workflow/shared_convert.h"
#include "workflow/step.h"

namespace raincorr::batch {
namespace fs = std::filesystem;

namespace {

// A program that is not there is still named: starting it then fails, and
// the pair records that as its failure instead of stopping the batch.
fs::path find_program(const fs::path& bin, const std::string& name) {
  if (!bin.empty()) return fs::absolute(bin / name);
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    fs::path p = fs::absolute(fs::path(dir.empty() ? "." : dir) / name);
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return name;
}

// The folder of one pair, held open and locked while the pair runs there.
class PairFolder {
 public:
  PairFolder(const fs::path& results, const std::string& id) : path_(results / id) {
    if (::mkdir(path_.c_str(), 0777) != 0 && errno != EEXIST)
      throw BatchError(cannot("make the folder", path_, errno));
    fd_ = Fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_) {
      const int error = errno;
      if (const auto why = pair_folder_problem(results, id)) throw BatchError(*why);
      throw BatchError(cannot("open", path_, error));
    }
    // Another run of the same batch (one left running by a crashed
    // workflow) may be working here; its pair is then waited for. A file
    // system that cannot lock (some network file systems) runs unlocked.
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      if (errno == ENOLCK || errno == EBADF || errno == ENOSYS || errno == EOPNOTSUPP) break;
      throw BatchError(cannot("lock", path_, errno));
    }
    if (const auto why = pair_folder_problem(results, id)) throw BatchError(*why);
  }
  const fs::path& path() const { return path_; }

  // Marks the folder as the batch's own, then empties it but for the mark
  // (links are removed, never followed); a clear cut short by a crash still
  // leaves a folder the batch knows as its own.
  void clear(const std::string& id) {
    const fs::path marker = path_ / pair_files::kMarker;
    if (!fs::exists(fs::symlink_status(marker)))
      write_file_atomically(marker, "This folder was made by raincorr-batch for pair " + id +
                                        "; the batch empties it when it runs the pair again.\n");
    for (const auto& entry : fs::directory_iterator(path_))
      if (entry.path().filename() != pair_files::kMarker) fs::remove_all(entry.path());
  }

 private:
  fs::path path_;
  Fd fd_;
};

void link_input(const fs::path& source, const fs::path& link) {
  std::error_code ec;
  fs::create_symlink(source, link, ec);
  // A file system without symbolic links still gets the inputs.
  if (ec) fs::copy_file(source, link);
}

// Copies the figures the summary shows from the report's key=value verdict.
// A figure the report did not give stays empty; the page still links it.
// What the errors measure and the change of the mean are taken for a
// raincorr-apply row only: a raincorr row's status stays as it always was
// (its verdict is in-sample).
void take_verdict(const fs::path& file, bool apply_row, PairStatus& st) {
  std::optional<std::string> text;
  try {
    text = read_file_if_present(file);
  } catch (const BatchError&) {
  }
  if (!text) return;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = printable(line.substr(eq + 1));
    if (key == "days_corrected") {
      if (const auto v = parse_int(value)) st.days = *v;
    } else if (key == "mean_error_raw") {
      st.mean_error_raw = value;
    } else if (key == "mean_error_corrected" || key == "mean_error_out_of_sample") {
      // A cross-validation's headline is its out-of-sample error.
      st.mean_error_corrected = value;
    } else if (key == "wet_error_raw") {
      st.wet_error_raw = value;
    } else if (key == "wet_error_corrected" || key == "wet_error_out_of_sample") {
      st.wet_error_corrected = value;
    } else if (apply_row && key == "verdict") {
      st.verdict = value;
    } else if (apply_row && key == "mean_change_raw") {
      st.mean_change_raw = value;
    } else if (apply_row && key == "mean_change_corrected") {
      st.mean_change_corrected = value;
    }
  }
}

// The steps of one pair in its folder, each recorded in `status`.
class PairSteps {
 public:
  PairSteps(const Pair& pair, const Tools& tools, const fs::path& results, const fs::path& dir)
      : pair_(pair), tools_(tools), results_(results), dir_(dir) {
    status_.id = pair.id;
  }

  PairResult run() {
    bool ok = take_inputs();
    if (ok) ok = pair_.apply ? run_apply() : run_raincorr();
    if (ok) {
      take_verdict(dir_ / pair_files::kVerdict, pair_.apply.has_value(), status_);
      status_.report = pair_.id + "/" + std::string(pair_files::kReport);
    }
    if (unfinished_) return {PairEnd::kUnfinished, status_, note_};
    status_.ok = ok;
    if (ok) status_.step = "done";
    return {PairEnd::kDone, status_, ""};
  }

 private:
  bool run_raincorr() {
    const auto args = pair_.run_args();
    std::vector<std::string> argv = {tools_.raincorr.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto outcome = step("raincorr", argv, pair_files::kRunLog, false);
    if (!outcome || !finished_run(*outcome)) return false;
    argv = {tools_.report.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(
        argv.end(),
        {"--log", std::string(pair_files::kRunLog), "-o", std::string(pair_files::kReport),
         "--summary", std::string(pair_files::kVerdict), "--csv", std::string(pair_files::kDays)});
    return step("report", argv, pair_files::kReportLog, false).has_value();
  }

  bool run_apply() {
    const auto args = pair_.apply_args();
    std::vector<std::string> argv = {tools_.apply.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!step("raincorr-apply", argv, pair_files::kRunLog, false)) return false;
    argv = {tools_.report.string(),
            "--apply",
            ".",
            "-o",
            std::string(pair_files::kReport),
            "--summary",
            std::string(pair_files::kVerdict)};
    if (!step("report", argv, pair_files::kReportLog, false)) return false;
    status_.days = corrected_days();
    return true;
  }

  // The rows of corrected.csv after its header: the days raincorr-apply
  // corrected (a cross-validation's out of sample).
  long corrected_days() const {
    const std::string text = read_whole_file(dir_ / pair_files::kApplyOutputs[0]);
    const auto lines = std::count(text.begin(), text.end(), '\n');
    return lines > 0 ? static_cast<long>(lines) - 1 : 0;
  }

  bool take_inputs() {
    if (pair_.obs_ghcn) {
      const auto last = std::to_string(pair_.window.year2 - 1);
      if (!step("convert-obs",
                {tools_.convert.string(), "ghcn", "--from", pair_.year1, "--to", last, "-o",
                 pair_.obs_name, pair_.obs.string()},
                pair_files::kConvertLog, true))
        return false;
    } else {
      link_input(pair_.obs, dir_ / pair_.obs_name);
    }
    if (!take_model("convert-gcm", pair_.gcm, pair_.gcm_netcdf, pair_.gcm_name)) return false;
    if (!pair_.apply || pair_.apply->scenario.empty() || pair_.apply->scenario == pair_.gcm)
      return true;
    const ApplyRow& a = *pair_.apply;
    return take_model("convert-scenario", a.scenario, a.scenario_netcdf, a.scenario_name);
  }

  // A model input under `name`: a text file linked, NetCDF files taken from
  // the shared conversion, or converted here when it has no series for the
  // pair's cell.
  bool take_model(const std::string& step_name, const std::vector<fs::path>& files, bool netcdf,
                  const std::string& name) {
    if (!netcdf) {
      link_input(files.front(), dir_ / name);
      return true;
    }
    if (const auto shared = shared_series(results_, files, pair_.lat, pair_.lon)) {
      write_file_atomically(dir_ / name, read_whole_file(shared->series));
      append_to_log(pair_files::kConvertLog, shared->log);
      return true;
    }
    std::vector<std::string> argv = {
        tools_.convert.string(), "netcdf", "--lat", pair_.lat, "--lon", pair_.lon, "-o", name};
    for (const auto& f : files) argv.push_back(f.string());
    return step(step_name, argv, pair_files::kConvertLog, true).has_value();
  }

  Fd open_log(std::string_view log_name, bool append) {
    const fs::path log = dir_ / log_name;
    return append && fs::exists(fs::symlink_status(log)) ? open_for_append(log)
                                                         : create_new_file(log);
  }

  void append_to_log(std::string_view log_name, std::string_view text) {
    Fd fd = open_log(log_name, true);
    if (!write_all(fd.get(), text)) throw BatchError(cannot("write", dir_ / log_name, errno));
    if (fd.close() != 0) throw BatchError(cannot("write", dir_ / log_name, errno));
  }

  // Runs one step; its outcome when it exited 0, else nullopt with the
  // failure (or the interruption) recorded.
  std::optional<StepOutcome> step(const std::string& name, const std::vector<std::string>& argv,
                                  std::string_view log_name, bool append) {
    const Fd fd = open_log(log_name, append);
    StepOutcome outcome = run_step(argv, dir_, fd.get());
    status_.step = name;
    status_.exit_status = outcome.exit_status;
    if (outcome.exit_status == 0) return outcome;
    if (outcome.signal != 0 && !is_crash_signal(outcome.signal)) {
      unfinished_ = true;
      note_ = name + " was stopped by " + signal_text(outcome.signal);
    } else if (outcome.signal != 0) {
      status_.message = name + " crashed: " + signal_text(outcome.signal);
    } else {
      status_.message = step_reason(outcome.out_tail, outcome.err_tail);
      if (status_.message.empty())
        status_.message = name + " exited with status " + std::to_string(outcome.exit_status);
    }
    return std::nullopt;
  }

  // raincorr ends every complete run with this line; a stop of its own
  // that still exits 0 is a failure all the same.
  bool finished_run(const StepOutcome& outcome) {
    const auto end = outcome.out_tail.rfind("---D O N E---");
    if (end != std::string::npos &&
        outcome.out_tail.find_first_not_of(" \t\r\n", end + 13) == std::string::npos)
      return true;
    status_.message = step_reason(outcome.out_tail, outcome.err_tail);
    if (status_.message.empty()) status_.message = "raincorr ended without finishing its run";
    return false;
  }

  const Pair& pair_;
  const Tools& tools_;
  const fs::path& results_;
  const fs::path& dir_;
  PairStatus status_;
  bool unfinished_ = false;
  std::string note_;
};

}  // namespace

Tools find_tools(const fs::path& bin) {
  return {find_program(bin, "raincorr"), find_program(bin, "raincorr-convert"),
          find_program(bin, "raincorr-report"), find_program(bin, "raincorr-apply")};
}

namespace {

// The fields of a status file held as text, in the order the file lists
// them after "days". Those only_when_set are written only when set, so
// that a raincorr row's status keeps the lines it always had.
struct TextField {
  const char* key;
  std::string PairStatus::*field;
  bool only_when_set;
};
constexpr TextField kTextFields[] = {
    {"mean_error_raw", &PairStatus::mean_error_raw, false},
    {"mean_error_corrected", &PairStatus::mean_error_corrected, false},
    {"wet_error_raw", &PairStatus::wet_error_raw, false},
    {"wet_error_corrected", &PairStatus::wet_error_corrected, false},
    {"verdict", &PairStatus::verdict, true},
    {"mean_change_raw", &PairStatus::mean_change_raw, true},
    {"mean_change_corrected", &PairStatus::mean_change_corrected, true},
    {"report", &PairStatus::report, false},
    {"fingerprint", &PairStatus::fingerprint, false},
};

const TextField* text_field(const std::string& key) {
  for (const auto& f : kTextFields)
    if (key == f.key) return &f;
  return nullptr;
}

}  // namespace

std::string status_text(const PairStatus& s) {
  std::string t;
  const auto put = [&](const char* key, const std::string& value) {
    t += key;
    t += ": ";
    // One line per field: a message never spreads over two.
    t += printable(value);
    t += '\n';
  };
  put("id", s.id);
  put("status", s.ok ? "ok" : "failed");
  put("step", s.step);
  put("exit", std::to_string(s.exit_status));
  put("message", s.message);
  put("days", s.days < 0 ? "" : std::to_string(s.days));
  for (const auto& f : kTextFields)
    if (!f.only_when_set || !(s.*f.field).empty()) put(f.key, s.*f.field);
  return t;
}

std::optional<PairStatus> read_status(const fs::path& file) {
  std::optional<std::string> text;
  try {
    text = read_file_if_present(file);
  } catch (const BatchError&) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  PairStatus s;
  bool have_status = false, have_exit = false;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(": ");
    if (colon == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 2);
    if (key == "id") {
      s.id = value;
    } else if (key == "status") {
      if (value != "ok" && value != "failed") return std::nullopt;
      s.ok = value == "ok";
      have_status = true;
    } else if (key == "step") {
      s.step = value;
    } else if (key == "exit") {
      const auto v = parse_int(value);
      if (!v) return std::nullopt;
      s.exit_status = *v;
      have_exit = true;
    } else if (key == "message") {
      s.message = value;
    } else if (key == "days") {
      if (!value.empty()) {
        const auto v = parse_int(value);
        if (!v) return std::nullopt;
        s.days = *v;
      }
    } else if (const auto* f = text_field(key)) {
      s.*f->field = value;
    } else {
      return std::nullopt;
    }
  }
  if (!have_status || !have_exit) return std::nullopt;
  return s;
}

std::string pair_fingerprint(const Pair& pair) {
  std::string text = pair.id + '\n' + pair.lat + '\n' + pair.lon + '\n';
  for (const auto& a : pair.run_args()) text += a + '\n';
  // A raincorr row's digest is the one it always had, so that results
  // made before the raincorr-apply rows existed still count as done.
  if (pair.apply)
    for (const auto& a : pair.apply_args()) text += "apply " + a + '\n';
  text += stamps_text(pair.inputs());
  return sha256_hex(text);
}

bool pair_is_done(const Pair& pair, const fs::path& results) {
  const auto status = read_status(results / pair.id / pair_files::kStatus);
  return status && status->fingerprint == pair_fingerprint(pair);
}

std::optional<std::string> pair_folder_problem(const fs::path& results, const std::string& id) {
  const fs::path dir = results / id;
  std::error_code ec;
  const auto st = fs::symlink_status(dir, ec);
  if (!fs::exists(st)) return std::nullopt;
  if (fs::is_symlink(st))
    return quoted(dir) + " is a symbolic link; the batch writes only into folders it made";
  if (!fs::is_directory(st))
    return quoted(dir) + " is not a folder; the batch writes only into folders it made";
  if (fs::exists(fs::symlink_status(dir / pair_files::kMarker))) return std::nullopt;
  if (fs::directory_iterator(dir, ec) == fs::directory_iterator()) return std::nullopt;
  return quoted(dir) + " holds files that the batch did not make (it has no " +
         std::string(pair_files::kMarker) +
         "); move them away, or give the batch another results folder";
}

void ensure_results_folder(const fs::path& results) {
  if (::mkdir(results.c_str(), 0777) == 0) return;
  const int error = errno;
  if (error == ENOENT)
    throw BatchError(cannot("make the results folder", results, error) +
                     " (its parent folder must exist)");
  if (error != EEXIST) throw BatchError(cannot("make the results folder", results, error));
  if (!fs::is_directory(results)) throw BatchError(quoted(results) + " is not a folder");
}

PairResult run_pair(const Pair& pair, const Tools& tools, const fs::path& results) {
  PairFolder folder(results, pair.id);
  const std::string fingerprint = pair_fingerprint(pair);
  if (const auto st = read_status(folder.path() / pair_files::kStatus);
      st && st->fingerprint == fingerprint)
    return {PairEnd::kAlreadyDone, *st, ""};
  folder.clear(pair.id);
  PairResult result = PairSteps(pair, tools, results, folder.path()).run();
  if (result.end == PairEnd::kDone) {
    result.status.fingerprint = fingerprint;
    write_file_atomically(folder.path() / pair_files::kStatus, status_text(result.status));
  }
  return result;
}

RunTotals run_pairs(const std::vector<const Pair*>& pairs, const Tools& tools,
                    const fs::path& results, int workers, std::ostream& log) {
  RunTotals totals;
  std::mutex mutex;  // guards `totals` and `log`
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // After a stop signal no pair starts; the ones running end unfinished.
    for (std::size_t i; stop_signal() == 0 && (i = next++) < pairs.size();) {
      const Pair& pair = *pairs[i];
      std::string note;
      PairEnd end = PairEnd::kDone;
      bool refused = false;
      try {
        const PairResult r = run_pair(pair, tools, results);
        end = r.end;
        note = r.note;
      } catch (const BatchError& e) {
        refused = true;
        note = e.text();
        while (!note.empty() && note.back() == '\n') note.pop_back();
      } catch (const std::exception& e) {
        refused = true;
        note = e.what();
      }
      const std::lock_guard lock(mutex);
      if (refused) {
        ++totals.refused;
        log << "raincorr-batch: pair " << pair.id << ": " << printable(note) << '\n';
      } else if (end == PairEnd::kUnfinished) {
        ++totals.unfinished;
        log << "raincorr-batch: pair " << pair.id << ": " << note
            << "; the pair is left unfinished and runs again next time\n";
      } else {
        ++(end == PairEnd::kDone ? totals.done : totals.already_done);
      }
    }
  };
  const auto count = static_cast<std::size_t>(std::max(1, workers));
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < std::min(count, pairs.size()); ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  log.flush();
  return totals;
}

}  // namespace raincorr::batch
