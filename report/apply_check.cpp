/*
 * Checks that a correction run's output folder fits together: the day tables carry the columns
 * that the calibration's method and the run kind imply, list exactly the window days of their
 * years, and name the blocks or folds the application would make. It also checks that the
 * calibration in fit.json reproduces their corrected values. Then every series of metrics.csv is
 * rescored from its table column, and its differences from the station series are recomputed.
 * check_apply_folder fixes the order: own days first, then the part specific to the run kind, then
 * metrics. Any mismatch ends in Checker::fail.
 */
#include "report/apply_check.h"

#include <algorithm>
#include <string>
#include <utility>

#include "apply/correct_period.h"
#include "apply/messages.h"
#include "apply/metrics.h"
#include "datafiles/weather_extract.h"
#include "report/messages.h"
#include "report/monthly_summary.h"
#include "report/sections.h"
#include "textio/run_stop.h"

namespace raincorr::report {
namespace {

// Inclusive range as text: {1991, 2000} gives "1991-2000".
std::string years_text(apply::YearRange r) {
  return std::to_string(r.first) + "-" + std::to_string(r.last);
}

// Inclusive count: {1991, 2000} gives 10 years.
int year_count(apply::YearRange r) { return r.last - r.first + 1; }

// A Figure that tests false prints as "empty" instead of going through csv_cell.
std::string shown(const apply::Figure& f) { return f ? apply::csv_cell(f) : "empty"; }

// What every refusal here ends with.
class Checker {
 public:
  // The rerun advice is built once here and appended to every refusal; the Checker holds a
  // reference, so the folder must outlive it.
  explicit Checker(const ApplyFolder& folder)
      : folder_(folder), advice_(rerun_advice(folder.dir, &folder.fit)) {}

  // Never returns, so code after a failed check never runs on the bad data; the refusal carries
  // status 2.
  [[noreturn]] void fail(const std::string& what) const {
    throw refusal(what + "; the files are not those of one run: " + advice_, 2);
  }

  const ApplyFolder& folder() const { return folder_; }
  const apply::FitSet& fit() const { return folder_.fit.saved.fit; }
  std::string fit_name() const { return in_quotes(folder_.fit.path); }

