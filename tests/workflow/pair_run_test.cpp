// A pair's run in its folder: the steps with the real raincorr, what a
// failure records, what is never touched, and runs that are cut short.
#include "workflow/pair_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "workflow/manifest.h"
#include "workflow/safe_files.h"
#include "workflow/step.h"

namespace raincorr::batch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(StepReason, TakesTheLineThatSaysWhy) {
  struct Case {
    const char* name;
    std::string out, err, want;
  };
  const std::string usage =
      " USAGE: <Command> <file1> <file2> <param1> <param2> <param3> <param4> <param5> \n"
      " <file1>: Weather file in WTD format (4-digit year)\n"
      " <param6>: formt(=0,raw daily GCM OSTREL free format),(=1,cleaned dd-mm-yr-data)\n";
  const Case cases[] = {
      {"stdout only", "Extracting data from a.wtd please wait...\n Error reading line\n\n", "",
       "Error reading line"},
      {"stderr wins", "Extracting...\nlast stdout line\n",
       "raincorr: cannot open \"g.txt\": No such file or directory\n",
       "raincorr: cannot open \"g.txt\": No such file or directory"},
      // raincorr names the file it cannot open just before its usage text.
      {"usage after the reason",
       "Preparing...\n ERROR, parser cannot access the file: gcmdaily.txt\n\n" + usage, "",
       "ERROR, parser cannot access the file: gcmdaily.txt"},
      {"usage alone", usage, "", "printed its usage text"},
      {"nothing", "", "\n  \n", ""},
      // A NUL or a tab does not cut the reason; both are shown.
      {"control characters", std::string("bad\0value\there\r\n", 16), "", "bad\\x00value\\x09here"},
  };
  for (const auto& c : cases) EXPECT_EQ(step_reason(c.out, c.err), c.want) << c.name;
}

PairStatus failed_status(const std::string& id, const std::string& step, int exit,
                         const std::string& message) {
  PairStatus s;
  s.id = id;
  s.step = step;
  s.exit_status = exit;
  s.message = message;
  return s;
}

TEST(Status, RoundTripsAndRefusesOtherText) {
  ScratchDir dir;
  PairStatus done;
  done.id = "g0";
  done.ok = true;
  done.step = "done";
  done.days = 9132;
  done.mean_error_raw = "0.139573";
  done.mean_error_corrected = "0.028731";
  done.wet_error_raw = "1.580268";
  done.wet_error_corrected = "0.002055";
  done.report = "g0/report.html";
  done.fingerprint = "abc123";
  PairStatus scenario = done;
  scenario.id = "ssp";
  scenario.verdict = "in-sample";
  scenario.mean_change_raw = "0.121";
  scenario.mean_change_corrected = "-0.034";
  const PairStatus statuses[] = {
      done,
      scenario,
      failed_status("bad", "raincorr", 1, "Error reading file, your data is very bad man!"),
      failed_status("lost", "report", 127, "line one\nline two"),
  };
  for (const auto& s : statuses) {
    write_file(dir.path() / "status", status_text(s));
    const auto back = read_status(dir.path() / "status");
    ASSERT_TRUE(back) << s.id;
    EXPECT_EQ(back->id, s.id);
    EXPECT_EQ(back->ok, s.ok) << s.id;
    EXPECT_EQ(back->step, s.step) << s.id;
    EXPECT_EQ(back->exit_status, s.exit_status) << s.id;
    EXPECT_EQ(back->days, s.days) << s.id;
    EXPECT_EQ(back->mean_error_corrected, s.mean_error_corrected) << s.id;
    EXPECT_EQ(back->report, s.report) << s.id;
    EXPECT_EQ(back->fingerprint, s.fingerprint) << s.id;
    EXPECT_EQ(back->verdict, s.verdict) << s.id;
    EXPECT_EQ(back->mean_change_raw, s.mean_change_raw) << s.id;
    EXPECT_EQ(back->mean_change_corrected, s.mean_change_corrected) << s.id;
  }
  // A message never spreads over two lines of the record.
  EXPECT_EQ(read_status(dir.path() / "status")->message, "line one\\x0Aline two");
  EXPECT_EQ(status_text(statuses[2]),
            "id: bad\nstatus: failed\nstep: raincorr\nexit: 1\n"
            "message: Error reading file, your data is very bad man!\ndays: \n"
            "mean_error_raw: \nmean_error_corrected: \nwet_error_raw: \n"
            "wet_error_corrected: \nreport: \nfingerprint: \n");

  const char* const bad[] = {"",
                             "id: a\nstatus: maybe\nexit: 0\n",
                             "id: a\nstatus: ok\n",
                             "id: a\nstatus: ok\nexit: x\n",
                             "id: a\nstatus: ok\nexit: 0\nnew: 1\n",
                             "garbage\n"};
  for (const char* text : bad) {
    write_file(dir.path() / "status", text);
    EXPECT_FALSE(read_status(dir.path() / "status")) << text;
  }
  EXPECT_FALSE(read_status(dir.path() / "missing"));
  // A FIFO where the status should be is not waited on.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_status(dir.path() / "fifo"));
}

