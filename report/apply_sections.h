// The sections of the page about a raincorr-apply run that the page about
// a raincorr run does not have: the monthly charts of any number of series,
// the table of the indices of metrics.csv, the change signal of a scenario
// and the calibration of fit.json.
//
// Pure functions from the figures to HTML (UTF-8), in the frame and style
// of sections.h: no files, no console.
#ifndef RAINCORR_REPORT_APPLY_SECTIONS_H_
#define RAINCORR_REPORT_APPLY_SECTIONS_H_

#include <string>
#include <vector>

#include "apply/month_fits.h"
#include "report/apply_figures.h"
#include "report/apply_folder.h"
#include "report/svg_chart.h"

namespace raincorr::report {

// A series of metrics.csv as the page shows it.
struct ShownSeries {
  std::string name;   // in metrics.csv: "out_of_sample"
  std::string label;  // on the page: "Out-of-sample"
  chart::Style style;
  // Mark the groups where this series is further from the station than
  // the series "raw" (apply_figures.h).
  bool mark_further = false;
};

// The groups of metrics.csv that have rows (the months of the window and
// the year), as indexes 0..12.
std::vector<std::size_t> shown_groups(const MetricsTable& metrics);

// "Monthly mean and wet-day frequency": bars of the mean daily rainfall and
// lines of the wet-day frequency (days above `thresh`) per month of the
// window, one per series, from metrics.csv. The first series, the
// station, is drawn wide with open circles under the others.
std::string monthly_charts_section(const MetricsTable& metrics,
                                   const std::vector<ShownSeries>& series, double thresh);

// "Indices": for every index of metrics.csv, a row per series with its
// value per month and for the year; marked (class "further" and a dagger)
// where a series with mark_further is further from the station than the
// raw model. `note` (HTML) follows the table.
std::string indices_section(const MetricsTable& metrics, const std::vector<ShownSeries>& series,
                            const std::string& note);

// "Change signal": a one-line reading over the year, a line per index,
// the table of the model's and the corrected change per month and for the
// year with whether it was kept (by the rules of apply_figures.h), and a
// chart per index. `calibration` and `application` name the two periods.
std::string change_section(const ChangeSignal& signal, const MetricsTable& metrics,
                           const std::string& calibration, const std::string& application);

// "Calibration": per month of the window, the counts, the station's and
// the model's means and gamma fits, the cut and the tie handling, as
// fit.json holds them. `note` (HTML) says what calibration it is.
std::string fit_section(const apply::FitSet& fit, const std::string& note);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_APPLY_SECTIONS_H_
