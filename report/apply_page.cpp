/*
 * Turns a checked raincorr-apply folder and its year layout into three texts: the HTML page, a
 * key=value summary for scripts, and a scenario's change signal as CSV. render_apply_page picks
 * its sections by the run kind (cross-validation, scenario or in-sample). It joins a header, the
 * verdicts from metrics_verdict, the charts and tables of apply_sections and a files table at the
 * end. The helpers here build the header rows, the titles, the verdict scopes and the notes.
 * shown_series fixes which series of the metrics table the sections show and how they are drawn;
 * each series is looked up by name through metrics.of. Nothing is read or written: every function
 * only returns a string.
 */
#include "report/apply_page.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "report/apply_figures.h"
#include "report/apply_sections.h"
#include "report/sections.h"
#include "report/svg_chart.h"

namespace raincorr::report {
namespace {

using chart::xml_escape;

// A single year shows alone, a range with an en-dash entity: {1991, 2020} gives "1991&#8211;2020",
// {2005, 2005} gives "2005". The entity makes this text fit for the page only.
std::string years_text(apply::YearRange r) {
  return r.first == r.last ? std::to_string(r.first)
                           : std::to_string(r.first) + "&#8211;" + std::to_string(r.last);
}

// Always FIRST-LAST, even for one year ({2005, 2005} gives "2005-2005"), as the summary's keys and
// the titles expect.
std::string years_plain(apply::YearRange r) {
  return std::to_string(r.first) + "-" + std::to_string(r.last);
}

// Inclusive count: 1991 to 2020 gives 30.
int year_count(apply::YearRange r) { return r.last - r.first + 1; }

// The long wording shown after the method's short name in the header's Method row.
std::string apply_method_name(apply::ApplyMethod method) {
  switch (method) {
    case apply::ApplyMethod::kGamma:
      return "gamma-to-gamma quantile mapping";
    case apply::ApplyMethod::kEmpirical:
      return "empirical-to-gamma quantile mapping";
    case apply::ApplyMethod::kScaling:
      return "multiplicative adjustment by the ratio of the monthly means";
    case apply::ApplyMethod::kQdm:
      return "quantile delta mapping, ratio form";
  }
  // Reached only by a value outside the four enumerators.
  return "";
}

// The file fit.json records in `role`, or nothing.
std::string input_name(const std::vector<apply::InputRecord>& inputs, std::string_view role) {
  // The first record with the role wins, and later duplicates are ignored; an empty string means
  // no such role.
  for (const auto& input : inputs)
    if (input.role == role) return input.file;
  return "";
}

// Taken from the calibration's saved inputs, not the run's own inputs, so a scenario still names
// the station it was calibrated against.
std::string station_name(const ApplyFolder& f) {
  return input_name(f.fit.saved.calibration_inputs, "station");
}

// Also from the calibration's saved inputs; application_name falls back to it.
std::string model_name(const ApplyFolder& f) {
  return input_name(f.fit.saved.calibration_inputs, "model");
}

// The file a scenario corrected: the application file, or the model's
// historical file for another period of it.
std::string application_name(const ApplyFolder& f) {
  // The application role is looked up in the run's own inputs (f.fit.inputs); when it is absent,
  // the model's name stands in.
  const std::string app = input_name(f.fit.inputs, "application");
  return app.empty() ? model_name(f) : app;
}

// A scenario's title also carries the application years, for example "... scenario: FILE
// 2071-2100, calibrated against STATION"; the in-sample kind falls through to the plain title at
// the end.
std::string title(const ApplyFolder& f, const RunLayout& layout) {
  switch (f.kind) {
    case RunKind::kCrossValidation:
      return "raincorr-apply cross-validation: " + model_name(f) + " against " + station_name(f);
    case RunKind::kScenario:
      return "raincorr-apply scenario: " + application_name(f) + " " + years_plain(layout.period) +
             ", calibrated against " + station_name(f);
    case RunKind::kInSample:
      break;
  }
  return "raincorr-apply: " + model_name(f) + " against " + station_name(f);
}

// first_day > last_day means the window wraps past the year's end, so day 335 to day 59 reads "day
// 335 to day 59 of the next year".
std::string window_text(const apply::Window& w) {
  if (w.first_day <= w.last_day) {
    return "days " + std::to_string(w.first_day) + " to " + std::to_string(w.last_day) +
           " of each year (common-year numbering)";
  }
  return "day " + std::to_string(w.first_day) + " to day " + std::to_string(w.last_day) +
         " of the next year (common-year numbering)";
}

// With folds set, each part is numbered from 1, as in "1: 1991&#8211;2000 (N days); 2: ...".
// Without it, the parts are unnumbered blocks.
std::string parts_text(const std::vector<Part>& parts, bool folds) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Each part on one line: the header's cells may break anywhere, for
    // the hashes and names they hold.
    text += (i > 0 ? "; " : "") + std::string("<span class=\"nowrap\">") +
            (folds ? std::to_string(i + 1) + ": " : std::string()) + years_text(parts[i].years) +
            " (" + std::to_string(parts[i].days) + " days)</span>";
  }
  return text;
}

