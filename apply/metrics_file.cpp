#include "apply/metrics_file.h"

#include <algorithm>
#include <future>
#include <optional>

namespace raincorr::apply {
namespace {

struct Scored {
  const NamedSeries* series;
  IndexTable table;
  Differences diff;
};

bool has_days(const std::vector<Scored>& scored, std::size_t group) {
  for (const Scored& s : scored)
    if (s.table[group][kMean]) return true;
  return false;
}

}  // namespace

std::string metrics_csv(const std::vector<NamedSeries>& series, const NamedSeries* station,
                        double thresh) {
  // Each series is tallied on a thread of its own, a pass over all its
  // days; the station, which is usually one of them, once.
  std::vector<const NamedSeries*> tallied;
  for (const NamedSeries& s : series) tallied.push_back(&s);
  const auto station_at = static_cast<std::size_t>(
      std::find(tallied.begin(), tallied.end(), station) - tallied.begin());
  if (station && station_at == tallied.size()) tallied.push_back(station);
  std::vector<std::future<SeriesTally>> tallies;
  tallies.reserve(tallied.size());
  for (const NamedSeries* s : tallied) {
    tallies.push_back(std::async(std::launch::async, [s, thresh] {
      return SeriesTally({s->dates, s->mm}, thresh);
    }));
  }
  // A series that cannot be scored is reported as a scoring in turn would
  // meet it: the station first, then the series in their order.
  std::vector<std::optional<SeriesTally>> done(tallied.size());
  if (station) done[station_at] = tallies[station_at].get();
  for (std::size_t i = 0; i < tallied.size(); ++i)
    if (!done[i]) done[i] = tallies[i].get();

  const WetDays no_station;
  const WetDays& station_wet = station ? done[station_at]->wet() : no_station;
  std::vector<Scored> scored;
  scored.reserve(series.size());
  for (std::size_t i = 0; i < series.size(); ++i)
    scored.push_back({&series[i], done[i]->score(station_wet), {}});
  if (station) {
    const IndexTable reference = station_at < series.size() ? scored[station_at].table
                                                            : done[station_at]->score(station_wet);
    for (Scored& s : scored) s.diff = differences(s.table, reference);
  }
  std::string text = "month,index,series,value,diff,rel\n";
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    if (!has_days(scored, group)) continue;
    const std::string month = group == kYearGroup ? "year" : std::to_string(group + 1);
    for (std::size_t index = 0; index < kIndexCount; ++index) {
      for (const Scored& s : scored) {
        text += month;
        text += ',';
        text += kIndexNames[index];
        text += ',';
        text += s.series->name;
        text += ',';
        text += csv_cell(s.table[group][index]);
        text += ',';
        if (station) text += csv_cell(s.diff.diff[group][index]);
        text += ',';
        if (station) text += csv_cell(s.diff.rel[group][index]);
        text += '\n';
      }
    }
  }
  return text;
}

}  // namespace raincorr::apply