 private:
  const ApplyFolder& folder_;
  std::string advice_;
};

std::string at_line(const DayTable& t, std::size_t row) {
  return in_quotes(t.path) + ", line " + std::to_string(row + 2);
}

std::string iso(const apply::Date& d) { return iso_date(day_of(d)); }

// Scaling tables have no probability column, every other method's do, and only QDM's carry a delta
// column; only a cross-validation's corrected table has a fold column.
void check_columns(const Checker& c, const DayTable& t, bool folds) {
  const apply::ApplyMethod method = c.fit().method;
  const bool probability = method != apply::ApplyMethod::kScaling;
  const bool delta = method == apply::ApplyMethod::kQdm;
  const std::string name(apply::method_name(method));
  if (t.probability != probability || t.delta != delta) {
    c.fail(in_quotes(t.path) + " has " + (t.probability ? "a" : "no") + " probability and " +
           (t.delta ? "a" : "no") + " delta column, but " + c.fit_name() +
           " is a calibration for " + name + ", whose tables have " + (probability ? "a" : "no") +
           " probability and " + (delta ? "a" : "no") + " delta");
  }
  if (t.folds != folds) {
    c.fail(in_quotes(t.path) + " has a " + (t.folds ? "fold" : "block") + " column, but " +
           in_quotes(c.folder().metrics.path) + " holds the series of " +
           (folds ? "a cross-validation" : "a run without folds"));
  }
}

// The table's days against the window days of `years` in fit.json.
void check_days(const Checker& c, const DayTable& t, apply::YearRange years, const char* what) {
  const apply::Window w = c.fit().window;
  const std::vector<Day> want = window_days(years.first, years.last + 1, w.first_day, w.last_day);
  const std::string window = "the window " + std::to_string(w.first_day) + "-" +
                             std::to_string(w.last_day) + " of " + c.fit_name() + " in " + what +
                             " " + years_text(years);
  // The shared prefix is compared first, so a wrong day is reported at its own line before any
  // difference in length.
  const std::size_t n = std::min(want.size(), t.dates.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!(day_of(t.dates[i]) == want[i])) {
      c.fail(at_line(t, i) + ": " + iso(t.dates[i]) + " where " + window + " has " +
             iso_date(want[i]));
    }
  }
  if (t.dates.size() < want.size()) {
    c.fail(in_quotes(t.path) + " ends with " + iso(t.dates.back()) + " where " + window +
           " goes on to " + iso_date(want.back()));
  }
  if (t.dates.size() > want.size()) {
    c.fail(at_line(t, n) + ": " + iso(t.dates[n]) + " is beyond " + window + ", which ends with " +
           iso_date(want.back()));
  }
}

// The blocks a table names, which must be raincorr-apply's blocks of its
// period: consecutive from the first year on, all as long as the first but
// the last, which may be shorter.
std::vector<Part> check_blocks(const Checker& c, const DayTable& t, apply::YearRange period) {
  std::vector<Part> parts;
  // Consecutive rows naming the same block only add a day to that block's part.
  for (std::size_t i = 0; i < t.block.size(); ++i) {
    if (!parts.empty() && parts.back().years == t.block[i]) {
      ++parts.back().days;
      continue;
    }
    const apply::YearRange b = t.block[i];
    // The first block sets the length. For period 1991-2000, blocks 1991-1994, 1995-1998 and
    // 1999-2000 pass because the last may be shorter; 1995-1997 as the second block fails, 3 != 4.
    const int length = parts.empty() ? year_count(b) : year_count(parts.front().years);
    const int first = parts.empty() ? period.first : parts.back().years.last + 1;
    const bool last_block = b.last == period.last;
    if (b.first != first || b.last > period.last ||
        (last_block ? year_count(b) > length : year_count(b) != length)) {
      c.fail(at_line(t, i) + ": the block " + years_text(b) + " is not the next of the blocks of " +
             years_text(period) +
             (parts.empty() ? "" : " in " + std::to_string(length) + " years"));
    }
    parts.push_back({b, 1});
  }
  // A table whose blocks stop short of the period's last year is refused even though each block
  // was in order.
  if (parts.back().years.last != period.last) {
    c.fail(in_quotes(t.path) + " has no block of the years up to " + std::to_string(period.last));
  }
  return parts;
}

// The folds a table names, which must be raincorr-apply's K folds of the
// calibration years.
std::vector<Part> check_folds(const Checker& c, const DayTable& t) {
  const apply::YearRange years = c.fit().years;
  // K is the largest fold number the table names; the folds are rebuilt from the calibration
  // years, and a FoldFailure becomes a refusal.
  const int k = *std::max_element(t.fold.begin(), t.fold.end());
  std::vector<apply::YearRange> folds;
  try {
    folds = apply::make_folds(years, k);
  } catch (const apply::FoldFailure& e) {
    c.fail(in_quotes(t.path) + " names fold " + std::to_string(k) + ", but " + e.what());
  }
  std::vector<Part> parts(folds.size());
  for (std::size_t f = 0; f < folds.size(); ++f) parts[f].years = folds[f];
  for (std::size_t i = 0; i < t.fold.size(); ++i) {
    // fold_of_year counts from 0 and the table's fold column from 1.
    const int want = apply::fold_of_year(folds, t.dates[i].year) + 1;
    if (t.fold[i] != want) {
      c.fail(at_line(t, i) + ": fold " + std::to_string(t.fold[i]) + " for " + iso(t.dates[i]) +
             ", but " + std::to_string(k) + " folds of " + years_text(years) + " put " +
             std::to_string(t.dates[i].year) + " in fold " + std::to_string(want));
    }
    // Each fold's part counts the table rows that fall in it.
    ++parts[static_cast<std::size_t>(want - 1)].days;
  }
  return parts;
}

void check_same_model(const Checker& c, const DayTable& a, const DayTable& b) {
  // Both tables were checked against the same calibration window, so they have equal length and a
  // row-by-row comparison is enough.
  for (std::size_t i = 0; i < a.model.size(); ++i) {
    if (a.model[i] != b.model[i]) {
      c.fail(at_line(a, i) + ": model_mm " + apply::csv_cell(a.model[i]) + " on " +
             iso(a.dates[i]) + ", but " + at_line(b, i) + " has " + apply::csv_cell(b.model[i]));
    }
  }
}

// fit.json corrects the table's model days, block by block, to its
// corrected values: the calibration is the one the table was made with.
void check_correction(const Checker& c, const DayTable& t, const std::vector<Part>& parts) {
  std::vector<SeriesDay> days;
  days.reserve(t.dates.size());
  for (std::size_t i = 0; i < t.dates.size(); ++i) {
    const Day d = day_of(t.dates[i]);
    // Each day carries its table line (row + 2) so a stop from correct_period can point into the
    // file.
    days.push_back({d.year, d.doy, t.model[i], i + 2});
  }
  // The period runs from the first part's first year to the last part's last year; blocks are
  // rebuilt with the first part's length.
  const apply::YearRange period{parts.front().years.first, parts.back().years.last};
  apply::CorrectedSeries corrected;
  try {
    corrected = apply::correct_period(
        c.fit(), days, apply::make_blocks(days, period, year_count(parts.front().years)));
  } catch (const RunStop& stop) {
    throw refusal("the calibration in " + c.fit_name() + " cannot correct " + in_quotes(t.path) +
                      ": " + without_program(stop.message),
                  stop.status);
  }
  for (std::size_t i = 0; i < days.size(); ++i) {
    // Exact comparison: any difference in the corrected value refuses the folder.
    if (corrected.value[i] != t.corrected[i]) {
      c.fail(at_line(t, i) + ": corrected_mm " + apply::csv_cell(t.corrected[i]) + " on " +
             iso(t.dates[i]) + ", but the calibration in " + c.fit_name() +
             " corrects its model_mm " + apply::csv_cell(t.model[i]) + " to " +
             apply::csv_cell(corrected.value[i]));
    }
  }
}

// A series of metrics.csv and the table column it was scored from.
struct Source {
  const char* series;
  const DayTable* table;
  bool corrected;  // corrected_mm, else model_mm
};

// Which metrics.csv series was scored from which table and column. Cross-validation and scenario
// runs score their calibration days from in_sample.csv; an in-sample run has only corrected.csv.
std::vector<Source> sources(const ApplyFolder& f) {
  switch (f.kind) {
    case RunKind::kCrossValidation:
      return {{"raw", &*f.in_sample, false},
              {"in_sample", &*f.in_sample, true},
              {"out_of_sample", &f.corrected, true}};
    case RunKind::kScenario:
      return {{"raw", &*f.in_sample, false},
              {"corrected", &*f.in_sample, true},
              {"raw_application", &f.corrected, false},
              {"corrected_application", &f.corrected, true}};
    case RunKind::kInSample:
      break;
  }
  return {{"raw", &f.corrected, false}, {"corrected", &f.corrected, true}};
}

std::string group_text(std::size_t g) {
  // kYearGroup names the whole year; every other group index is a month in kMonths.
  return g == apply::kYearGroup ? "the year" : std::string(kMonths[g]);
}

void check_metric(const Checker& c, const MetricsTable& m, const std::string& series, std::size_t g,
                  std::size_t i, const apply::Figure& written, const apply::Figure& want,
                  const std::string& what, const std::string& source) {
  if (written == want) return;
  // A recorded line of 0 means metrics.csv had no row for that group, so the message names the
  // file alone.
  const std::size_t line = m.of(series).line[g][i];
  const std::string where = line == 0 ? in_quotes(m.path) + " (no rows for " + group_text(g) + ")"
                                      : in_quotes(m.path) + ", line " + std::to_string(line);
  c.fail(where + ": " + what + " of " + std::string(apply::kIndexNames[i]) + " for " + series +
         " in " + group_text(g) + " is " + shown(written) + ", but " + source + " gives " +
         shown(want));
}

void check_metrics(const Checker& c) {
  const ApplyFolder& f = c.folder();
  const MetricsTable& m = f.metrics;
  for (const Source& s : sources(f)) {
    const std::vector<double>& mm = s.corrected ? s.table->corrected : s.table->model;
    const apply::IndexTable scored =
        apply::score({s.table->dates, mm}, c.fit().thresh, apply::WetDays{});
    const auto& written = m.of(s.series).value;
    const std::string source = in_quotes(s.table->path) + " (" +
                               (s.corrected ? "corrected_mm" : "model_mm") + ") scored with " +
                               c.fit_name() + "'s threshold";
    for (std::size_t g = 0; g < apply::kGroupCount; ++g) {
      for (std::size_t i = 0; i < apply::kIndexCount; ++i) {
        // The kKsWet index is not compared with this rescoring.
        if (i == apply::kKsWet) continue;
        check_metric(c, m, s.series, g, i, written[g][i], scored[g][i], "the value", source);
      }
    }
  }
  // Second pass over every series in the file: diff and rel are recomputed from its values and the
  // station's.
  const auto& station = m.of("station").value;
  for (std::size_t s = 0; s < m.series.size(); ++s) {
    const apply::Differences d = apply::differences(m.figures[s].value, station);
    for (std::size_t g = 0; g < apply::kGroupCount; ++g) {
      for (std::size_t i = 0; i < apply::kIndexCount; ++i) {
        const std::string source = "its value and the station's";
        check_metric(c, m, m.series[s], g, i, m.figures[s].diff[g][i], d.diff[g][i], "diff",
                     source);
        check_metric(c, m, m.series[s], g, i, m.figures[s].rel[g][i], d.rel[g][i], "rel", source);
      }
    }
  }
}

}  // namespace