// Total days over all parts, shown in the Application or Corrected row beside the block count.
std::size_t days_of(const std::vector<Part>& parts) {
  std::size_t n = 0;
  for (const Part& p : parts) n += p.days;
  return n;
}

// The name and hash are escaped for HTML; the size is printed as a plain byte count.
std::string file_row(const std::string& name, std::uintmax_t size, const std::string& sha) {
  return "<code>" + xml_escape(name) + "</code>, " + std::to_string(size) +
         " bytes, SHA-256 <code class=\"hash\">" + xml_escape(sha) + "</code>";
}

// Each row is appended to h by the row lambda, which inserts key and value as given, so every
// value handed to it is already HTML.
std::string header(const ApplyFolder& f, const RunLayout& layout, const std::string& version,
                   const std::string& made_at) {
  const apply::FitSet& fit = f.fit.saved.fit;
  std::string h = "<h1>" + xml_escape(title(f, layout)) + "</h1>\n<table class=\"header\">\n";
  const auto row = [&](const std::string& key, const std::string& value) {
    h += "<tr><th>" + key + "</th><td>" + value + "</td></tr>\n";
  };
  // An empty recorded command is shown as "not recorded" rather than an empty code cell.
  const std::string command = apply_command(f.fit);
  row("Run", command.empty() ? "not recorded" : "<code>" + xml_escape(command) + "</code>");
  // The wet-day threshold is printed by csv_cell, the same text metrics and CSV use, then escaped.
  row("Method", std::string(apply::method_name(fit.method)) + ": " + apply_method_name(fit.method) +
                    "; wet days are days above " + chart::xml_escape(apply::csv_cell(fit.thresh)) +
                    " mm");
  row("Window", window_text(fit.window));
  // A scenario's corrected series holds the application period, so its calibration days are
  // counted from in_sample, which is dereferenced here; a scenario folder must therefore carry
  // in_sample. Other kinds corrected the calibration years themselves.
  const std::size_t calibration_days =
      f.kind == RunKind::kScenario ? f.in_sample->dates.size() : f.corrected.dates.size();
  row("Calibration", years_text(layout.calibration) + ", " +
                         std::to_string(year_count(layout.calibration)) +
                         " years: " + std::to_string(calibration_days) + " days");
  // A cross-validation lists numbered folds; other kinds list unnumbered blocks, with "block" or
  // "blocks" chosen by the count.
  if (f.kind == RunKind::kCrossValidation) {
    row("Folds", std::to_string(layout.parts.size()) +
                     " folds of whole years, each corrected with a calibration made on the "
                     "other years: " +
                     parts_text(layout.parts, true));
  } else {
    row(f.kind == RunKind::kScenario ? "Application" : "Corrected",
        years_text(layout.period) + ", " + std::to_string(days_of(layout.parts)) + " days in " +
            std::to_string(layout.parts.size()) +
            (layout.parts.size() == 1 ? " block: " : " blocks: ") +
            parts_text(layout.parts, false));
  }
  std::string inputs;
  // Every recorded input, as "role <code>file</code>", joined by commas.
  for (const auto& input : f.fit.inputs) {
    inputs += (inputs.empty() ? "" : ", ") + xml_escape(input.role) + " <code>" +
              xml_escape(input.file) + "</code>";
  }
  row("Inputs", inputs + " (their SHA-256 and the folder's files under Files, at the end)");
  // An empty program string is shown with a placeholder naming raincorr-apply.
  row("Versions", (f.fit.program.empty() ? std::string("raincorr-apply (version not recorded)")
                                         : xml_escape(f.fit.program)) +
                      " wrote the folder; raincorr-report " + xml_escape(version) +
                      " made this page");
  row("Made", xml_escape(made_at));
  return h + "</table>\n";
}

