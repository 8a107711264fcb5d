// The batch's closing record (summary.csv, index.html, the failure line)
// and the plan that comes before any run.
#include "workflow/summary.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "workflow/manifest.h"
#include "workflow/pair_run.h"
#include "workflow/plan.h"
#include "workflow/shared_convert.h"

namespace raincorr::batch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Builds a failed pair's status from its step, exit status and message alone, leaving the figures,
// report and verdict at their defaults; the failed rows below show those fields as empty cells.
PairStatus failed_status(const std::string& id, const std::string& step, int exit,
                         const std::string& message) {
  PairStatus s;
  s.id = id;
  s.step = step;
  s.exit_status = exit;
  s.message = message;
  return s;
}

PairStatus ok_status(const std::string& id, long days, const std::string& mean_raw,
                     const std::string& mean_cd, const std::string& wet_raw,
                     const std::string& wet_cd) {
  PairStatus s;
  s.id = id;
  s.ok = true;
  s.step = "done";
  s.days = days;
  s.mean_error_raw = mean_raw;
  s.mean_error_corrected = mean_cd;
  s.wet_error_raw = wet_raw;
  s.wet_error_corrected = wet_cd;
  s.report = id + "/report.html";
  return s;
}

// A pair of raincorr-apply: its verdict and, with a scenario, the change of
// the mean.
PairStatus apply_status(const std::string& id, const std::string& verdict,
                        const std::string& change_raw, const std::string& change_cd) {
  // Fixed figures for every apply pair: in the index, 0.2 and 0.05 show as 20.0 % and 5.0 %, which
  // the test below looks for after the verdict.
  PairStatus s = ok_status(id, 10, "0.2", "0.05", "0.3", "0.04");
  s.verdict = verdict;
  s.mean_change_raw = change_raw;
  s.mean_change_corrected = change_cd;
  return s;
}

// Rows keep the order of the input vector and are not sorted. A message that holds a comma or
// quotes is wrapped in quotes with each inner quote doubled. A failed row leaves every figure,
// report and verdict cell empty, so each row still has all 13 columns.
TEST(Summary, CsvRowsInManifestOrderWithQuotedCells) {
  std::vector<PairStatus> statuses = {
      ok_status("g0", 9132, "0.139573", "0.028731", "1.580268", "0.002055"),
      failed_status("bad", "raincorr", 1, "bad value \"x\", line 3"),
      ok_status("m2", 1010, "0.167155", "0.004258", "0.668720", "0.535892"),
      apply_status("cv", "out-of-sample", "", ""),
      apply_status("ssp", "in-sample", "0.121", "-0.034"),
  };
  // A verdict on a pair that is not an apply pair is printed too, while m2 without one leaves that
  // column empty.
  statuses[0].verdict = "in-sample";
  EXPECT_EQ(summary_csv(statuses),
            "id,status,exit_status,message,days,mean_error_raw,mean_error_corrected,"
            "wet_error_raw,wet_error_corrected,report,verdict,mean_change_raw,"
            "mean_change_corrected\n"
            "g0,ok,0,,9132,0.139573,0.028731,1.580268,0.002055,g0/report.html,in-sample,,\n"
            "bad,failed,1,\"bad value \"\"x\"\", line 3\",,,,,,,,,\n"
            "m2,ok,0,,1010,0.167155,0.004258,0.668720,0.535892,m2/report.html,,,\n"
            "cv,ok,0,,10,0.2,0.05,0.3,0.04,cv/report.html,out-of-sample,,\n"
            "ssp,ok,0,,10,0.2,0.05,0.3,0.04,ssp/report.html,in-sample,0.121,-0.034\n");
}

