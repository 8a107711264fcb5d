// The sections of a report page as functions of plain numbers: the verdict,
// the monthly climatology, the wet-day frequency, the Q-Q panels, the heavy
// days and the statistics table, with the page's frame around them. They
// know nothing of raincorr's files, so that a page about any corrected
// series (a run, a cross-validation, a scenario) can show them.
//
// Pure functions from numbers to HTML (UTF-8): no files, no console. A
// chart is an SVG document inside the page as a data: URI image, with its
// title and description as alternative text; no script, no external
// resource.
#ifndef RAINCORR_REPORT_SECTIONS_H_
#define RAINCORR_REPORT_SECTIONS_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "monthly/month_data.h"
#include "report/monthly_summary.h"
#include "report/svg_chart.h"

namespace raincorr::report {

// The months as every section labels them.
inline constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The names of the series in every section: "Station", "GCM raw", "GCM
// corrected".
inline constexpr const char* kSeriesNames[kSeriesCount] = {"Station", "GCM raw", "GCM corrected"};

// The start of a page up to and including <body>, with its CSS (A4 print
// rules included), titled `title` (plain text, escaped here).
std::string page_start(const std::string& title);
// The end of a page.
std::string page_end();

// What the figures of a verdict measure, shown with them.
struct VerdictScope {
  std::string name;        // plain text, in the heading: "in-sample"
  std::string meaning;     // HTML paragraphs: what that means, and where to check further
  std::string mean_label;  // plain text after "Monthly mean"; empty: none
  std::string wet_label;   // plain text after "Wet-day frequency", e.g. "matched by construction"
  // Plain text: the corrected series in the words ("<subject> is closer to
  // the station") and as its columns name it.
  std::string subject = "the corrected GCM";
  std::string column = "corrected";
  // Marks each month whose corrected error is larger in size than the raw
  // one (class "further" and a dagger), and says so under the table.
  bool mark_further = false;
};

// "Verdict (<scope name>)": in words, how the corrected GCM compares with
// the station on the monthly mean and the wet-day frequency (means over the
// months of the absolute relative error, and in how many months it is
// closer), the scope's meaning, and the per-month table.
std::string verdict_section(const Verdict& verdict, const VerdictScope& scope);

// The style of series kStation, kRaw or kCorrected, the same in every
// chart: black circles and solid lines for the station, vermillion
// triangles and long dashes for the raw GCM, blue squares and short dashes
// for the corrected.
chart::Style series_style(int series);

// A chart as an image of the page: the SVG document as a data: URI, its
// title and description as the alternative text, in a <div> of
// `css_class` ("figure" or "panel"), with `caption` (plain text) above it.
std::string chart_figure(const chart::Chart& chart, std::string_view css_class,
                         std::string_view caption = "");

// The mark of a figure further from the station than the raw model's.
inline constexpr const char* kFurtherMark = "&#8224;";

// "Monthly climatology": bars of the mean daily rainfall per month.
std::string climatology_section(const MonthTable& table);

// "Wet-day frequency": a line per series of the share of days above
// `thresh` per month; the station's line is drawn wide with large open
// circles under the others, so that it shows where they lie on it.
std::string wet_day_section(const MonthTable& table, double thresh);

// "Quantile-quantile panels": per month, the wet-day quantiles 5 % to 99 %
// (steps of 1 %) of the corrected and the raw GCM against the station's,
// with the 1:1 line. Each panel is scaled to the station's and the
// corrected quantiles; raw quantiles beyond them are drawn hollow on the
// edge and counted above the panel.
std::string qq_section(const MonthTable& table);

// "Heavy days": P95, P99 and maximum per month and series.
std::string heavy_days_section(const MonthTable& table);

// Monthly gamma shape and scale (mm) of one series.
struct MonthlyGamma {
  MonthReals shape{};
  MonthReals scale{};
};

// "Statistics": per month and series the days, wet days, mean, SD, P95,
// P99, maximum and, where `gamma` holds them, the gamma shape and scale
// (a dash otherwise); `gamma_note` (HTML) says where the fits come from.
std::string statistics_section(const MonthTable& table,
                               const std::array<std::optional<MonthlyGamma>, kSeriesCount>& gamma,
                               const std::string& gamma_note);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_SECTIONS_H_