// The inputs fit.json records and the files read, at the end of the page:
// what anyone needs to recompute a figure.
std::string files_section(const ApplyFolder& f) {
  // The inputs first, with the SHA-256 that fit.json records (not recomputed here), then each file
  // read, with its own size and hash.
  std::string h = "<h2>Files</h2>\n<table class=\"header\">\n";
  for (const auto& input : f.fit.inputs) {
    h += "<tr><th>Input (" + xml_escape(input.role) + ")</th><td><code>" + xml_escape(input.file) +
         "</code>, SHA-256 <code class=\"hash\">" + xml_escape(input.sha256) + "</code>, as " +
         kFitJson + " records it</td></tr>\n";
  }
  for (const auto& file : f.files) {
    h += "<tr><th>Read</th><td>" + file_row(file.name, file.size, file.sha256) + "</td></tr>\n";
  }
  return h +
         "</table>\n<p class=\"note\">Every figure of this page is computed from the files "
         "read, as written, and was checked against them: the days against the window and "
         "years of " +
         std::string(kFitJson) + ", every corrected value made with " + kFitJson +
         " against the calibration, and every figure of " + kMetricsCsv +
         " but the station's and ks_wet against the days it scores (the station's file is "
         "not in the folder).</p>\n";
}

// Every method but scaling sets each month's model dry-day count to the station's. Scaling keeps
// the model's dry days, so its wet-day frequency is not calibrated.
bool wet_matched(apply::ApplyMethod method) { return method != apply::ApplyMethod::kScaling; }

// folds comes from layout.parts.size() and is printed in the scope's explanation.
VerdictScope out_of_sample_scope(std::size_t folds) {
  VerdictScope scope;
  scope.name = "out-of-sample";
  scope.subject = "the out-of-sample correction";
  scope.column = "out-of-sample";
  scope.mark_further = true;
  scope.meaning =
      "<p><b>Out-of-sample:</b> each of the " + std::to_string(folds) +
      " folds of consecutive years was corrected with a calibration made on the other years "
      "only, by the same rules and method, and the folds were joined into one series; these "
      "figures show how the correction does on years its calibration has not seen.</p>";
  return scope;
}

// The explanation depends on the method (wet_matched) and the kind. Only one label is set:
// wet_label when the frequency is matched by construction, otherwise mean_label.
VerdictScope in_sample_scope(apply::ApplyMethod method, RunKind kind) {
  VerdictScope scope;
  scope.name = "in-sample";
  scope.subject = "the in-sample correction";
  scope.column = "in-sample";
  scope.mark_further = true;
  const std::string what =
      wet_matched(method)
          ? "so the wet-day frequency matches by construction (each month's model dry-day count "
            "is set to the station's) and the monthly mean was fitted to them"
          : "so the monthly mean nearly matches by construction (each month is scaled by the "
            "ratio of the station's mean to the model's), while the scaling keeps the model's "
            "dry days, so the wet-day frequency is not calibrated at all";
  // A scenario's in-sample verdict covers only the calibration years, not the application period
  // it corrected.
  std::string years = kind == RunKind::kScenario ? "the calibration years were" : "the period was";
  scope.meaning = "<p><b>In-sample:</b> " + years +
                  " corrected with the calibration made on the very same days, as raincorr "
                  "does, " +
                  what +
                  "; these figures show that the correction reproduces its own calibration, not "
                  "how it does on other years.</p>";
  // The pointer to --cross-validate is added only where the run is not itself a cross-validation.
  if (kind != RunKind::kCrossValidation) {
    scope.meaning +=
        "\n<p>For an out-of-sample check, run <code>raincorr-apply --cross-validate K</code> on "
        "the calibration: it corrects each fold of years with a calibration made on the "
        "others.</p>";
  }
  if (wet_matched(method)) {
    scope.wet_label = "matched by construction";
  } else {
    scope.mean_label = "nearly matched by construction";
  }
  return scope;
}

// Its own colour, a diamond marker and the dash pattern "9 3 2 3" keep the out-of-sample series
// apart from the in-sample one, which reuses the corrected style.
chart::Style out_of_sample_style() {
  return {std::string(chart::okabe_ito::kBluishGreen), chart::Marker::kDiamond, "9 3 2 3"};
}