RunLayout check_apply_folder(const ApplyFolder& folder) {
  const Checker c(folder);
  const bool cv = folder.kind == RunKind::kCrossValidation;
  RunLayout layout;
  layout.calibration = c.fit().years;
  check_columns(c, folder.corrected, cv);
  // The calibration's own days: in in_sample.csv, or in corrected.csv when
  // the run corrected nothing else.
  const DayTable& own = folder.in_sample ? *folder.in_sample : folder.corrected;
  // in_sample.csv never has a fold column, whatever the run kind.
  if (folder.in_sample) check_columns(c, own, false);
  check_days(c, own, layout.calibration, "the calibration");
  const std::vector<Part> own_blocks = check_blocks(c, own, layout.calibration);
  // In-sample correction of the calibration years must come as exactly one block.
  if (folder.in_sample && own_blocks.size() != 1) {
    c.fail(in_quotes(own.path) + " is corrected in " + std::to_string(own_blocks.size()) +
           " blocks, but the calibration years are corrected in sample as one");
  }
  check_correction(c, own, own_blocks);

  if (cv) {
    layout.period = layout.calibration;
    check_days(c, folder.corrected, layout.calibration, "the calibration");
    // The out-of-sample table must hold the same model values as in_sample.csv, row for row.
    check_same_model(c, folder.corrected, own);
    layout.parts = check_folds(c, folder.corrected);
  } else if (folder.kind == RunKind::kScenario) {
    const DayTable& t = folder.corrected;
    // A scenario's period is read from its table's first and last blocks and then checked by the
    // day and block checks.
    layout.period = {t.block.front().first, t.block.back().last};
    check_days(c, t, layout.period, "the period of its blocks");
    layout.parts = check_blocks(c, t, layout.period);
    check_correction(c, t, layout.parts);
  } else {
    layout.period = layout.calibration;
    // An in-sample run's parts are the blocks already checked on its own table.
    layout.parts = own_blocks;
  }
  check_metrics(c);
  return layout;
}

}  // namespace raincorr::report
