/*
 * Builds the metrics.csv text from series tallied in the background. start_tally launches each
 * tally with std::async. metrics_csv collects the futures, station first, scores each tally
 * against the station's wet days and takes its differences from the station's table. csv_text then
 * flattens those Scored records into rows grouped by month, then index, then series. Scored holds
 * a pointer to each series' name, so `series` must stay unchanged until the text is built.
 */
#include "apply/metrics_file.h"

#include <future>
#include <optional>
#include <utility>

namespace raincorr::apply {
namespace {

struct Scored {
  const std::string* name;
  IndexTable table;
  Differences diff;
};

// A group counts as having days when any series' mean cell tests true, which drops the months
// outside the window.
bool has_days(const std::vector<Scored>& scored, std::size_t group) {
  for (const Scored& s : scored)
    if (s.table[group][kMean]) return true;
  return false;
}

std::string csv_text(const std::vector<Scored>& scored, bool with_station) {
  std::string text = "month,index,series,value,diff,rel\n";
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    if (!has_days(scored, group)) continue;
    // Groups are 0-based, so group 0 is written as "1" and kYearGroup as "year".
    const std::string month = group == kYearGroup ? "year" : std::to_string(group + 1);
    for (std::size_t index = 0; index < kIndexCount; ++index) {
      for (const Scored& s : scored) {
        text += month;
        text += ',';
        text += kIndexNames[index];
        text += ',';
        text += *s.name;
        text += ',';
        text += csv_cell(s.table[group][index]);
        text += ',';
        // Without a station the diff and rel cells stay empty, but their commas are still written,
        // so every row keeps six fields.
        if (with_station) text += csv_cell(s.diff.diff[group][index]);
        text += ',';
        if (with_station) text += csv_cell(s.diff.rel[group][index]);
        text += '\n';
      }
    }
  }
  return text;
}

}  // namespace

TalliedSeries start_tally(std::string name, std::function<SeriesTally()> make) {
  return {std::move(name), std::async(std::launch::async, std::move(make))};
}

std::string metrics_csv(std::vector<TalliedSeries>& series, std::optional<std::size_t> station) {
  // A series that cannot be scored is reported as a scoring in turn would
  // meet it: the station first, then the series in their order.
  std::vector<std::optional<SeriesTally>> done(series.size());
  // Taking the station's future first makes its SeriesFailure the one that propagates; done
  // records which futures were taken, since each get() may run only once.
  if (station) done[*station] = series[*station].tally.get();
  for (std::size_t i = 0; i < series.size(); ++i)
    if (!done[i]) done[i] = series[i].tally.get();

  const WetDays no_station;
  const WetDays& station_wet = station ? done[*station]->wet() : no_station;
  std::vector<Scored> scored;
  scored.reserve(series.size());
  for (std::size_t i = 0; i < series.size(); ++i)
    scored.push_back({&series[i].name, done[i]->score(station_wet), {}});
  if (station) {
    // A copy, because the loop also rewrites the station's own entry, whose diff is against
    // itself.
    const IndexTable reference = scored[*station].table;
    for (Scored& s : scored) s.diff = differences(s.table, reference);
  }
  return csv_text(scored, station.has_value());
}

}  // namespace raincorr::apply
