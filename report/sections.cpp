/*
 * Builds the HTML of a report page from a table of monthly numbers. page_start and page_end frame
 * the page, and each *_section function returns one self-contained block to place between them.
 * Every chart goes through series_style, so the three series always look the same, and through
 * chart_figure, which embeds the rendered SVG as an image. Numbers pass through fmt, percent or
 * abs_percent, which turn NaN into a dash entity, so a missing value never prints as "nan". Plain
 * text is escaped with xml_escape, but the scope's meaning and the gamma note are inserted as
 * ready HTML.
 */
#include "report/sections.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "report/svg_chart.h"

namespace raincorr::report {
namespace {

namespace oi = chart::okabe_ito;
using chart::xml_escape;

// Full month names for the Q-Q panel captions; the short kMonths from the header label tables,
// chart ids and axes.
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
// Q-Q levels 5 % to 99 % in steps of 1 %: 95 points per series, 190 a panel.
constexpr int kFirstLevel = 5;
constexpr int kLastLevel = 99;

// Formats with tick_label at a fixed number of decimals. NaN becomes the dash entity, as in the
// gamma columns of a series that has no fit.
std::string fmt(double v, int decimals) {
  return std::isnan(v) ? "&#8211;" : chart::tick_label(v, decimals);
}

// A fraction as a signed percentage with one decimal. 0.123 gives "+12.3" and -0.05 gives "-5.0".
// A result that rounds to "0.0" gets no sign: -0.0004 gives "-0.0", which tick_label cuts to
// "0.0". The non-breaking space keeps the % sign on the number's line.
std::string percent(double fraction) {
  if (std::isnan(fraction)) return "&#8211;";
  const std::string text = chart::tick_label(100.0 * fraction, 1);
  return (text.starts_with('-') || text == "0.0" ? text : "+" + text) + "&#160;%";
}

// Same as percent but with no sign added, for the mean absolute errors, which are never negative.
std::string abs_percent(double fraction) {
  return std::isnan(fraction) ? "&#8211;" : chart::tick_label(100.0 * fraction, 1) + "&#160;%";
}

std::string count(std::size_t n) { return std::to_string(n); }

// Category indices 0 to 11. render_svg centres category i in slot i, so these x values put each
// month's bar or point under its label.
std::vector<double> month_positions() {
  std::vector<double> x(12);
  for (int m = 0; m < 12; ++m) x[m] = m;
  return x;
}

// kMonths here comes from the header (the short names), not from kMonthNames.
std::vector<std::string> month_labels() { return {std::begin(kMonths), std::end(kMonths)}; }

// One small Q-Q panel for month m. For each wet-day level from 5 % to 99 %, x is the station's
// quantile and y is the quantile of the corrected or raw series. The panel therefore plots the two
// distributions against each other, not the days themselves.
std::string qq_panel(const MonthTable& t, int m) {
  chart::Chart c;
  c.id = std::string("qq-") + kMonths[m];
  c.title = std::string("Q-Q ") + kMonths[m];
  c.description = std::string("Wet-day quantiles 5 % to 99 % of ") + kMonths[m] +
                  ": corrected and raw GCM against the station, with the 1:1 line.";
  c.width = 226;
  c.height = 250;
  // same_scale makes x and y share one range, so the 1:1 line runs corner to corner at 45 degrees.
  c.same_scale = true;
  c.x.label = "station (mm/day)";
  c.y.label = "GCM (mm/day)";
  c.x.max_ticks = c.y.max_ticks = 5;
  const auto& station = t[m][kStation].wet_sorted;
  // The scale is that of the station and the corrected quantiles: the raw
  // model's outliers would squeeze the points that matter into a corner.
  double top = 0.0;
  // The corrected series is pushed first, so the raw points are drawn over it.
  for (int s : {kCorrected, kRaw}) {
    chart::Series series{
        s == kRaw ? "raw" : "corrected", chart::Kind::kPoints, series_style(s), {}, {}};
    const auto& gcm = t[m][s].wet_sorted;
    // If the station or the model has no wet days in this month, the series stays empty but is
    // still added, so the legend keeps all entries.
    if (!station.empty() && !gcm.empty()) {
      for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        const double p = level / 100.0;
        series.x.push_back(quantile(station, p));
        series.y.push_back(quantile(gcm, p));
        top = std::max(top, series.x.back());
        // The raw series adds only its x (station) values to top, never its own y. Its points
        // above top are then clamped and counted by render_svg.
        if (s == kCorrected) top = std::max(top, series.y.back());
      }
    }
    c.series.push_back(series);
  }
  // With no wet days at all, top stays 0. The fallback of 1 gives the axes a non-empty range.
  if (top <= 0.0) top = 1.0;
  // Fixing lo and hi counts as a given range in render_svg. That range reserves the line above the
  // plot for the off-scale count, and it turns clamping on for point series.
  c.x.lo = c.y.lo = 0.0;
  c.x.hi = c.y.hi = top;
  chart::Style one_to_one{"#777777", chart::Marker::kNone, "3 3"};
  // The dashed 1:1 line, only two points from (0,0) to (top,top); it has no marker.
  c.series.push_back({"1:1", chart::Kind::kLine, one_to_one, {0.0, top}, {0.0, top}});
  // The caption uses the full month name, and the "panel" class sets each panel to a third of the
  // page width.
  return chart_figure(c, "panel", kMonthNames[m]);
}

// One paragraph of the verdict for one quantity. raw and corrected are the mean absolute relative
// errors over the `months` months that have a value. per_raw and per_corrected are the signed
// errors of each month, NaN where there is none. `what` must already be HTML, because
// verdict_section escapes its label before passing it.
std::string verdict_words(const std::string& what, const VerdictScope& scope, double raw,
                          double corrected, int months, const std::array<double, 12>& per_raw,
                          const std::array<double, 12>& per_corrected) {
  // With no month where the station is non-zero there is nothing to average, so the sentence
  // replaces the figures.
  if (months == 0) return "<p>" + what + ": no month where the station's value is not zero.</p>\n";
  // Counts only the months where both errors exist and the corrected one is strictly smaller in
  // size. With raw -0.30 and corrected +0.10, the month counts as closer.
  int better = 0;
  for (int m = 0; m < 12; ++m) {
    if (!std::isnan(per_raw[m]) && !std::isnan(per_corrected[m]) &&
        std::abs(per_corrected[m]) < std::abs(per_raw[m])) {
      ++better;
    }
  }
  // The wording follows the averages, not the monthly count. Raw 0.20 with corrected 0.08 reads
  // "closer to the station", even if `better` is only 5 of 12.
  const char* outcome = corrected < raw    ? "closer to the station"
                        : corrected == raw ? "as far from the station as before"
                                           : "further from the station";
  return "<p><b>" + what + "</b>: " + xml_escape(scope.subject) + " is " + outcome +
         ". Mean over " + std::to_string(months) +
         " months of the absolute relative error: " + abs_percent(raw) + " raw, " +
         abs_percent(corrected) + " " + xml_escape(scope.column) + "; closer in " +
         std::to_string(better) + " of " + std::to_string(months) + " months.</p>\n";
}

// The page's whole stylesheet. Classes used by the sections (numbers, stats, first, total,
// further, scope, figure, panel, panels, caption) are defined here, so renaming a class needs both
// places changed.
constexpr std::string_view kStyle = R"(<style>
@page { size: A4; margin: 12mm; }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; color: #000; max-width: 186mm; margin: 0 auto; padding: 4mm; }
h1 { font-size: 15pt; margin: 0 0 3mm 0; }
h2 { font-size: 12pt; margin: 6mm 0 2mm 0; border-bottom: 1px solid #999; page-break-after: avoid; }
table { border-collapse: collapse; page-break-inside: auto; }
tr { page-break-inside: avoid; }
th, td { padding: 1px 5px; }
table.header th { text-align: left; vertical-align: top; white-space: nowrap; }
table.header td { word-break: break-all; }
span.nowrap { white-space: nowrap; }
table.numbers { font-size: 8.5pt; }
table.numbers th { background: #eee; border: 1px solid #ccc; }
table.numbers td { text-align: right; border: 1px solid #ddd; font-variant-numeric: tabular-nums; }
table.numbers td.name { text-align: left; white-space: nowrap; }
table.stats tr.first td { border-top: 1px solid #888; }
tr.total td { font-weight: bold; }
code.hash { font-size: 8pt; }
p.note { font-size: 8.5pt; color: #333; }
div.scope { border-left: 3px solid #0072B2; padding: 0 0 0 3mm; margin: 2mm 0; }
div.scope p { margin: 1mm 0; }
div.figure, div.panel { page-break-inside: avoid; }
div.figure img { max-width: 100%; height: auto; }
div.panels { font-size: 0; }
div.panel { display: inline-block; width: 33%; }
div.panel img { width: 100%; height: auto; }
p.caption { font-size: 9pt; font-weight: bold; text-align: center; margin: 2mm 0 0 0; }
table.compact { font-size: 7.5pt; }
table.compact th, table.compact td { padding: 1px 3px; }
table.compact td.index { text-align: left; white-space: normal; width: 20mm; }
table.compact td.series { text-align: left; white-space: normal; width: 17mm; }
td.further { background: #F9D4BE; font-weight: bold; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
p.reading { font-size: 11pt; border: 1px solid #999; padding: 2mm 3mm; }
</style>
)";

}  // namespace

// kStation and kRaw get their own styles. The default covers kCorrected and any other index.
chart::Style series_style(int series) {
  switch (series) {
    case kStation:
      return {std::string(oi::kBlack), chart::Marker::kCircle, ""};
    case kRaw:
      return {std::string(oi::kVermillion), chart::Marker::kTriangle, "7 4"};
    default:
      return {std::string(oi::kBlue), chart::Marker::kSquare, "2 3"};
  }
}

// The SVG document travels inside the page, so the page needs no other
// file, and HTML parsers that know no SVG elements still see well-formed
// HTML.
std::string chart_figure(const chart::Chart& c, std::string_view css_class,
                         std::string_view caption) {
  // An empty caption adds no paragraph at all; the Q-Q panels pass their month, the full-width
  // figures pass nothing.
  std::string shown;
  if (!caption.empty()) shown = "<p class=\"caption\">" + xml_escape(caption) + "</p>";
  return "<div class=\"" + std::string(css_class) + "\">" + shown + chart::image_element(c) +
         "</div>\n";
}

// The stylesheet is emitted verbatim inside <head>; only the title is escaped.
std::string page_start(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         xml_escape(title) + "</title>\n" + std::string(kStyle) + "</head>\n<body>\n";
}

std::string page_end() { return "</body>\n</html>\n"; }

// A heading, two verdict paragraphs (mean, then wet-day frequency), the scope's HTML explanation,
// a twelve-month table with a total row, and a note. The note gains a sentence when months are
// marked.
std::string verdict_section(const Verdict& v, const VerdictScope& scope) {
  std::string h = "<h2>Verdict (" + xml_escape(scope.name) + ")</h2>\n";
  // Appends the escaped label in parentheses, or nothing when the label is empty.
  const auto labelled = [](const char* what, const std::string& label) {
    return what + (label.empty() ? "" : " (" + xml_escape(label) + ")");
  };
  h += verdict_words(labelled("Monthly mean", scope.mean_label), scope, v.mean_raw_avg,
                     v.mean_corrected_avg, v.mean_months, v.mean_raw, v.mean_corrected);
  h += verdict_words(labelled("Wet-day frequency", scope.wet_label), scope, v.wet_raw_avg,
                     v.wet_corrected_avg, v.wet_months, v.wet_raw, v.wet_corrected);
  // The meaning is HTML by contract and is not escaped.
  h += "<div class=\"scope\">" + scope.meaning + "</div>\n";
  const std::string column = xml_escape(scope.column);
  h +=
      "<table class=\"numbers\">\n<tr><th rowspan=\"2\">Month</th><th colspan=\"2\">Relative error "
      "of the mean</th><th colspan=\"2\">Relative error of the wet-day frequency</th></tr>\n"
      "<tr><th>raw</th><th>" +
      column + "</th><th>raw</th><th>" + column + "</th></tr>\n";
  // The corrected error of a month, marked where it is larger than the raw.
  const auto corrected = [&](double raw, double value) {
    // A month is marked only when both errors exist and the corrected one is strictly larger in
    // size; equal sizes stay unmarked.
    if (scope.mark_further && !std::isnan(raw) && !std::isnan(value) &&
        std::abs(value) > std::abs(raw)) {
      return "<td class=\"further\">" + percent(value) + kFurtherMark + "</td>";
    }
    return "<td>" + percent(value) + "</td>";
  };
  // Each row shows the raw error plainly and the corrected error through the lambda, for the mean
  // and then the wet-day frequency, matching the two header groups.
  for (int m = 0; m < 12; ++m) {
    h += std::string("<tr><td>") + kMonths[m] + "</td><td>" + percent(v.mean_raw[m]) + "</td>" +
         corrected(v.mean_raw[m], v.mean_corrected[m]) + "<td>" + percent(v.wet_raw[m]) + "</td>" +
         corrected(v.wet_raw[m], v.wet_corrected[m]) + "</tr>\n";
  }
  // The total row uses abs_percent because these are means of absolute values; a month with NaN
  // shows a dash above but does not change these totals here.
  h += "<tr class=\"total\"><td>mean |error|</td><td>" + abs_percent(v.mean_raw_avg) + "</td><td>" +
       abs_percent(v.mean_corrected_avg) + "</td><td>" + abs_percent(v.wet_raw_avg) + "</td><td>" +
       abs_percent(v.wet_corrected_avg) + "</td></tr>\n</table>\n";
  // The note is left open so the optional sentence about the marks can join the same paragraph
  // before it closes.
  h +=
      "<p class=\"note\">Relative error: (GCM &#8722; station) / station, per calendar month, from "
      "the days each series holds; a month where the station's value is zero has none.";
  if (scope.mark_further) {
    h += std::string(" Shaded and marked ") + kFurtherMark + ": the " + column +
         " error is larger in size than the raw one, the correction made that month worse.";
  }
  return h + "</p>\n";
}

// Grouped bars, one group per month and one bar per series, in the order of kSeriesNames.
std::string climatology_section(const MonthTable& t) {
  chart::Chart c;
  c.id = "climatology";
  c.title = "Monthly climatology: mean daily rainfall";
  c.description =
      "Bars per calendar month for the station, the raw GCM and the corrected GCM; "
      "the closer the corrected bar to the station bar, the better the correction.";
  c.width = 680;
  c.height = 300;
  // Setting categories makes render_svg ignore the x range and place bars by slot.
  c.x.categories = month_labels();
  c.x.label = "calendar month";
  c.y.label = "mean rainfall (mm/day)";
  // The y values are the mean of every day of each month and series, NaN where a month holds none;
  // render_svg skips non-finite values.
  for (int s = 0; s < kSeriesCount; ++s) {
    chart::Series series{
        kSeriesNames[s], chart::Kind::kBars, series_style(s), month_positions(), {}};
    for (int m = 0; m < 12; ++m) series.y.push_back(t[m][s].mean);
    c.series.push_back(series);
  }
  return "<h2>Monthly climatology</h2>\n" + chart_figure(c, "figure");
}

// One line per series of wet-day share in percent. The description states thresh with two
// decimals, e.g. 0.1 gives "0.10 mm".
std::string wet_day_section(const MonthTable& t, double thresh) {
  chart::Chart c;
  c.id = "wetdays";
  c.title = "Wet-day frequency";
  c.description = "Share of the days above " + chart::tick_label(thresh, 2) +
                  " mm per calendar month, for the station (wide black line, open circles), the "
                  "raw GCM and the corrected GCM (narrow blue dashes, squares, drawn over the "
                  "station's).";
  c.width = 680;
  c.height = 280;
  c.x.categories = month_labels();
  c.x.label = "calendar month";
  c.y.label = "wet days (% of days)";
  // The station is drawn first, so the later series lie over its wide line.
  for (int s = 0; s < kSeriesCount; ++s) {
    chart::Style look = series_style(s);
    // Where the corrected frequency equals the station's, the wide station
    // line shows on both sides of the corrected one and through its gaps,
    // and its open circles around the corrected squares.
    if (s == kStation) {
      // Width 5 and circles scaled by 1.9 (radius about 6.1 px against 3 px for the squares) let
      // the station show around a corrected line that coincides with it.
      look.width = 5;
      look.hollow = true;
      look.marker_scale = 1.9;
    } else if (s == kCorrected) {
      look.width = 1.6;
      look.dash = "5 3";
    }
    chart::Series series{kSeriesNames[s], chart::Kind::kLine, look, month_positions(), {}};
    // wet_frequency is a fraction; multiplying by 100 matches the percent axis label.
    for (int m = 0; m < 12; ++m) series.y.push_back(100.0 * t[m][s].wet_frequency);
    c.series.push_back(series);
  }
  return "<h2>Wet-day frequency</h2>\n" + chart_figure(c, "figure") +
         "<p class=\"note\">The station's line is drawn wide, with open circles, under the "
         "others: where the corrected line lies on it, both stay visible.</p>\n";
}

// Twelve panels in one "panels" container, three to a row through the stylesheet's 33 % width.
std::string qq_section(const MonthTable& t) {
  std::string h =
      "<h2>Quantile&#8211;quantile panels</h2>\n<p class=\"note\">Wet-day quantiles 5 % to 99 % "
      "of each calendar month, GCM against station; points on the dashed 1:1 line match the "
      "station. Each panel is scaled to the station's and the corrected quantiles; raw quantiles "
      "beyond that scale are drawn hollow on its edge and counted above the panel.</p>\n"
      "<div class=\"panels\">\n";
  for (int m = 0; m < 12; ++m) h += qq_panel(t, m);
  return h + "</div>\n";
}

// The heading row names three series groups in fixed order, and the loop adds three columns per
// series. The headings must follow the order of kSeriesNames.
std::string heavy_days_section(const MonthTable& t) {
  std::string h =
      "<h2>Heavy days</h2>\n<table class=\"numbers\">\n<tr><th rowspan=\"2\">Month</th>"
      "<th colspan=\"3\">Station (mm/day)</th><th colspan=\"3\">GCM raw (mm/day)</th>"
      "<th colspan=\"3\">GCM corrected (mm/day)</th></tr>\n<tr>";
  // The second heading row repeats P95, P99 and max once per series.
  for (int s = 0; s < kSeriesCount; ++s) h += "<th>P95</th><th>P99</th><th>max</th>";
  h += "</tr>\n";
  for (int m = 0; m < 12; ++m) {
    h += std::string("<tr><td>") + kMonths[m] + "</td>";
    // Each value is rounded to one decimal, and NaN (a month with no wet days) shows as a dash.
    for (int s = 0; s < kSeriesCount; ++s) {
      h += "<td>" + fmt(t[m][s].p95, 1) + "</td><td>" + fmt(t[m][s].p99, 1) + "</td><td>" +
           fmt(t[m][s].max, 1) + "</td>";
    }
    h += "</tr>\n";
  }
  h += "</table>\n<p class=\"note\">P95 and P99: 95th and 99th percentiles of the wet days "
       "(linear interpolation between order statistics); max: the largest day.</p>\n";
  return h;
}

// One row per month and series. Gamma columns come from `gamma`, indexed by series, and a series
// with no fit shows dashes for every month.
std::string statistics_section(const MonthTable& t,
                               const std::array<std::optional<MonthlyGamma>, kSeriesCount>& gamma,
                               const std::string& gamma_note) {
  std::string h =
      "<h2>Statistics</h2>\n<table class=\"numbers stats\">\n<tr><th>Month</th><th>Series</th>"
      "<th>Days</th><th>Wet days</th><th>Mean<br>(mm/day)</th><th>SD<br>(mm/day)</th>"
      "<th>P95 wet<br>(mm/day)</th><th>P99 wet<br>(mm/day)</th><th>Max<br>(mm/day)</th>"
      "<th>Gamma shape</th><th>Gamma scale<br>(mm)</th></tr>\n";
  for (int m = 0; m < 12; ++m) {
    for (int s = 0; s < kSeriesCount; ++s) {
      const auto& x = t[m][s];
      // The first series of each month opens a group with a top border ("first" in the
      // stylesheet).
      h += "<tr" + std::string(s == 0 ? " class=\"first\"" : "") + ">";
      // The month cell spans three rows and is written only on the first series.
      if (s == 0) h += std::string("<td rowspan=\"3\">") + kMonths[m] + "</td>";
      h += std::string("<td class=\"name\">") + kSeriesNames[s] + "</td><td>" + count(x.days) +
           "</td><td>" + count(x.wet) + "</td><td>" + fmt(x.mean, 2) + "</td><td>" + fmt(x.sd, 2) +
           "</td><td>" + fmt(x.p95, 1) + "</td><td>" + fmt(x.p99, 1) + "</td><td>" + fmt(x.max, 1) +
           "</td>";
      // shape and scale are indexed by month, so each fitted series needs all twelve entries.
      if (gamma[s]) {
        h += "<td>" + fmt(gamma[s]->shape[m], 3) + "</td><td>" + fmt(gamma[s]->scale[m], 3) +
             "</td>";
      } else {
        h += "<td>&#8211;</td><td>&#8211;</td>";
      }
      h += "</tr>\n";
    }
  }
  // gamma_note is HTML and completes the sentence, so it should end the paragraph's text.
  h += "</table>\n<p class=\"note\">Mean and SD over all days held; " + gamma_note + "</p>\n";
  return h;
}

}  // namespace raincorr::report