TEST(SafeFiles, ReplacesWholeAndNeverThroughALink) {
  ScratchDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  write_file(dir.path() / "theirs.txt", "the user's file\n");
  fs::create_symlink(dir.path() / "theirs.txt", out / "link");
  ASSERT_EQ(::mkfifo((out / "fifo").c_str(), 0600), 0);
  fs::create_directory(out / "folder");

  struct Case {
    const char* name;
    std::string want;  // the refusal, or "" for a written file
  };
  const Case cases[] = {
      {"new", ""},
      {"link", "it is a symbolic link"},
      {"fifo", "it is a FIFO"},
      {"folder", "it is a folder"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      write_file_atomically(out / c.name, "text\n");
    } catch (const BatchError& e) {
      got = e.text();
    }
    if (c.want.empty()) {
      EXPECT_EQ(got, "") << c.name;
      EXPECT_EQ(read_file(out / c.name), "text\n") << c.name;
    } else {
      EXPECT_NE(got.find(c.want), std::string::npos) << c.name << ": " << got;
    }
  }
  write_file_atomically(out / "new", "again\n");
  EXPECT_EQ(read_file(out / "new"), "again\n");
  EXPECT_EQ(read_file(dir.path() / "theirs.txt"), "the user's file\n");
  // No temporary file is left behind.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"fifo", "folder", "link", "new"}));
}

// A scratch folder with the examples, a manifest and a bin/ folder.
class PairFixture {
 public:
  PairFixture() {
    fs::create_directories(data());
    fs::copy_file(RAINCORR_EXAMPLES "/stobs.wtd", data() / "stobs.wtd");
    fs::copy_file(RAINCORR_EXAMPLES "/gcmdaily.txt", data() / "gcmdaily.txt");
    fs::create_directories(bin());
    fs::create_symlink(RAINCORR_EXE, bin() / "raincorr");
    fs::create_symlink(RAINCORR_REPORT_EXE, bin() / "raincorr-report");
  }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path results() const { return dir_.path() / "results"; }
  const fs::path& path() const { return dir_.path(); }

  std::vector<Pair> manifest(const std::string& rows) const {
    write_file(path() / "pairs.csv",
               "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt,lat,lon\n" + rows);
    return read_manifest(path() / "pairs.csv");
  }
  // Puts a shell script in bin/ under `name`, in place of the program.
  void fake(const std::string& name, const std::string& script) const {
    fs::remove(bin() / name);
    write_file(bin() / name, "#!/bin/sh\n" + script);
    fs::permissions(bin() / name, fs::perms::owner_all);
  }
  PairResult run(const Pair& p) const {
    ensure_results_folder(results());
    return run_pair(p, find_tools(bin()), results());
  }