// The first field is the series' name in the metrics table. The flag is true only for the
// correction scored against the station: in-sample, out-of-sample or calibration-years corrected.
// The application rows of a scenario carry false, since indices_note says they are not compared
// with the station.
std::vector<ShownSeries> shown_series(RunKind kind) {
  const chart::Style station = series_style(kStation);
  const chart::Style raw = series_style(kRaw);
  const chart::Style corrected = series_style(kCorrected);
  switch (kind) {
    case RunKind::kCrossValidation:
      return {{"station", "Station", station, false},
              {"raw", "GCM raw", raw, false},
              {"in_sample", "In-sample", corrected, true},
              {"out_of_sample", "Out-of-sample", out_of_sample_style(), true}};
    case RunKind::kScenario:
      return {{"station", "Station", station, false},
              {"raw", "GCM raw", raw, false},
              {"corrected", "Corrected", corrected, true},
              {"raw_application", "GCM raw, application", raw, false},
              {"corrected_application", "Corrected, application", corrected, false}};
    case RunKind::kInSample:
      break;
  }
  return {{"station", "Station", station, false},
          {"raw", "GCM raw", raw, false},
          {"corrected", "Corrected", corrected, true}};
}

// The base sentence gives the rule for the further-than-raw mark; the kind-specific sentences
// explain the Corrected row and the application rows.
std::string indices_note(RunKind kind) {
  std::string note =
      "<p class=\"note\">The figures of " + std::string(kMetricsCsv) +
      " (raincorr-apply's manual page defines every index), rounded for the page. Shaded and "
      "marked " +
      kFurtherMark +
      ": the correction is further from the station than the raw model in that month or year "
      "(|correction &#8722; station| &gt; |raw &#8722; station|, by " +
      kMetricsCsv + "'s diff).";
  if (kind != RunKind::kCrossValidation)
    note += " Corrected: the calibration years corrected in sample.";
  if (kind == RunKind::kScenario) {
    note +=
        " The application rows are another period than the station's years: they are not "
        "compared with the station.";
  }
  return note + "</p>\n";
}

// For a cross-validation, the note says that fit.json holds only the in-sample calibration, and
// that the per-fold ones are not kept.
std::string fit_note(RunKind kind) {
  std::string note = "<p>The calibration of " + std::string(kFitJson) +
                     ", made on the station's and the model's days of the calibration years";
  if (kind == RunKind::kCrossValidation) {
    note +=
        ": the in-sample one. Each fold was corrected with a calibration of its own, made the "
        "same way on the other years, which the folder does not keep";
  }
  return note + ".</p>\n";
}

// Six decimals for the summary; an empty figure prints "nan".
std::string fraction(const apply::Figure& f) { return f ? chart::tick_label(*f, 6) : "nan"; }

// The double overload prints "nan" for NaN, for the verdict's averages.
std::string fraction(double v) { return std::isnan(v) ? "nan" : chart::tick_label(v, 6); }

// Three states: yes, no, or "nan" when the change could not be judged.
std::string kept_text(const std::optional<bool>& kept) {
  return kept ? (*kept ? "yes" : "no") : "nan";
}

}  // namespace

// The same series list feeds the monthly charts and the indices table. A scenario gets the change
// section but no monthly charts; both other kinds get the charts after their verdicts.
std::string render_apply_page(const ApplyFolder& f, const RunLayout& layout,
                              const std::string& version, const std::string& made_at) {
  const apply::FitSet& fit = f.fit.saved.fit;
  const std::vector<ShownSeries> series = shown_series(f.kind);
  std::string h = page_start(title(f, layout)) + header(f, layout, version, made_at);
  switch (f.kind) {
    case RunKind::kCrossValidation:
      // Out-of-sample goes first, since that is what a cross-validation is run for; in-sample
      // follows for comparison.
      h += verdict_section(metrics_verdict(f.metrics, "raw", "out_of_sample"),
                           out_of_sample_scope(layout.parts.size()));
      h += verdict_section(metrics_verdict(f.metrics, "raw", "in_sample"),
                           in_sample_scope(fit.method, f.kind));
      h += monthly_charts_section(f.metrics, series, fit.thresh);
      break;
    case RunKind::kScenario:
      h += change_section(change_signal(f.metrics), f.metrics, years_plain(layout.calibration),
                          years_plain(layout.period));
      h += verdict_section(metrics_verdict(f.metrics, "raw", "corrected"),
                           in_sample_scope(fit.method, f.kind));
      break;
    case RunKind::kInSample:
      h += verdict_section(metrics_verdict(f.metrics, "raw", "corrected"),
                           in_sample_scope(fit.method, f.kind));
      h += monthly_charts_section(f.metrics, series, fit.thresh);
      break;
  }
  h += indices_section(f.metrics, series, indices_note(f.kind));
  h += fit_section(fit, fit_note(f.kind));
  h += files_section(f);
  return h + page_end();
}