// Returns the decoded text of the first embedded SVG figure, from the base64 after the data-URI
// mark up to the closing quote. Returns an empty string when the page has no such mark or the
// base64 does not decode.
std::string decoded_figure(const std::string& page) {
  const std::string mark = "data:image/svg+xml;base64,";
  const auto from = page.find(mark);
  if (from == std::string::npos) return "";
  const auto begin = from + mark.size();
  const std::string b64 = page.substr(begin, page.find('"', begin) - begin);
  std::string out(b64.size(), '\0');
  // EVP_DecodeBlock writes 3 bytes for each 4 characters and counts '=' padding as zero bytes, so
  // the trailing NULs are trimmed below. It returns -1 on bad input, which max(n, 0) turns into an
  // empty result.
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()),
                                static_cast<int>(b64.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// Checks the order of the table rows, percent formatting, links, escaping, the count line, and the
// shapes drawn in the figure.
TEST(Summary, IndexOpensWithTheFigureThenTheWorstFirstInPerCent) {
  const std::vector<PairStatus> statuses = {
      ok_status("small", 10, "0.2", "0.01", "0.3", "0.02"),
      failed_status("conv", "convert-gcm", 2, "units <m> refused & more"),
      ok_status("big", 10, "0.2", "0.01", "0.3", "0.6"),
      ok_status("nan", 10, "nan", "nan", "nan", "nan"),
      ok_status("mid", 10, "0.2", "-0.3", "0.3", "0.1"),
      failed_status("gone", "", -1, "the pair left no status"),
      apply_status("cv", "out-of-sample", "", ""),
      apply_status("ssp", "in-sample", "0.121", "-0.034"),
  };
  const std::string page = index_html(statuses);
  // The figure comes before the table.
  ASSERT_LT(page.find("<img src=\"data:image/svg+xml;base64,"), page.find("<table>"));
  // Failures in manifest order, then by the larger corrected error: 0.6,
  // 0.3 (by magnitude), 0.02, and last the pair without figures.
  const char* const order[] = {">conv<", ">gone<", ">big<",   ">mid<",
                               ">cv<",   ">ssp<",  ">small<", ">nan<"};
  // Each id is searched from where the previous one was found, so a row out of order is not found
  // and fails the assertion. The search starts at the table, so ids that appear in the figure are
  // not counted.
  std::size_t at = page.find("<table>");
  for (const char* id : order) {
    const auto found = page.find(id, at);
    ASSERT_NE(found, std::string::npos) << id << " missing or out of order";
    at = found;
  }
  // Per cent with one decimal, as the reports show them; a dash where the
  // report gave no figure (its "nan").
  for (const char* row : {"<td class=\"n\">20.0&#160;%</td><td class=\"n\">-30.0&#160;%</td><td "
                          "class=\"n\">30.0&#160;%</td><td class=\"n\">10.0&#160;%</td>",
                          "<td class=\"n\">&#8211;</td><td class=\"n\">&#8211;</td>"})
    EXPECT_NE(page.find(row), std::string::npos) << row;
  // The raw corrected error 0.6 must appear only as a percent, never in its plain form.
  EXPECT_EQ(page.find("0.600000"), std::string::npos);
  for (const char* link :
       {"<a href=\"big/report.html\">big</a>", "<a href=\"conv/convert.log\">conv</a>",
        "<a href=\"small/report.html\">small</a>"})
    EXPECT_NE(page.find(link), std::string::npos) << link;
  // A failure with no step to show links nothing; text is escaped.
  EXPECT_NE(page.find("<td>gone</td>"), std::string::npos);
  EXPECT_NE(page.find("units &lt;m&gt; refused &amp; more"), std::string::npos);
  // "nan" counts as done, because its run finished even though it gave no figures; only conv and
  // gone count as failed.
  EXPECT_NE(page.find("8 pairs: 6 done, 2 failed."), std::string::npos);
  // What the errors measure, and a scenario's change with its sign.
  EXPECT_NE(page.find("<td>out-of-sample</td><td class=\"n\">20.0&#160;%</td><td "
                      "class=\"n\">5.0&#160;%</td>"),
            std::string::npos);
  // 0.121 shows as +12.1 % with an explicit plus sign and -0.034 as -3.4 %, both at the end of the
  // ssp row.
  EXPECT_NE(page.find("<td class=\"n\">+12.1&#160;%</td><td class=\"n\">-3.4&#160;%</td></tr>"),
            std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The SVG namespace URL is inside the base64, so no plain "http" on the page means nothing links
  // outside it.
  EXPECT_EQ(page.find("http"), std::string::npos);

  // The figure: one circle (monthly mean) and one triangle (wet-day
  // frequency) for each of the five pairs with figures, none for the
  // failures or "nan", and the line of no change.
  const std::string svg = decoded_figure(page);
  ASSERT_FALSE(svg.empty());
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\"")) << svg.substr(0, 80);
  // Counts every occurrence by resuming one character past each match, so overlapping matches are
  // counted too.
  const auto count = [&svg](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = svg.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // Each series also has its swatch in the legend.
  EXPECT_EQ(count("<circle"), 5u + 1u);
  // The triangles are closed paths ending in Z with this fill: one for each of small, big, mid, cv
  // and ssp, plus the legend swatch.
  EXPECT_EQ(count("Z\" fill=\"#D55E00\""), 5u + 1u);
  EXPECT_NE(svg.find("raw model error (%)"), std::string::npos);
  // The dashed stroke is the line of no change.
  EXPECT_NE(svg.find("stroke-dasharray=\"4 3\""), std::string::npos);
}

TEST(Summary, FailureLineNamesTheFirstFailuresAndTheIndex) {
  std::vector<PairStatus> statuses = {ok_status("a", 1, "0", "0", "0", "0")};
  // With no failures the line still names the index, with no colon and no list of ids.
  EXPECT_EQ(failure_line(statuses, "/r/index.html"), "0 of 1 pairs failed; see /r/index.html");
  for (const char* id : {"f1", "f2", "f3", "f4", "f5", "f6", "f7"})
    statuses.push_back(failed_status(id, "raincorr", 1, "x"));
  // At most five failed ids are named and the rest are counted: 7 failures give f1 to f5 and "2
  // more".
  EXPECT_EQ(failure_line(statuses, "/r/index.html"),
            "7 of 8 pairs failed: f1, f2, f3, f4, f5 and 2 more; see /r/index.html");
}

// A scratch batch of two pairs on the examples.
class Batch {
 public:
  // The three pairs share the copied example inputs and differ only in years and method, so all of
  // them point at the same model file.
  Batch() {
    fs::create_directories(dir_.path() / "data");
    fs::copy_file(RAINCORR_EXAMPLES "/stobs.wtd", dir_.path() / "data/stobs.wtd");
    fs::copy_file(RAINCORR_EXAMPLES "/gcmdaily.txt", dir_.path() / "data/gcmdaily.txt");
    write_file(manifest(),
               "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt\n"
               "a,data/stobs.wtd,data/gcmdaily.txt,1976,2001,1,365,0.1,0,0\n"
               "b,data/stobs.wtd,data/gcmdaily.txt,1980,1990,1,365,0.1,1,0\n"
               "c,data/stobs.wtd,data/gcmdaily.txt,1990,2000,1,365,0.1,2,0\n");
    // The expected plan texts below show these inputs under the scratch data folder.
    pairs_ = read_manifest(manifest());
  }
  fs::path manifest() const { return dir_.path() / "pairs.csv"; }
  fs::path results() const { return dir_.path() / "results"; }
  const fs::path& path() const { return dir_.path(); }
  const std::vector<Pair>& pairs() const { return pairs_; }
  // Records pair `i` as finished, as its run would.
  void finish(std::size_t i, bool ok) const {
    fs::create_directories(results() / pairs_[i].id);
    PairStatus s = ok ? ok_status(pairs_[i].id, 5, "1", "2", "3", "4")
                      : failed_status(pairs_[i].id, "raincorr", 1, "stop");
    // The fingerprint ties the status to the pair's row and inputs, and collect_statuses compares
    // it with the inputs as they are now.
    s.fingerprint = pair_fingerprint(pairs_[i]);
    write_file(results() / pairs_[i].id / "status", status_text(s));
  }

 private:
  ScratchDir dir_;
  std::vector<Pair> pairs_;
};

TEST(Summary, CollectsStatusesAndMarksPairsNotFinishedAsTheyNowAre) {
  Batch b;
  b.finish(0, true);
  b.finish(1, true);
  // Pair b's model changed after it ran; pair c never ran.
  fs::last_write_time(
      b.path() / "data/gcmdaily.txt",
      fs::last_write_time(b.path() / "data/gcmdaily.txt") + std::chrono::seconds(1));
  // Finishing a again after the model file's change gives it a fresh fingerprint, so of the two
  // pairs that use that file only b is stale.
  b.finish(0, true);
  write_summary(collect_statuses(b.pairs(), b.results()), b.results());
  // Pair a shows the verdict in-sample although the status written for it set none. b's stale
  // status and c's missing one both become failures with exit status -1 and a message asking for
  // another run.
  EXPECT_EQ(read_file(b.results() / "summary.csv"),
            "id,status,exit_status,message,days,mean_error_raw,mean_error_corrected,"
            "wet_error_raw,wet_error_corrected,report,verdict,mean_change_raw,"
            "mean_change_corrected\n"
            "a,ok,0,,5,1,2,3,4,a/report.html,in-sample,,\n"
            "b,failed,-1,the pair's row or input files changed after it ran (run the batch "
            "again),,,,,,,,,\n"
            "c,failed,-1,the pair left no status: it has not run to its end (run the batch "
            "again),,,,,,,,,\n");
  // Only the two summary files are left at the top of the results folder, with no temporary file
  // beside them.
  EXPECT_EQ(testing::list_files(b.results()), (std::set<std::string>{"index.html", "summary.csv"}));
}

// A pair id that the batch's own temporary names once took: the summary is
// still written, beside that pair's folder.
TEST(Summary, WritesBesideAPairNamedLikeItsFiles) {
  // A pair folder is named exactly like a temporary file name, and it holds a status that must
  // survive the write.
  ScratchDir dir;
  fs::create_directories(dir.path() / "results/summary.csv.tmp");
  write_file(dir.path() / "results/summary.csv.tmp/status", "x");
  const std::vector<PairStatus> statuses = {ok_status("summary.csv.tmp", 1, "0", "0", "0", "0")};
  write_summary(statuses, dir.path() / "results");
  EXPECT_TRUE(
      read_file(dir.path() / "results/summary.csv").ends_with(",summary.csv.tmp/report.html,,,\n"));
  // The pair's own status is left as it was.
  EXPECT_EQ(read_file(dir.path() / "results/summary.csv.tmp/status"), "x");
}

TEST(Plan, CutsThePairsNotDoneIntoChunks) {
  Batch b;
  // b's failed status counts as done, so plan.done is 1 and only a and c are planned.
  b.finish(1, false);  // a failure is finished too: it is not run again
  struct Case {
    const char* name;
    PlanOptions options;
    std::vector<std::vector<std::string>> chunks;
  };
  // The first option is the number of pairs in each chunk, where 0 lets the estimated seconds
  // decide; the second is the number of cores, which plan_text reports as "job of 2 cores".
  const Case cases[] = {
      {"one pair a chunk", {1, 1}, {{"a"}, {"c"}}},
      {"two a chunk", {2, 1}, {{"a", "c"}}},
      // About a minute of work a core: both fit in one chunk.
      {"estimated", {0, 2}, {{"a", "c"}}},
  };
  for (const auto& c : cases) {
    const Plan plan = make_plan(b.pairs(), b.results(), c.options);
    EXPECT_EQ(plan.pairs, 3u) << c.name;
    EXPECT_EQ(plan.done, 1u) << c.name;
    std::vector<std::vector<std::string>> got;
    for (const auto& chunk : plan.chunks) {
      got.emplace_back();
      for (const auto* p : chunk.pairs) got.back().push_back(p->id);
    }
    EXPECT_EQ(got, c.chunks) << c.name;
  }
  const Plan plan = make_plan(b.pairs(), b.results(), {0, 2});
  const std::string data = (b.path() / "data").string();
  EXPECT_EQ(plan_text(plan, 2),
            "# raincorr-batch plan: 3 pairs, 1 finished before, 2 to run in 1 job of 2 cores\n"
            "chunk\t0\t6\ta c\t\t" +
                data + "/gcmdaily.txt\t" + data + "/stobs.wtd\n");
  // An hour of estimated work on 2 cores makes chunks of a minute each.
  std::vector<Pair> many(4000, b.pairs().front());
  for (std::size_t i = 0; i < many.size(); ++i) many[i].id = "p" + std::to_string(i);
  const Plan big = make_plan(many, b.results(), {0, 2});
  const double each = pair_seconds(many.front());
  ASSERT_GT(big.chunks.size(), 1u);
  // Chunks are filled to about 120 estimated seconds: none goes past that by more than one pair,
  // and the first falls short of it by less than one pair.
  for (const auto& c : big.chunks) EXPECT_LE(c.seconds, 120.0 + each);
  EXPECT_GT(big.chunks.front().seconds, 120.0 - each);
}

// NetCDF models are converted first, once per file set and cell, and each
// chunk waits for the conversions of the models its pairs use; a cell
// already converted is not converted again.
TEST(Plan, ConvertsEachModelFileSetOnceBeforeTheChunksThatUseIt) {
  Batch b;
  // The plan reads only the names of these files and never their contents; the glob pr_a_*.nc
  // matches the first two.
  for (const char* f : {"data/pr_a_1976-1988.nc", "data/pr_a_1989-2000.nc", "data/pr_s.nc"})
    write_file(b.path() / f, "not read by the plan\n");
  write_file(b.manifest(),
             "id,obs,gcm,lat,lon,year1,year2,doy1,doy2,thresh,method,formt,scenario,calibration,"
             "period,validate\n"
             "a,data/stobs.wtd,data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0,,,,\n"
             "b,data/stobs.wtd,data/pr_a_*.nc,-1.3,36.7,1976,2001,1,365,0.1,0,0,,,,\n"
             "c,data/stobs.wtd,data/pr_a_*.nc,-3.5,36.7,1976,2001,1,365,0.1,0,0,,,,\n"
             "d,data/stobs.wtd,data/pr_a_*.nc,-1.3,36.7,1980,2001,1,365,0.1,1,0,,,,\n"
             "e,data/stobs.wtd,data/gcmdaily.txt,-1.3,36.7,1976,2001,1,365,0.1,0,,data/pr_s.nc,,"
             "2041-2050,\n");
  const auto pairs = read_manifest(b.manifest());
  // Two pairs per chunk over five pairs gives the three chunks a b, c d and e.
  Plan plan = make_plan(pairs, b.results(), {2, 1});
  const std::string data = (b.path() / "data").string();
  ASSERT_EQ(plan.converts.size(), 2u);
  // b and d ask for the same lat and lon from the same file set, so they share one cell; c adds
  // the second. e's scenario file pr_s.nc is the second file set, with one cell.
  EXPECT_EQ(plan.converts[0].group.points.size(), 2u);  // d's cell is b's
  EXPECT_EQ(plan.converts[1].group.points.size(), 1u);
  const std::string text = plan_text(plan, 1);
  EXPECT_NE(text.find("# raincorr-batch plan: 5 pairs, 0 finished before, 5 to run, 2 model file "
                      "sets converted first in 3 jobs of 1 core\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\t" + data + "/pr_a_1976-1988.nc\t" + data + "/pr_a_1989-2000.nc\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\t" + data + "/pr_s.nc\n"), std::string::npos) << text;
  std::vector<std::vector<std::size_t>> waits;
  for (const auto& chunk : plan.chunks) waits.push_back(chunk.converts);
  // Each chunk waits only for the file sets its own pairs use: a b and c d need set 0 through b, c
  // and d, and e needs set 1 through its scenario.
  EXPECT_EQ(waits, (std::vector<std::vector<std::size_t>>{{0}, {0}, {1}}));
  EXPECT_NE(text.find("chunk\t0\t6\ta b\t0\t"), std::string::npos) << text;
  EXPECT_NE(text.find("chunk\t2\t6\te\t1\t"), std::string::npos) << text;

  // b's cell converted: only c's is left of that file set.
  fs::create_directories(models_folder(b.results()));
  // A file named after the cell's key in the models folder marks that cell as already converted,
  // so the next plan leaves it out.
  write_file(models_folder(b.results()) / (plan.converts[0].group.points[0].key + ".txt"), "x\n");
  plan = make_plan(pairs, b.results(), {2, 1});
  ASSERT_EQ(plan.converts.size(), 2u);
  ASSERT_EQ(plan.converts[0].group.points.size(), 1u);
  EXPECT_EQ(plan.converts[0].group.points[0].lat, "-3.5");
}

// The results folder takes only what the batch makes: one that holds the
// inputs (results=data with a pair "models" over the inputs' own folder),
// the manifest, a folder of the user's, or a FIFO for the summary is
// refused before anything runs, and nothing is touched.
TEST(Plan, RefusesAResultsFolderThatIsNotTheBatchs) {
  Batch b;
  fs::create_directories(b.path() / "data/models");
  fs::rename(b.path() / "data/gcmdaily.txt", b.path() / "data/models/gcmdaily.txt");
  write_file(b.path() / "data/models/notes.txt", "the user's\n");
  write_file(b.manifest(),
             "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt\n"
             "models,data/stobs.wtd,data/models/gcmdaily.txt,1976,2001,1,365,0.1,0,0\n");
  const auto pairs = read_manifest(b.manifest());
  // Returns the text of the ManifestError that check_pairs throws, or "(accepted)" when it throws
  // none.
  const auto refusal = [&](const fs::path& results) {
    try {
      check_pairs(b.manifest(), pairs, results);
    } catch (const ManifestError& e) {
      return e.text();
    }
    return std::string("(accepted)");
  };
  const std::string m = b.manifest().string();
  const std::string data = (b.path() / "data").string();
  // With data as the results folder, both inputs lie inside it. Pair "models" would also write
  // into data/models, which holds notes.txt and no .raincorr-batch-pair marker, so it is refused
  // as well.
  EXPECT_EQ(refusal(b.path() / "data"),
            m + ":2: the input \"" + data + "/stobs.wtd\" lies in the results folder \"" + data +
                "\", where the batch writes; keep inputs elsewhere\n" + m + ":2: the input \"" +
                data + "/models/gcmdaily.txt\" lies in the results folder \"" + data +
                "\", where the batch writes; keep inputs elsewhere\n" + m + ":2: \"" + data +
                "/models\" holds files that the batch did not make (it has no "
                ".raincorr-batch-pair); move them away, or give the batch another results "
                "folder\n");
  // The scratch root holds the manifest and both inputs. data/models is not reported here, because
  // pair models would write to the root's own models folder.
  EXPECT_EQ(refusal(b.path()),
            "results folder \"" + b.path().string() + "\" holds the manifest \"" + m +
                "\"; give the batch a folder of its own\n" + m + ":2: the input \"" + data +
                "/stobs.wtd\" lies in the "
                "results folder \"" +
                b.path().string() + "\", where the batch writes; keep inputs elsewhere\n" + m +
                ":2: the input \"" + data +
                "/models/gcmdaily.txt\" lies in "
                "the results folder \"" +
                b.path().string() + "\", where the batch writes; keep inputs elsewhere\n");
  // Only the last level of the results folder may be missing; a missing parent is refused.
  EXPECT_EQ(refusal(b.path() / "no/such/results"),
            "results folder \"" + (b.path() / "no/such/results").string() +
                "\" cannot be made: its parent folder \"" + (b.path() / "no/such").string() +
                "\" does not exist\n");
  fs::create_directories(b.path() / "out");
  // A FIFO where summary.csv goes is refused before the batch could open it for writing.
  ASSERT_EQ(::mkfifo((b.path() / "out/summary.csv").c_str(), 0600), 0);
  EXPECT_EQ(refusal(b.path() / "out"),
            "\"" + (b.path() / "out/summary.csv").string() +
                "\" is not a regular file; the batch writes its own file there\n");
  EXPECT_EQ(refusal(b.path() / "fresh"), "(accepted)");
  // The refusals above left the user's file as it was.
  EXPECT_EQ(read_file(b.path() / "data/models/notes.txt"), "the user's\n");
}

}  // namespace
}  // namespace raincorr::batch