 private:
  ScratchDir dir_;
};

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The pair's steps with the real raincorr; a program that is missing, an
// input raincorr refuses and one it cannot open are each recorded as the
// pair's failure, with the reason the step gave.
TEST(PairRun, RecordsTheFailingStepItsStatusAndReason) {
  PairFixture f;
  // Blank rainfall on a line of the window: raincorr's check pass stops.
  std::string broken = read_file(f.data() / "stobs.wtd");
  const auto at = broken.find("\n1976010");
  ASSERT_NE(at, std::string::npos);
  broken.replace(broken.find('\n', at + 1) - 5, 5, "     ");
  write_file(f.data() / "broke.wtd", broken);
  write_file(f.data() / "gcm_a.nc", "never read\n");
  fs::copy_file(f.data() / "gcmdaily.txt", f.data() / "gone_gcm.txt");
  const auto pairs = f.manifest(
      "fine,data/stobs.wtd,data/gcmdaily.txt,1976,1978,1,365,0.1,0,0,,\n"
      "broken,data/broke.wtd,data/gcmdaily.txt,1976,1978,1,365,0.1,0,0,,\n"
      "noconv,data/stobs.wtd,data/gcm_*.nc,1976,1978,1,365,0.1,0,0,1,2\n"
      "gone,data/stobs.wtd,data/gone_gcm.txt,1976,1978,1,365,0.1,0,0,,\n");
  // The model disappears after the check: raincorr prints the file it
  // cannot open, then its usage text.
  fs::remove(f.data() / "gone_gcm.txt");

  struct Want {
    const char* step;
    int exit;
    std::string message;
    std::set<std::string> files;  // files the pair's folder must hold
  };
  const Want want[] = {
      {"done",
       0,
       "",
       {"gcmdaily.txt", "report.log", "run.log", "status", "stobs.wtd", "report.html",
        "verdict.txt", "days.csv", "gcmda_cd.pcp"}},
      {"raincorr",
       1,
       "Error reading file, your data is very bad man!",
       {"broke.wtd", "gcmdaily.txt", "run.log", "status"}},
      {"convert-gcm",
       127,
       (f.bin() / "raincorr-convert").string() + ": cannot be started: No such file or directory",
       {"convert.log", "status", "stobs.wtd"}},
      {"raincorr", -1, "gone_gcm.txt", {"gone_gcm.txt", "run.log", "status"}},
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const PairResult r = f.run(pairs[i]);
    const Want& w = want[i];
    const std::string& id = pairs[i].id;
    EXPECT_EQ(r.end, PairEnd::kDone) << id;
    EXPECT_EQ(r.status.ok, i == 0) << id;
    EXPECT_EQ(r.status.step, w.step) << id;
    if (w.exit >= 0) {
      EXPECT_EQ(r.status.exit_status, w.exit) << id;
      EXPECT_EQ(r.status.message, w.message) << id;
    } else {
      // Never the usage text's last line, and the file is named.
      EXPECT_EQ(r.status.message.find("formt"), std::string::npos) << r.status.message;
      EXPECT_NE(r.status.message.find(w.message), std::string::npos) << r.status.message;
    }
    const auto files = entries(f.results() / id);
    for (const auto& name : w.files) EXPECT_TRUE(files.count(name)) << id << ": " << name;
    const auto recorded = read_status(f.results() / id / "status");
    ASSERT_TRUE(recorded) << id;
    EXPECT_EQ(recorded->message, r.status.message) << id;
    EXPECT_EQ(recorded->fingerprint, pair_fingerprint(pairs[i])) << id;
  }
  // raincorr ran whole for the first pair: two years, one of them leap;
  // the dated series has a header and one row a day.
  const std::string corrected = read_file(f.results() / "fine/gcmda_cd.pcp");
  EXPECT_EQ(std::count(corrected.begin(), corrected.end(), '\n'), 366 + 365);
  const std::string days = read_file(f.results() / "fine/days.csv");
  EXPECT_TRUE(days.starts_with("date,station,gcm_raw,gcm_corrected\n1976-01-01,")) << days;
  EXPECT_EQ(std::count(days.begin(), days.end(), '\n'), 1 + 366 + 365);
  EXPECT_TRUE(read_file(f.results() / "fine/run.log").ends_with("---D O N E---\n"));
  // Inputs appear as links to the manifest's files, which stay as they were.
  EXPECT_TRUE(fs::is_symlink(f.results() / "fine/stobs.wtd"));
  EXPECT_EQ(read_file(f.data() / "gcmdaily.txt"), read_file(RAINCORR_EXAMPLES "/gcmdaily.txt"));
}

