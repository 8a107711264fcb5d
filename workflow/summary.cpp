/*
 * Turns the pairs' results into the batch's summary. collect_statuses reads each pair's status
 * file into a PairStatus, or a failed placeholder when the file is missing or stale. summary_csv
 * and index_html render those statuses, and write_summary writes both files into the results
 * folder. failure_line gives one line naming the failed pairs. The index page sorts the statuses,
 * scatters their errors in one SVG figure and links each row to the pair's report or to the log of
 * its failed step.
 */
#include "workflow/summary.h"

#include <algorithm>
#include <cmath>

#include "report/svg_chart.h"
#include "textio/freeform.h"
#include "workflow/pair_files.h"
#include "workflow/safe_files.h"

namespace raincorr::batch {
namespace fs = std::filesystem;

namespace {

// Quotes a cell only when it holds a comma, quote or line break, doubling each quote inside: a"b
// becomes "a""b", while plain text passes unchanged.
std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (const char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// The index page escapes its texts as the report's pages do.
std::string html_text(const std::string& text) { return chart::xml_escape(text); }

// Treats unparseable, infinite and NaN texts alike as no figure, so that the table, the ranking
// and the figure all skip them the same way.
std::optional<double> figure_of(const std::string& text) {
  const auto v = parse_real(text);
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// A fraction of the report's verdict in per cent, one decimal, as the
// report shows it; a dash where the report gave no figure.
std::string percent_cell(const std::string& fraction) {
  // An empty fraction means the report had no such figure at all and gives an empty cell; text
  // that is not a finite number gives an en dash instead.
  if (fraction.empty()) return "";
  const auto v = figure_of(fraction);
  return v ? chart::tick_label(100.0 * *v, 1) + "&#160;%" : "&#8211;";
}

// A change of the mean in per cent with its sign, as the reports show it:
// "+6.6&#160;%", "-0.4&#160;%".
std::string change_cell(const std::string& fraction) {
  if (fraction.empty()) return "";
  const auto v = figure_of(fraction);
  if (!v) return "&#8211;";
  const std::string text = chart::tick_label(100.0 * *v, 1);
  // The plus sign is added only to a positive label: 0.066 becomes "+6.6", and a label of only
  // zeros and dots, such as "0.0", stays unsigned.
  const bool signed_or_zero =
      text.starts_with('-') || text.find_first_not_of("0.") == std::string::npos;
  return (signed_or_zero ? text : "+" + text) + "&#160;%";
}

// The size of the worse of the two corrected errors; a pair whose report
// gave no figure ranks below every figure.
double badness(const PairStatus& s) {
  // Starts below every absolute value, so a pair with neither corrected figure ranks -1.0 and
  // sorts after every pair that has one.
  double worst = -1.0;
  for (const auto* text : {&s.mean_error_corrected, &s.wet_error_corrected})
    if (const auto v = figure_of(*text)) worst = std::max(worst, std::fabs(*v));
  return worst;
}

std::string failed_log(const std::string& step) {
  // A prefix test, so every step whose name begins with "convert" points to the conversion log; a
  // step not named here gives no log, and its row gets no link.
  if (step.rfind("convert", 0) == 0) return std::string(pair_files::kConvertLog);
  if (step == "report") return std::string(pair_files::kReportLog);
  if (step == "raincorr" || step == "raincorr-apply") return std::string(pair_files::kRunLog);
  return "";
}

// Every pair with figures as a point: raw error along x, corrected along
// y, so that a point below the diagonal is a pair the correction improved.
std::string error_figure(const std::vector<PairStatus>& statuses) {
  chart::Series mean{"monthly mean",
                     chart::Kind::kPoints,
                     {std::string(chart::okabe_ito::kBlue), chart::Marker::kCircle, ""},
                     {},
                     {}};
  chart::Series wet{"wet-day frequency",
                    chart::Kind::kPoints,
                    {std::string(chart::okabe_ito::kVermillion), chart::Marker::kTriangle, ""},
                    {},
                    {}};
  // The largest coordinate of either series, used for both axes and for the diagonal's end, so
  // that both scales match.
  double top = 0.0;
  const auto add = [&top](chart::Series& s, const std::string& raw, const std::string& cd) {
    const auto x = figure_of(raw);
    const auto y = figure_of(cd);
    // A pair contributes a point to a series only when both its raw and corrected figures parse;
    // it may therefore appear in one series and not the other.
    if (!x || !y) return;
    s.x.push_back(100.0 * std::fabs(*x));
    s.y.push_back(100.0 * std::fabs(*y));
    top = std::max({top, s.x.back(), s.y.back()});
  };
  for (const auto& s : statuses) {
    if (!s.ok) continue;
    add(mean, s.mean_error_raw, s.mean_error_corrected);
    add(wet, s.wet_error_raw, s.wet_error_corrected);
  }
  // The larger series counts the pairs shown, since a pair may lack one of its two figures; with
  // no point at all the page gets no figure.
  const std::size_t shown = std::max(mean.x.size(), wet.x.size());
  if (shown == 0) return "";
  chart::Series diagonal{"no change",
                         chart::Kind::kLine,
                         {std::string(chart::okabe_ito::kBlack), chart::Marker::kNone, "4 3"},
                         {0.0, top},
                         {0.0, top}};
  chart::Chart c;
  c.id = "errors";
  c.title = "Error of every pair before and after correction";
  c.description = std::to_string(shown) +
                  " pairs: for each, the mean over the months of the absolute relative error "
                  "of the monthly mean and of the wet-day frequency against the station, raw "
                  "model along x, corrected along y (out of sample where the pair was "
                  "cross-validated); points below the dashed line improved.";
  c.width = 560;
  c.height = 480;
  c.x.label = "raw model error (%)";
  c.y.label = "corrected error (%)";
  c.x.lo = c.y.lo = 0.0;
  c.x.hi = c.y.hi = top;
  c.same_scale = true;
  // The diagonal is listed first, so the points are drawn over the line.
  c.series = {diagonal, mean, wet};
  return chart::image_element(c) + "\n";
}

std::string table_row(const PairStatus& s) {
  std::string link = s.ok ? s.report : "";
  // A failed pair links to its step's log inside its own folder, for example "p1/" followed by the
  // log name; an ok pair links to its report.
  if (!s.ok && !failed_log(s.step).empty()) link = s.id + "/" + failed_log(s.step);
  const std::string id = link.empty()
                             ? html_text(s.id)
                             : "<a href=\"" + html_text(link) + "\">" + html_text(s.id) + "</a>";
  return std::string("<tr") + (s.ok ? "" : " class=\"failed\"") + "><td>" + id + "</td><td>" +
         (s.ok ? "ok" : "failed") + "</td><td class=\"n\">" + std::to_string(s.exit_status) +
         "</td><td>" + html_text(s.message) + "</td><td class=\"n\">" +
         (s.days < 0 ? "" : std::to_string(s.days)) + "</td><td>" + html_text(s.verdict) +
         "</td><td class=\"n\">" + percent_cell(s.mean_error_raw) + "</td><td class=\"n\">" +
         percent_cell(s.mean_error_corrected) + "</td><td class=\"n\">" +
         percent_cell(s.wet_error_raw) + "</td><td class=\"n\">" +
         percent_cell(s.wet_error_corrected) + "</td><td class=\"n\">" +
         change_cell(s.mean_change_raw) + "</td><td class=\"n\">" +
         change_cell(s.mean_change_corrected) + "</td></tr>\n";
}

PairStatus missing_status(const std::string& id, const std::string& message) {
  PairStatus s;
  s.id = id;
  // The exit status -1 tells these placeholders apart from a status a pair wrote itself.
  s.exit_status = -1;
  s.message = message;
  return s;
}

}  // namespace

std::vector<PairStatus> collect_statuses(const std::vector<Pair>& pairs, const fs::path& results) {
  std::vector<PairStatus> out;
  out.reserve(pairs.size());
  for (const auto& p : pairs) {
    auto s = read_status(results / p.id / pair_files::kStatus);
    if (!s) {
      s = missing_status(p.id,
                         "the pair left no status: it has not run to its end (run the batch "
                         "again)");
    } else if (s->fingerprint != pair_fingerprint(p)) {
      s = missing_status(p.id,
                         "the pair's row or input files changed after it ran (run the batch "
                         "again)");
    }
    // The id always comes from the manifest, even over one read from the status file.
    s->id = p.id;
    // A raincorr row is scored on the days it was calibrated on.
    if (s->ok && !p.apply && s->verdict.empty()) s->verdict = "in-sample";
    out.push_back(*s);
  }
  return out;
}

std::string summary_csv(const std::vector<PairStatus>& statuses) {
  std::string t =
      "id,status,exit_status,message,days,mean_error_raw,mean_error_corrected,wet_error_raw,"
      "wet_error_corrected,report,verdict,mean_change_raw,mean_change_corrected\n";
  for (const auto& s : statuses) {
    const std::string cells[] = {s.id,
                                 s.ok ? "ok" : "failed",
                                 std::to_string(s.exit_status),
                                 s.message,
                                 s.days < 0 ? "" : std::to_string(s.days),
                                 s.mean_error_raw,
                                 s.mean_error_corrected,
                                 s.wet_error_raw,
                                 s.wet_error_corrected,
                                 s.report,
                                 s.verdict,
                                 s.mean_change_raw,
                                 s.mean_change_corrected};
    // The columns follow the header's order, which differs from the table's: report comes before
    // verdict here.
    for (std::size_t i = 0; i < std::size(cells); ++i) {
      if (i > 0) t += ',';
      t += csv_cell(cells[i]);
    }
    t += '\n';
  }
  return t;
}

std::string index_html(const std::vector<PairStatus>& statuses) {
  std::vector<const PairStatus*> order;
  order.reserve(statuses.size());
  for (const auto& s : statuses) order.push_back(&s);
  // Failed pairs come first, in the manifest's order since the sort is stable and treats them as
  // equal. Ok pairs follow, worst corrected error first; those without figures go last.
  std::stable_sort(order.begin(), order.end(), [](const PairStatus* a, const PairStatus* b) {
    if (a->ok != b->ok) return !a->ok;
    return !a->ok ? false : badness(*a) > badness(*b);
  });
  std::size_t failed = 0;
  // Counts from the unsorted statuses; the order does not matter for a count.
  for (const auto& s : statuses) failed += s.ok ? 0 : 1;

  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>raincorr batch: " + std::to_string(statuses.size()) + " pairs</title>\n";
  h += "<style>\n"
       "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
       "table{border-collapse:collapse;font-size:0.9em}\n"
       "th,td{border:1px solid #bbb;padding:0.25em 0.5em;text-align:left}\n"
       "td.n{text-align:right;font-variant-numeric:tabular-nums}\n"
       "tr.failed td{background:#fbe3d6}\n"
       "th{background:#eee}\n"
       "</style>\n</head>\n<body>\n";
  h += "<h1>raincorr batch</h1>\n<p>" + std::to_string(statuses.size()) +
       " pairs: " + std::to_string(statuses.size() - failed) + " done, " + std::to_string(failed) +
       " failed. Errors are the mean over the months of the absolute relative error of a series "
       "against the station, in per cent, as each pair's report shows them: out of sample for "
       "a cross-validated pair, else on the calibration years (in-sample). The change of the "
       "mean is that of a scenario's period from the calibration years.</p>\n";
  h += error_figure(statuses);
  h += "<p>Failures first, then the worst corrected error.</p>\n";
  h += "<table>\n<thead><tr><th>id</th><th>status</th><th>exit status</th><th>message</th>"
       "<th>days</th><th>verdict</th><th>mean error, raw</th><th>mean error, corrected</th>"
       "<th>wet-day error, raw</th><th>wet-day error, corrected</th>"
       "<th>mean change, raw</th><th>mean change, corrected</th></tr></thead>\n<tbody>\n";
  for (const PairStatus* s : order) h += table_row(*s);
  h += "</tbody>\n</table>\n</body>\n</html>\n";
  return h;
}

std::string failure_line(const std::vector<PairStatus>& statuses, const fs::path& index) {
  std::vector<std::string> failed;
  for (const auto& s : statuses)
    if (!s.ok) failed.push_back(s.id);
  std::string line =
      std::to_string(failed.size()) + " of " + std::to_string(statuses.size()) + " pairs failed";
  constexpr std::size_t kShown = 5;
  // At most five ids are named: with seven failed out of 20, the line reads "7 of 20 pairs failed:
  // a, b, c, d, e and 2 more; see ...".
  for (std::size_t i = 0; i < failed.size() && i < kShown; ++i)
    line += (i == 0 ? ": " : ", ") + failed[i];
  if (failed.size() > kShown) line += " and " + std::to_string(failed.size() - kShown) + " more";
  return line + "; see " + printable(index.string());
}

void write_summary(const std::vector<PairStatus>& statuses, const fs::path& results) {
  // Each file is replaced whole on its own, so a reader sees either the old or the new version of
  // each file; the two are not written as one unit.
  write_file_atomically(results / "summary.csv", summary_csv(statuses));
  write_file_atomically(results / "index.html", index_html(statuses));
}

}  // namespace raincorr::batch