// Lines come in a fixed order, and the keys follow the run kind.
std::string apply_summary_text(const ApplyFolder& f, const RunLayout& layout) {
  const apply::FitSet& fit = f.fit.saved.fit;
  const bool cv = f.kind == RunKind::kCrossValidation;
  std::string out = std::string("kind=") +
                    (cv                             ? "cross-validation"
                     : f.kind == RunKind::kScenario ? "scenario"
                                                    : "in-sample") +
                    "\nmethod=" + std::string(apply::method_name(fit.method)) +
                    "\ncalibration=" + years_plain(layout.calibration) +
                    "\nperiod=" + years_plain(layout.period) + "\n" + (cv ? "folds=" : "blocks=") +
                    std::to_string(layout.parts.size()) + "\n";
  // The main verdict pairs raw with out_of_sample for a cross-validation and with corrected
  // otherwise; mean_months and wet_months are taken from it.
  const Verdict main = metrics_verdict(f.metrics, "raw", cv ? "out_of_sample" : "corrected");
  // Computed a second time only for a cross-validation; otherwise it is a copy of main and unused.
  const Verdict in = cv ? metrics_verdict(f.metrics, "raw", "in_sample") : main;
  out += "mean_error_raw=" + fraction(main.mean_raw_avg) + "\n";
  if (cv) out += "mean_error_in_sample=" + fraction(in.mean_corrected_avg) + "\n";
  out += std::string(cv ? "mean_error_out_of_sample=" : "mean_error_corrected=") +
         fraction(main.mean_corrected_avg) + "\n";
  out += "wet_error_raw=" + fraction(main.wet_raw_avg) + "\n";
  if (cv) out += "wet_error_in_sample=" + fraction(in.wet_corrected_avg) + "\n";
  out += std::string(cv ? "wet_error_out_of_sample=" : "wet_error_corrected=") +
         fraction(main.wet_corrected_avg) + "\n";
  out += "mean_months=" + std::to_string(main.mean_months) +
         "\nwet_months=" + std::to_string(main.wet_months) + "\n";
  // Only the year group's changes are summarised. kKeys must have as many entries as
  // kChangeIndices, in its order (mean, wet, p95).
  if (f.kind == RunKind::kScenario) {
    const ChangeSignal signal = change_signal(f.metrics);
    static constexpr const char* kKeys[] = {"mean", "wet", "p95"};
    for (std::size_t k = 0; k < kChangeIndices.size(); ++k) {
      const Change& year = signal[k][apply::kYearGroup];
      out += std::string(kKeys[k]) + "_change_raw=" + fraction(year.raw) + "\n" + kKeys[k] +
             "_change_corrected=" + fraction(year.corrected) + "\n";
    }
    for (std::size_t k = 0; k < kChangeIndices.size(); ++k) {
      out += std::string(kKeys[k]) + "_kept=" + kept_text(signal[k][apply::kYearGroup].kept) + "\n";
    }
  }
  return out + "verdict=" + (cv ? "out-of-sample" : "in-sample") + "\n";
}

// One row per shown group (months in order, then "year") and per change index. A month is written
// as its 1-based number, so group 0 gives "1".
std::string change_csv(const MetricsTable& metrics) {
  const ChangeSignal signal = change_signal(metrics);
  // The order here is the column order of the header below: calibration and application of raw,
  // then of corrected.
  static constexpr const char* kSeries[] = {"raw", "raw_application", "corrected",
                                            "corrected_application"};
  std::string out =
      "month,index,raw_calibration,raw_application,corrected_calibration,corrected_application,"
      "raw_change,corrected_change,kept\n";
  for (const std::size_t g : shown_groups(metrics)) {
    for (std::size_t k = 0; k < kChangeIndices.size(); ++k) {
      const apply::Index i = kChangeIndices[k];
      out += (g == apply::kYearGroup ? std::string("year") : std::to_string(g + 1)) + "," +
             std::string(apply::kIndexNames[i]);
      for (const char* s : kSeries) {
        out += ',';
        out += apply::csv_cell(metrics.of(s).value[g][i]);
      }
      const Change& c = signal[k][g];
      for (const apply::Figure& change : {c.raw, c.corrected}) {
        out += ',';
        out += apply::csv_cell(change);
      }
      out += ',';
      // An undefined kept is an empty cell here, whereas the summary writes "nan".
      out += c.kept ? (*c.kept ? "yes" : "no") : "";
      out += '\n';
    }
  }
  return out;
}

}  // namespace raincorr::report