// A row with validate or scenario runs raincorr-apply and the report of its
// folder; their outputs land in the pair's folder, the status carries what
// the errors measure and a scenario's change of the mean, and a refusal of
// raincorr-apply is the pair's failure with raincorr-apply's reason.
TEST(PairRun, RunsRaincorrApplyRowsWithTheirReport) {
  PairFixture f;
  fs::create_symlink(RAINCORR_APPLY_EXE, f.bin() / "raincorr-apply");
  write_file(f.path() / "pairs.csv",
             "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt,scenario,calibration,period,"
             "validate\n"
             "cv,data/stobs.wtd,data/gcmdaily.txt,1976,1981,1,365,0.1,,,,,,loo\n"
             "ssp,data/stobs.wtd,data/gcmdaily.txt,,,1,365,0.1,scaling,,data/gcmdaily.txt,"
             "1976-1977,1990-1992,\n"
             "dry,data/stobs.wtd,data/gcmdaily.txt,,,1,365,500,,,,1976-1977,,2\n");
  const auto pairs = read_manifest(f.path() / "pairs.csv");
  struct Want {
    bool ok;
    std::string step, verdict;
    long days;
    bool change;
  };
  const Want want[] = {
      {true, "done", "out-of-sample", 366 + 3 * 365 + 366, false},
      {true, "done", "in-sample", 365 + 366 + 365, true},
      {false, "raincorr-apply", "", -1, false},
  };
  const std::set<std::string> outputs = {"corrected.csv", "fit.json",    "metrics.csv",
                                         "report.html",   "verdict.txt", "report.log"};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const PairResult r = f.run(pairs[i]);
    const Want& w = want[i];
    const std::string& id = pairs[i].id;
    EXPECT_EQ(r.end, PairEnd::kDone) << id;
    EXPECT_EQ(r.status.ok, w.ok) << id;
    EXPECT_EQ(r.status.step, w.step) << id;
    EXPECT_EQ(r.status.verdict, w.verdict) << id;
    EXPECT_EQ(r.status.days, w.days) << id;
    EXPECT_EQ(!r.status.mean_change_raw.empty(), w.change) << id;
    EXPECT_EQ(!r.status.mean_change_corrected.empty(), w.change) << id;
    const auto files = entries(f.results() / id);
    for (const auto& name : outputs) EXPECT_EQ(files.count(name) > 0, w.ok) << id << ": " << name;
    EXPECT_TRUE(files.count("run.log")) << id;
    if (w.ok) {
      EXPECT_FALSE(r.status.mean_error_corrected.empty()) << id;
      EXPECT_EQ(r.status.report, id + "/report.html");
    }
  }
  // The model corrected on another period is one input, linked once.
  EXPECT_TRUE(fs::is_symlink(f.results() / "ssp/gcmdaily.txt"));
  EXPECT_EQ(
      read_status(f.results() / "dry/status")
          ->message.rfind(
              "raincorr-apply: calibration 1976-1977, month 12 (December) cannot be fitted", 0),
      0u);
}

// A pair is run once: a finished run is kept until the row or an input
// changes, and a step stopped from outside leaves no status, so that the
// pair runs again; a step that crashes is the pair's failure.
TEST(PairRun, RunsAgainOnlyWhatIsNotFinished) {
  PairFixture f;
  const auto pairs = f.manifest("p,data/stobs.wtd,data/gcmdaily.txt,1976,1978,1,365,0.1,0,0,,\n");
  const Pair& p = pairs.front();
  const std::string real = RAINCORR_EXE;

  // Killed from outside while it runs (as the kernel's out-of-memory
  // killer or a time limit would).
  f.fake("raincorr", "kill -KILL $$\n");
  PairResult r = f.run(p);
  EXPECT_EQ(r.end, PairEnd::kUnfinished);
  EXPECT_EQ(r.note, "raincorr was stopped by signal 9 (Killed)");
  EXPECT_FALSE(fs::exists(f.results() / "p/status"));

  f.fake("raincorr", "kill -SEGV $$\n");
  r = f.run(p);
  EXPECT_EQ(r.end, PairEnd::kDone);
  EXPECT_FALSE(r.status.ok);
  EXPECT_EQ(r.status.exit_status, 128 + 11);
  EXPECT_EQ(r.status.message, "raincorr crashed: signal 11 (Segmentation fault)");

  // The crash is an outcome: it is kept until the pair changes.
  f.fake("raincorr", "exec '" + real + "' \"$@\"\n");
  EXPECT_EQ(f.run(p).end, PairEnd::kAlreadyDone);
  // A newer model file makes the pair run again, from an emptied folder.
  write_file(f.results() / "p/left-over", "x");
  fs::last_write_time(f.data() / "gcmdaily.txt",
                      fs::last_write_time(f.data() / "gcmdaily.txt") + std::chrono::seconds(5));
  r = f.run(p);
  EXPECT_EQ(r.end, PairEnd::kDone);
  EXPECT_TRUE(r.status.ok) << r.status.message;
  EXPECT_FALSE(fs::exists(f.results() / "p/left-over"));
  EXPECT_EQ(f.run(p).end, PairEnd::kAlreadyDone);
}

