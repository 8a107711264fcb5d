/*
 * Builds the HTML sections of the apply page from a MetricsTable, a ChangeSignal and a FitSet: the
 * monthly charts, the indices table, the change-signal section and the calibration table. kLooks
 * holds the name, unit, decimals and display scale of each index, indexed by apply::Index.
 * kChangeLooks does the same for the change indices in kChangeIndices order, so both arrays must
 * follow those orders. shown_groups decides which months and whether the year appear, and every
 * table and chart walks that list. An undefined figure shows as an en dash in tables and as a NaN
 * gap in charts.
 */
#include "report/apply_sections.h"

#include <cmath>
#include <limits>

#include "report/sections.h"

namespace raincorr::report {
namespace {

using chart::xml_escape;
namespace oi = chart::okabe_ito;

// Fills chart points whose figure is undefined.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kDash = "&#8211;";

// How the page shows an index: its name, unit, decimals and the factor
// from metrics.csv's value to the one shown (a fraction as a percentage).
struct IndexLook {
  const char* name;
  const char* unit;
  int decimals;
  double scale;
};
constexpr IndexLook kLooks[apply::kIndexCount] = {
    {"Mean", "mm/day", 2, 1},
    {"SD", "mm/day", 2, 1},
    {"Wet-day frequency", "% of days", 1, 100},
    {"Wet-day intensity", "mm/day", 2, 1},
    {"P95 of wet days", "mm/day", 1, 1},
    {"P99 of wet days", "mm/day", 1, 1},
    {"Days of 10 mm or more", "per year", 2, 1},
    {"Days of 20 mm or more", "per year", 2, 1},
    {"Wet spells, mean", "days", 2, 1},
    {"Wet spells, P90", "days", 1, 1},
    {"Dry spells, mean", "days", 1, 1},
    {"Dry spells, P90", "days", 1, 1},
    {"Wet after wet", "probability", 3, 1},
    {"Wet after dry", "probability", 3, 1},
    {"Lag-1 correlation", "", 3, 1},
    {"SD of the totals", "mm", 1, 1},
    {"KS distance to the station", "wet days", 3, 1},
};

// NaN prints as a dash, not as text.
std::string fmt(double v, int decimals) {
  return std::isnan(v) ? kDash : chart::tick_label(v, decimals);
}

// The scale is applied before rounding, so a fraction prints as a percentage with the index's
// decimals.
std::string fmt(const apply::Figure& f, int decimals, double scale = 1.0) {
  return f ? chart::tick_label(*f * scale, decimals) : kDash;
}

// A change with its sign: "+6.6", "-0.4", "0.0".
std::string signed_text(const apply::Figure& f, int decimals, double scale) {
  if (!f) return kDash;
  const std::string text = chart::tick_label(*f * scale, decimals);
  return text.starts_with('-') || text.find_first_not_of("0.") == std::string::npos ? text
                                                                                    : "+" + text;
}

// Any group other than the year must be a month index into kMonths.
std::string group_label(std::size_t g) {
  return g == apply::kYearGroup ? "Year" : std::string(kMonths[g]);
}

// Category positions 0 to n-1; the chart's categories supply their labels.
std::vector<double> positions(std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
  return x;
}

// A cell is shaded and marked only when the series asks for it and further_than_raw finds it
// further from the station than the raw model.
std::string index_cell(const MetricsTable& m, const ShownSeries& s, std::size_t g, std::size_t i) {
  const IndexLook& look = kLooks[i];
  const std::string text = fmt(m.of(s.name).value[g][i], look.decimals, look.scale);
  if (s.mark_further && further_than_raw(m, "raw", s.name, g, i))
    return "<td class=\"further\">" + text + kFurtherMark + "</td>";
  return "<td>" + text + "</td>";
}

// How the change of an index reads: a percentage or percentage points.
struct ChangeLook {
  const char* name;   // in the words
  const char* title;  // in the table and the chart
  const char* unit;   // of the numbers shown
};
// Entry 1 is the wet-day frequency, which change_text and change_chart treat as percentage points;
// the other two entries are relative changes in %.
constexpr ChangeLook kChangeLooks[kChangeIndices.size()] = {
    {"the mean", "Mean", "%"},
    {"the wet-day frequency", "Wet-day frequency", "points"},
    {"the 95th percentile of wet days", "P95 of wet days", "%"},
};

// For example, 0.021 for k = 1 gives "+2.1&#160;points". The unit is added only to a defined
// change, so an undefined one is a bare dash.
std::string change_text(std::size_t k, const apply::Figure& f) {
  return signed_text(f, 1, 100.0) + (f ? (k == 1 ? "&#160;points" : "&#160;%") : "");
}

// A lost change is shaded with the same class as the further-than-raw cells.
std::string kept_cell(const std::optional<bool>& kept) {
  if (!kept) return std::string("<td>") + kDash + "</td>";
  return *kept ? "<td>yes</td>" : "<td class=\"further\">no</td>";
}

// "the mean, the wet-day frequency and the 95th ..."
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// Each index is sorted by its year-level kept state into kept, lost or open. Mean kept, wet lost
// and p95 open gives: kept the model's change of the mean, but not of the wet-day frequency; the
// 95th percentile of wet days cannot be judged.
std::string reading(const ChangeSignal& signal) {
  std::vector<std::string> kept, lost, open;
  for (std::size_t k = 0; k < kChangeIndices.size(); ++k) {
    const auto& year = signal[k][apply::kYearGroup].kept;
    (year ? (*year ? kept : lost) : open).push_back(kChangeLooks[k].name);
  }
  std::string text = "Over the year, the correction ";
  if (lost.empty() && !kept.empty()) {
    text += "kept the model's change of " + listed(kept);
  } else if (kept.empty() && !lost.empty()) {
    text += "did not keep the model's change of " + listed(lost);
  } else if (!kept.empty()) {
    text += "kept the model's change of " + listed(kept) + ", but not of " + listed(lost);
  } else {
    text += "cannot be judged on the change of any index";
  }
  // The open tail is skipped when nothing was judged, since the last branch already says so.
  if (!open.empty() && !(kept.empty() && lost.empty()))
    text += "; " + listed(open) + " cannot be judged (a figure is missing or zero)";
  return "<p class=\"reading\">" + text + ".</p>\n";
}

// The month tally covers only months present in metrics.groups whose kept is defined; the year
// group is left out. The "2 points" and "10 %" wording is fixed text, while the decision itself
// comes from the signal's kept.
std::string index_line(const ChangeSignal& signal, const MetricsTable& metrics, std::size_t k) {
  const Change& year = signal[k][apply::kYearGroup];
  int kept = 0, judged = 0;
  for (std::size_t g = 0; g < 12; ++g) {
    if (!metrics.groups[g] || !signal[k][g].kept) continue;
    ++judged;
    kept += *signal[k][g].kept ? 1 : 0;
  }
  std::string h = std::string("<p><b>") + kChangeLooks[k].title + "</b>: over the year the model " +
                  "changes by " + change_text(k, year.raw) + ", the corrected series by " +
                  change_text(k, year.corrected) + ": ";
  if (!year.kept) {
    h += "cannot be judged";
  } else if (k == 1) {
    h += std::string(*year.kept ? "kept" : "<b>not kept</b>") + " (" +
         (*year.kept ? "within" : "more than") + " 2 points apart)";
  } else {
    // Shown as factors 1 + change: a raw change of 0.066 prints as 1.066.
    h += std::string(*year.kept ? "kept" : "<b>not kept</b>") + " (factors " +
         fmt(1.0 + *year.raw, 3) + " and " + fmt(1.0 + *year.corrected, 3) + ", " +
         (*year.kept ? "within" : "more than") + " 10 % apart)";
  }
  return h + ". Kept in " + std::to_string(kept) + " of " + std::to_string(judged) +
         " months.</p>\n";
}

// Bars are the year-relative changes times 100, with undefined changes as NaN gaps. The id
// "change-k" keeps the three charts apart on one page.
std::string change_chart(const ChangeSignal& signal, const std::vector<std::size_t>& groups,
                         std::size_t k) {
  chart::Chart c;
  c.id = std::string("change-") + std::to_string(k);
  c.title = std::string("Change of ") + kChangeLooks[k].name;
  c.description = std::string("Bars per calendar month and for the year: the model's change of ") +
                  kChangeLooks[k].name +
                  " from the calibration to the application period, beside the corrected "
                  "series' change; where the correction keeps the model's change the two bars "
                  "are alike.";
  c.width = 680;
  c.height = 230;
  c.x.label = "calendar month";
  c.y.label = std::string("change (") + kChangeLooks[k].unit + ")";
  chart::Series raw{
      "model (raw)", chart::Kind::kBars, series_style(kRaw), positions(groups.size()), {}};
  chart::Series corrected{
      "corrected", chart::Kind::kBars, series_style(kCorrected), positions(groups.size()), {}};
  for (const std::size_t g : groups) {
    c.x.categories.push_back(group_label(g));
    const Change& change = signal[k][g];
    raw.y.push_back(change.raw ? 100.0 * *change.raw : kNaN);
    corrected.y.push_back(change.corrected ? 100.0 * *change.corrected : kNaN);
  }
  c.series = {raw, corrected};
  return chart_figure(c, "figure",
                      std::string("Change of ") + kChangeLooks[k].name + " (" +
                          (k == 1 ? "percentage points" : "%") + ")");
}

// A chart of one index per month, a series of `kind` for each series
// shown, as the page shows the index (a fraction as a percentage).
chart::Chart monthly_chart(const MetricsTable& metrics, const std::vector<ShownSeries>& series,
                           const std::vector<std::size_t>& months, apply::Index index,
                           chart::Kind kind) {
  chart::Chart c;
  c.width = 680;
  c.x.label = "calendar month";
  for (const std::size_t g : months) c.x.categories.push_back(kMonths[g]);
  for (const ShownSeries& shown : series) {
    chart::Series line{shown.label, kind, shown.style, positions(months.size()), {}};
    const auto& value = metrics.of(shown.name).value;
    for (const std::size_t g : months)
      line.y.push_back(value[g][index] ? *value[g][index] * kLooks[index].scale : kNaN);
    c.series.push_back(line);
  }
  return c;
}

// The many flag picks the tie rule named in the calibration table.
std::string tie_rule(const TieQuota& ties) { return ties.many ? "many" : "few"; }

}  // namespace

// Groups come in ascending index order, and include the year group when metrics.groups marks it
// present.
std::vector<std::size_t> shown_groups(const MetricsTable& metrics) {
  std::vector<std::size_t> groups;
  for (std::size_t g = 0; g < apply::kGroupCount; ++g)
    if (metrics.groups[g]) groups.push_back(g);
  return groups;
}

std::string monthly_charts_section(const MetricsTable& metrics,
                                   const std::vector<ShownSeries>& series, double thresh) {
  std::vector<std::size_t> months = shown_groups(metrics);
  // The year group is dropped only when it is the last shown, because these charts are per
  // calendar month.
  if (!months.empty() && months.back() == apply::kYearGroup) months.pop_back();
  chart::Chart mean = monthly_chart(metrics, series, months, apply::kMean, chart::Kind::kBars);
  mean.id = "apply-mean";
  mean.title = "Monthly mean daily rainfall";
  mean.description = "Bars per calendar month for each series, from metrics.csv.";
  mean.height = 300;
  mean.y.label = "mean rainfall (mm/day)";
  chart::Chart wet = monthly_chart(metrics, series, months, apply::kWetFreq, chart::Kind::kLine);
  wet.id = "apply-wet";
  wet.title = "Wet-day frequency";
  wet.description = "Share of the days above " + chart::tick_label(thresh, 2) +
                    " mm per calendar month for each series, from metrics.csv; the station's "
                    "line is drawn wide with open circles under the others.";
  wet.height = 280;
  wet.y.label = "wet days (% of days)";
  // Where a correction's frequency equals the station's, the wide station
  // line shows on both sides of it and its open circles around it.
  chart::Style& station = wet.series.front().style;
  station.width = 5;
  station.hollow = true;
  station.marker_scale = 1.9;
  return "<h2>Monthly mean and wet-day frequency</h2>\n" + chart_figure(mean, "figure") +
         chart_figure(wet, "figure");
}

// One row per index and series; the index's cell spans all its series' rows, and the columns are
// the shown groups.
std::string indices_section(const MetricsTable& metrics, const std::vector<ShownSeries>& series,
                            const std::string& note) {
  const std::vector<std::size_t> groups = shown_groups(metrics);
  std::string h =
      "<h2>Indices</h2>\n<table class=\"numbers stats compact\">\n<tr><th>Index</th>"
      "<th>Series</th>";
  for (const std::size_t g : groups) h += "<th>" + group_label(g) + "</th>";
  h += "</tr>\n";
  for (std::size_t i = 0; i < apply::kIndexCount; ++i) {
    const IndexLook& look = kLooks[i];
    for (std::size_t s = 0; s < series.size(); ++s) {
      h += s == 0 ? "<tr class=\"first\">" : "<tr>";
      if (s == 0) {
        // The unit line is left out when empty, as for the lag-1 correlation.
        h += "<td class=\"index\" rowspan=\"" + std::to_string(series.size()) + "\"><b>" +
             look.name + "</b>" + (*look.unit ? std::string("<br>") + look.unit : "") +
             "<br><code>" + std::string(apply::kIndexNames[i]) + "</code></td>";
      }
      h += "<td class=\"series\">" + xml_escape(series[s].label) + "</td>";
      for (const std::size_t g : groups) h += index_cell(metrics, series[s], g, i);
      h += "</tr>\n";
    }
  }
  return h + "</table>\n" + note;
}

// The order is: the year-level reading, one line per change index, the rules note, the table and
// then one chart per index.
std::string change_section(const ChangeSignal& signal, const MetricsTable& metrics,
                           const std::string& calibration, const std::string& application) {
  std::string h = "<h2>Change signal</h2>\n" + reading(signal);
  for (std::size_t k = 0; k < kChangeIndices.size(); ++k) h += index_line(signal, metrics, k);
  h += "<p class=\"note\">The model's change: the raw model of the application period (" +
       xml_escape(application) + ") against the raw model of the calibration years (" +
       xml_escape(calibration) +
       "); the corrected change: the corrected application against the calibration years "
       "corrected in sample. Mean and P95 of wet days: application / calibration &#8722; 1, "
       "kept when the two factors (1 + change) differ by at most 10 % (corrected factor / "
       "model factor between 0.9 and 1.1); wet-day frequency: application &#8722; "
       "calibration in percentage points, kept when the two changes are at most 2 points "
       "apart. Every figure is from metrics.csv.</p>\n";
  h += "<table class=\"numbers\">\n<tr><th rowspan=\"2\">Month</th>";
  for (const auto& look : kChangeLooks)
    h += std::string("<th colspan=\"3\">") + look.title + " (" + look.unit + ")</th>";
  h += "</tr>\n<tr>";
  for (std::size_t k = 0; k < kChangeIndices.size(); ++k)
    h += "<th>model</th><th>corrected</th><th>kept</th>";
  h += "</tr>\n";
  const std::vector<std::size_t> groups = shown_groups(metrics);
  for (const std::size_t g : groups) {
    h += std::string(g == apply::kYearGroup ? "<tr class=\"total\">" : "<tr>") + "<td>" +
         group_label(g) + "</td>";
    for (std::size_t k = 0; k < kChangeIndices.size(); ++k) {
      const Change& c = signal[k][g];
      h += "<td>" + signed_text(c.raw, 1, 100.0) + "</td><td>" +
           signed_text(c.corrected, 1, 100.0) + "</td>" + kept_cell(c.kept);
    }
    h += "</tr>\n";
  }
  h += "</table>\n";
  for (std::size_t k = 0; k < kChangeIndices.size(); ++k) h += change_chart(signal, groups, k);
  return h;
}

// Months with zero days in the calibration are skipped. Station wet days are days minus
// station_dry, and model wet days are days minus model_cut_row.
std::string fit_section(const apply::FitSet& fit, const std::string& note) {
  std::string h =
      "<h2>Calibration</h2>\n" + note +
      "<table class=\"numbers compact\">\n<tr><th rowspan=\"2\">Month</th><th "
      "rowspan=\"2\">Days</th>"
      "<th colspan=\"5\">Station</th><th colspan=\"6\">Model</th><th colspan=\"4\">Ties at the "
      "cut</th></tr>\n<tr><th>dry</th><th>wet</th><th>mean</th><th>shape</th><th>scale</th>"
      "<th>cut row</th><th>cut (mm)</th><th>wet</th><th>mean</th><th>shape</th><th>scale</th>"
      "<th>case</th><th>count&#173;fill</th><th>quota</th><th>rule</th></tr>\n";
  for (int m = 0; m < 12; ++m) {
    const apply::MonthCounts& c = fit.counts[static_cast<std::size_t>(m)];
    if (c.days == 0) continue;
    const MonthFit& f = fit.months[static_cast<std::size_t>(m)];
    const auto cell = [](const std::string& text) { return "<td>" + text + "</td>"; };
    h += std::string("<tr><td>") + kMonths[m] + "</td>" + cell(std::to_string(c.days)) +
         cell(std::to_string(c.station_dry)) + cell(std::to_string(c.days - c.station_dry)) +
         cell(fmt(f.station_mean, 3)) + cell(fmt(f.station.shape, 4)) +
         cell(fmt(f.station.scale, 4)) + cell(std::to_string(c.model_cut_row)) +
         cell(fmt(f.cut, 1)) + cell(std::to_string(c.days - c.model_cut_row)) +
         cell(fmt(f.model_mean, 3)) + cell(fmt(f.model.shape, 4)) + cell(fmt(f.model.scale, 4)) +
         cell(std::to_string(f.ties.tie_case)) + cell(std::to_string(f.ties.countfill)) +
         cell(std::to_string(f.ties.per_occurrence)) + cell(tie_rule(f.ties)) + "</tr>\n";
  }
  h += "</table>\n<p class=\"note\">Dry and wet: the station's days at or below and above the "
       "threshold; the model's month is cut at the row of the station's dry-day count (cut row; "
       "later when a run of ties at the cut reaches the month's end) and its value there is the "
       "cut: a model day at or below it is dry. Mean, shape and scale (mm): the moments and "
       "gamma fit of the wet days (scaling uses only the means: the wet days' sum over all the "
       "month's days). Ties case 0: no tie at the cut; 1: the cut falls in a run of zeros; 2: in "
       "a run of equal wet values. countfill: ties after the cut; quota: ties kept wet per "
       "occurrence of the month under the many-ties rule (countfill above the calibration's "
       "years), where the few-ties rule keeps at most one.</p>\n";
  return h;
}

}  // namespace raincorr::report
