/*
 * Turns numbers that are already computed into the report's three texts: the HTML page, the days
 * as CSV and the key=value summary. render_page joins a page start, a header table, the verdict
 * with its in-sample scope, the shared sections and either the truncation audit or a note asking
 * for --log. Names and values that come from files, arguments or the log pass through xml_escape
 * before they enter the HTML, while fixed labels and numbers are inserted as they are. Nothing
 * here reads or writes a file.
 */
#include "report/page.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "report/svg_chart.h"
#include "textio/fields.h"

namespace raincorr::report {
namespace {

using chart::xml_escape;

std::string count(std::size_t n) { return std::to_string(n); }

// Each row is appended to h with its key and value inserted raw, so every caller escapes what came
// from outside before passing it in.
std::string header(const PageInput& in) {
  std::string args;
  for (const auto& a : in.args) args += " " + a;
  const std::size_t n = in.aligned.days.size();
  std::string h = "<h1>raincorr report: " + xml_escape(in.gcm.name) + " against " +
                  xml_escape(in.observed.name) + "</h1>\n<table class=\"header\">\n";
  const auto row = [&](const std::string& key, const std::string& value) {
    h += "<tr><th>" + key + "</th><td>" + value + "</td></tr>\n";
  };
  row("Run", "<code>raincorr" + xml_escape(args) + "</code>");
  // The threshold is shown as the run's seventh argument (index 6), exactly as it was typed,
  // rather than in.thresh, and the cell is empty when the run had fewer than seven arguments.
  row("Method", std::to_string(in.emp_gamma) + ": " + method_name(in.emp_gamma) +
                    "; wet days are days above " +
                    xml_escape(in.args.size() > 6 ? in.args[6] : "") + " mm");
  for (const auto* f : {&in.observed, &in.gcm}) {
    row(f == &in.observed ? "Station file" : "GCM file",
        "<code>" + xml_escape(f->name) + "</code>, " + std::to_string(f->size) +
            " bytes, SHA-256 <code class=\"hash\">" + f->sha256 + "</code>");
  }
  std::string window;
  // A window that crosses the year end has doy1 > doy2, so 335 and 59 read "day 335 to day 59 of
  // the next year".
  if (in.doy1 <= in.doy2) {
    window = "days " + std::to_string(in.doy1) + " to " + std::to_string(in.doy2) + " of each year";
  } else {
    window = "day " + std::to_string(in.doy1) + " to day " + std::to_string(in.doy2) +
             " of the next year";
  }
  // year2 is exclusive: year1 = 1981 and year2 = 2011 show "years 1981 to 2010".
  window += " (common-year numbering), years " + std::to_string(in.year1) + " to " +
            std::to_string(in.year2 - 1) + ": " + count(n) + " days";
  row("Window", window);
  std::string held;
  for (int s = 0; s < kSeriesCount; ++s) {
    held += std::string(s ? "; " : "") + kSeriesNames[s] + " " + count(in.aligned.present[s]) +
            " of " + count(n);
  }
  // Only station days are counted here, because make_report refuses a run whose GCM series holds
  // days outside the window before the page is built.
  if (in.aligned.outside[kStation] > 0) {
    held +=
        "; " + count(in.aligned.outside[kStation]) + " station days outside the window left out";
  }
  row("Days held", held);
  row("Versions", "raincorr " + in.version + ", raincorr-report " + in.version);
  row("Made", xml_escape(in.made_at));
  return h + "</table>\n";
}

std::string audit_section(const std::optional<TruncationAudit>& audit) {
  std::string h = "<h2>Truncation audit</h2>\n";
  if (!audit) {
    return h +
           "<p>Not included: give the run's console log with <code>--log RUN.LOG</code> "
           "(saved with <code>raincorr &#8230; | tee RUN.LOG</code>).</p>\n";
  }
  h += "<p>As the run printed them in <code>" + xml_escape(audit->log_name) +
       "</code>.</p>\n<table class=\"numbers\">\n<tr><th>Month</th><th>Station dry days<br>"
       "(observed cut)</th><th>GCM cut<br>position</th><th>Value at<br>the cut (mm)</th>"
       "<th>Ties<br>case</th><th>countfill</th><th>data2alloc</th></tr>\n";
  // Log fields are fixed-width, so spaces are cut from both ends; a field that is all blanks shows
  // an en dash instead of an empty cell.
  const auto cell = [](const std::string& v) {
    std::string text(trim_right(v));
    text.erase(0, text.find_first_not_of(' '));
    return "<td>" + (text.empty() ? std::string("&#8211;") : xml_escape(text)) + "</td>";
  };
  // There are always twelve rows, in kMonths order, whether or not the log gave a value for every
  // field.
  for (int m = 0; m < 12; ++m) {
    const auto& r = audit->months[m];
    h += std::string("<tr><td>") + kMonths[m] + "</td>" + cell(r.obs_posit) + cell(r.posit) +
         cell(r.no_ppt) + cell(r.case_) + cell(r.countfill) + cell(r.data2alloc) + "</tr>\n";
  }
  h += "</table>\n<p class=\"note\">Case 0: no tie at the cut; 1: the cut falls in a run of "
       "zeros, refilled with 0.1 mm; 2: in a run of equal wet values. countfill: values after the "
       "cut equal to it; data2alloc: ties kept wet per year's occurrence of the month.</p>\n";
  return h;
}

}  // namespace

std::string method_name(int emp_gamma) {
  switch (emp_gamma) {
    case 0:
      return "gamma-to-gamma quantile mapping";
    case 1:
      return "empirical-to-gamma quantile mapping";
    case 2:
      return "multiplicative adjustment";
    default:
      return "none";
  }
}

// Only one of the two labels is set: mean_label for method 2 and wet_label for every other method.
// The unset label keeps VerdictScope's default.
VerdictScope in_sample_scope(int emp_gamma) {
  VerdictScope scope;
  scope.name = "in-sample";
  const std::string what =
      emp_gamma == 2
          ? "so the monthly mean nearly matches by construction (each month is scaled by the "
            "ratio of the station's mean to the GCM's), while the scaling keeps the GCM's dry "
            "days, so the wet-day frequency is not calibrated at all"
          : "so the wet-day frequency matches by construction (the run sets each month's GCM "
            "dry-day count to the station's) and the monthly mean was fitted to them";
  scope.meaning = "<p><b>In-sample:</b> the run was calibrated on the very days it is scored on, " +
                  what +
                  "; these figures show that the correction reproduces its own calibration, not "
                  "how it does on other years.</p>\n<p>For an out-of-sample check, run "
                  "<code>raincorr-apply --cross-validate</code>: it calibrates on some years and "
                  "corrects the others, in turn (k-fold cross-validation by years).</p>";
  if (emp_gamma == 2) {
    scope.mean_label = "nearly matched by construction";
  } else {
    scope.wet_label = "matched by construction";
  }
  return scope;
}

std::string render_page(const PageInput& in) {
  std::string h = page_start("raincorr report: " + in.gcm.name + " against " + in.observed.name);
  h += header(in);
  h += verdict_section(in.verdict, in_sample_scope(in.emp_gamma));
  h += climatology_section(in.table);
  h += wet_day_section(in.table, in.thresh);
  h += qq_section(in.table);
  h += heavy_days_section(in.table);
  // The third entry is nullopt because the page compares only the run's observed and GCM fits.
  h += statistics_section(
      in.table,
      {MonthlyGamma{in.fits.obs.alpha, in.fits.obs.beta},
       MonthlyGamma{in.fits.gcm.alpha, in.fits.gcm.beta}, std::nullopt},
      "gamma shape and scale: the method-of-moments fits of the run's wet values above each "
      "month's cut, computed again with the tool's own monthly stages.");
  h += audit_section(in.audit);
  return h + page_end();
}

std::string days_csv(const AlignedDays& aligned) {
  std::string out = "date,station,gcm_raw,gcm_corrected\n";
  char buf[64];
  // Every series cell starts with its comma, so a row keeps four columns even when it is missing
  // values: a NaN day gives "1990-01-01,,0.5,0.6".
  for (std::size_t i = 0; i < aligned.days.size(); ++i) {
    out += iso_date(aligned.days[i]);
    for (int s = 0; s < kSeriesCount; ++s) {
      out += ',';
      const double v = aligned.values[s][i];
      if (std::isnan(v)) continue;
      // Without a format argument, to_chars writes the shortest text that parses back to the same
      // double, and 64 bytes is more than any such text needs.
      const auto r = std::to_chars(buf, buf + sizeof buf, v);
      out.append(buf, r.ptr);
    }
    out += '\n';
  }
  return out;
}

std::string summary_text(const AlignedDays& aligned, const Verdict& v, std::string_view scope) {
  // A month set with no error gives NaN, which is printed as "nan" instead of a number.
  const auto fraction = [](double x) {
    return std::isnan(x) ? std::string("nan") : chart::tick_label(x, 6);
  };
  return "window_days=" + count(aligned.days.size()) +
         "\nstation_days=" + count(aligned.present[kStation]) +
         "\ngcm_days=" + count(aligned.present[kRaw]) +
         "\ndays_corrected=" + count(aligned.present[kCorrected]) +
         "\nmean_error_raw=" + fraction(v.mean_raw_avg) +
         "\nmean_error_corrected=" + fraction(v.mean_corrected_avg) +
         "\nwet_error_raw=" + fraction(v.wet_raw_avg) +
         "\nwet_error_corrected=" + fraction(v.wet_corrected_avg) +
         "\nmean_months=" + std::to_string(v.mean_months) +
         "\nwet_months=" + std::to_string(v.wet_months) + "\nverdict=" + std::string(scope) + "\n";
}

}  // namespace raincorr::report