// results/<id> is the pair's only when the batch made it: a folder of the
// user's there, or a link in its place, is refused and left as it is.
TEST(PairRun, NeverClearsOrFollowsWhatItDidNotMake) {
  PairFixture f;
  const auto pairs = f.manifest(
      "mine,data/stobs.wtd,data/gcmdaily.txt,1976,1978,1,365,0.1,0,0,,\n"
      "link,data/stobs.wtd,data/gcmdaily.txt,1976,1978,1,365,0.1,0,0,,\n");
  fs::create_directories(f.results() / "mine");
  write_file(f.results() / "mine/notes.txt", "the user's notes\n");
  fs::create_directories(f.path() / "elsewhere");
  write_file(f.path() / "elsewhere/keep.txt", "keep\n");
  fs::create_directory_symlink(f.path() / "elsewhere", f.results() / "link");

  const std::string want[] = {
      "\"" + (f.results() / "mine").string() +
          "\" holds files that the batch did not make (it has no .raincorr-batch-pair); move "
          "them away, or give the batch another results folder",
      "\"" + (f.results() / "link").string() +
          "\" is a symbolic link; the batch writes only into folders it made",
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::string got;
    try {
      f.run(pairs[i]);
    } catch (const BatchError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, want[i]) << pairs[i].id;
    EXPECT_EQ(pair_folder_problem(f.results(), pairs[i].id), want[i]) << pairs[i].id;
  }
  EXPECT_EQ(entries(f.results() / "mine"), std::set<std::string>{"notes.txt"});
  EXPECT_EQ(entries(f.path() / "elsewhere"), std::set<std::string>{"keep.txt"});
}

// Several pairs at once on a pool of workers: each keeps its own folder,
// and a pair that cannot run never stops the others.
TEST(PairRun, PoolRunsEveryPairAndReportsTheOnesLeft) {
  PairFixture f;
  std::string rows;
  for (const char* id : {"a", "b", "c", "d", "e"})
    rows += std::string(id) + ",data/stobs.wtd,data/gcmdaily.txt,1980,1982,60,90,0.1,1,0,,\n";
  const auto pairs = f.manifest(rows);
  ensure_results_folder(f.results());
  // Pair "c" is stopped from outside, pair "d"'s folder is the user's.
  f.fake("raincorr", "case \"$PWD\" in */c) kill -TERM $$;; esac\nexec '" +
                         std::string(RAINCORR_EXE) + "' \"$@\"\n");
  fs::create_directories(f.results() / "d");
  write_file(f.results() / "d/mine.txt", "x");
  std::vector<const Pair*> all;
  for (const auto& p : pairs) all.push_back(&p);
  std::ostringstream log;
  const RunTotals t = run_pairs(all, find_tools(f.bin()), f.results(), 2, log);
  EXPECT_EQ(t.done, 3u);
  EXPECT_EQ(t.unfinished, 1u);
  EXPECT_EQ(t.refused, 1u);
  EXPECT_EQ(t.already_done, 0u);
  std::multiset<std::string> lines;
  std::istringstream in(log.str());
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_EQ(lines,
            (std::multiset<std::string>{
                "raincorr-batch: pair c: raincorr was stopped by signal 15 (Terminated); the pair "
                "is left unfinished and runs again next time",
                "raincorr-batch: pair d: \"" + (f.results() / "d").string() +
                    "\" holds files that the batch did not make (it has no "
                    ".raincorr-batch-pair); move them away, or give the batch another results "
                    "folder"}));
  for (const char* id : {"a", "b", "e"}) {
    const auto st = read_status(f.results() / id / "status");
    ASSERT_TRUE(st) << id;
    EXPECT_TRUE(st->ok) << id << ": " << st->message;
    // Two windows of 31 days.
    EXPECT_EQ(st->days, 62) << id;
  }
  // The finished pairs are not run again; only "c" is.
  f.fake("raincorr", "exec '" + std::string(RAINCORR_EXE) + "' \"$@\"\n");
  fs::remove_all(f.results() / "d");
  const RunTotals again = run_pairs(all, find_tools(f.bin()), f.results(), 2, log);
  EXPECT_EQ(again.already_done, 3u);
  EXPECT_EQ(again.done, 2u);
}

}  // namespace
}  // namespace raincorr::batch
