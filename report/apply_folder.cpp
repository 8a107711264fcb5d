/*
 * Reads a raincorr-apply output folder into an ApplyFolder. fit.json is read first, so that its
 * recorded command can join the advice of every later refusal. corrected.csv and metrics.csv come
 * next, and metrics.csv's series decide the RunKind and whether in_sample.csv must be read too.
 * Each file's text is read whole once. The day tables and metrics.csv are then parsed line by line
 * through Lines, which numbers the lines for messages, and split, which cuts on every comma. Every
 * fault throws a refusal with status 2 naming the file and, where there is one, the line.
 */
#include "report/apply_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <tuple>
#include <utility>

#include "apply/messages.h"
#include "datafiles/calendar.h"
#include "report/messages.h"
#include "textio/run_stop.h"

namespace raincorr::report {
namespace {

namespace fs = std::filesystem;

// The whole first line must equal this, with nothing before or after it.
constexpr std::string_view kMetricsHeader = "month,index,series,value,diff,rel";

std::string in_folder(const std::string& dir, const char* name) {
  return (fs::path(dir) / name).string();
}

// A word of a command line as a shell reads it back: bare when it is made
// of characters no shell treats specially, else in single quotes.
std::string shell_word(const std::string& word) {
  static constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:=+,-@%";
  // An empty word is quoted too, since a bare empty word would vanish when a shell reads the line
  // back.
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  // Each single quote closes the quote, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += '\'';
  // A line end or another control byte would break the message's line.
  const std::string shown = in_quotes(quoted);
  // The first and last characters of in_quotes' result are dropped, leaving the single-quoted word
  // with its control bytes shown escaped.
  return shown.substr(1, shown.size() - 2);
}

// The file `path` whole. Refuses one that is not a regular file (a FIFO
// would block the read) or cannot be read.
std::string read_whole(const std::string& path, const std::string& advice) {
  std::error_code ec;
  std::ifstream in;
  // A path that is not a regular file, or whose check fails (the error_code keeps it from
  // throwing), leaves the stream closed, so it meets the same refusal as a missing file, with
  // open_failure's reason.
  if (fs::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    throw refusal("cannot open " + in_quotes(path) + ": " + open_failure(path) + "; " + advice, 2);
  }
  std::string text;
  char buffer[1 << 16];
  // The last read comes up short and sets failbit, but gcount still holds what it got, so the tail
  // is appended; the loop ends on a read that gets nothing.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  // Only badbit marks an I/O error; the eof and fail that end every read are expected.
  if (in.bad()) throw refusal("cannot read " + in_quotes(path) + "; " + advice, 2);
  return text;
}

// The lines of a text that raincorr-apply wrote: each ends with a line
// feed, so a last line without one is a cut file.
class Lines {
 public:
  // path and advice are kept by reference and must outlive the Lines; the readers pass strings
  // that live through the whole parse.
  Lines(std::string_view text, const std::string& path, const std::string& advice)
      : text_(text), path_(path), advice_(advice) {}

  // The next line, without its line feed; false after the last.
  bool next(std::string_view& line) {
    // An empty text yields no line at all, which the readers refuse as an empty file or a missing
    // header.
    if (at_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', at_);
    // The count goes up before the check, so a cut last line is named by its own number.
    ++number_;
    if (end == std::string_view::npos) fail("the line does not end: the file is cut");
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }

  std::size_t number() const { return number_; }

  // The line named is the one last returned, or the one just found cut.
  [[noreturn]] void fail(const std::string& what) const {
    throw refusal(in_quotes(path_) + ", line " + std::to_string(number_) + ": " + what +
                      "; the file is damaged or not raincorr-apply's: " + advice_,
                  2);
  }

 private:
  std::string_view text_;
  const std::string& path_;
  const std::string& advice_;
  std::size_t at_ = 0;
  std::size_t number_ = 0;
};

// Every comma separates, with no quoting: "a,,b" gives three cells with an empty middle one, and
// an empty line gives one empty cell.
void split(std::string_view line, std::vector<std::string_view>& cells) {
  cells.clear();
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    // At the last cell comma is npos, and substr(start, npos) takes the rest of the line.
    cells.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

std::optional<double> number_of(std::string_view text) {
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars must use up the whole text, so "1.5x", " 1" and "+1" are refused; "inf" and "nan"
  // parse but fail isfinite.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<int> whole_of(std::string_view text) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A value beyond int's range comes back as an error code and is refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<apply::Date> date_of(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Checking every digit position first lets the whole_of results below be dereferenced without a
  // check.
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const apply::Date d{*whole_of(text.substr(0, 4)), *whole_of(text.substr(5, 2)),
                      *whole_of(text.substr(8, 2))};
  // The day is bounded by its month's length in that year: 2023-02-29 is refused and 2024-02-29
  // accepted; year 0000 is refused.
  if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > month_length(d.month, LEAPYEAR(d.year))) {
    return std::nullopt;
  }
  return d;
}

bool before(const apply::Date& a, const apply::Date& b) {
  // Compares year, then month, then day.
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

// "FIRST-LAST", both four-digit years.
std::optional<apply::YearRange> block_of(std::string_view text) {
  // The text is split at the first dash: "1991-2000" gives 1991..2000, "2000-1991" is refused, and
  // a leading dash leaves an empty first year, which is refused.
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = whole_of(text.substr(0, dash));
  const auto last = whole_of(text.substr(dash + 1));
  if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
  return apply::YearRange{*first, *last};
}

std::string shown(std::string_view cell) { return in_quotes(cell); }

// The header's optional columns, in the order raincorr-apply writes them.
void read_day_header(std::string_view header, Lines& lines, DayTable& t) {
  std::vector<std::string_view> cells;
  split(header, cells);
  // i starts after the three fixed columns and moves past each optional column found.
  std::size_t i = 3;
  const bool start = cells.size() >= 4 && cells[0] == "date" && cells[1] == "model_mm" &&
                     cells[2] == "corrected_mm";
  if (start && cells[i] == "probability") {
    t.probability = true;
    ++i;
  }
  if (start && i < cells.size() && cells[i] == "delta") {
    t.delta = true;
    ++i;
  }
  // Testing start first keeps cells[i] in range: start needs four cells, and i + 1 == size makes
  // cells[i] the last one. Example: date,model_mm,corrected_mm,probability,delta,fold ends with i
  // 5 of 6 cells. A delta without a probability is refused.
  if (!start || i + 1 != cells.size() || (cells[i] != "block" && cells[i] != "fold") ||
      (t.delta && !t.probability)) {
    lines.fail("the header " + shown(header) +
               " is not date,model_mm,corrected_mm[,probability][,delta],block or ...,fold");
  }
  t.folds = cells[i] == "fold";
}

void read_day_row(const std::vector<std::string_view>& cells, Lines& lines, DayTable& t) {
  const auto date = date_of(cells[0]);
  if (!date) lines.fail("the date " + shown(cells[0]) + " is not a calendar date YYYY-MM-DD");
  // Dates must rise strictly, so a repeated day is refused too.
  if (!t.dates.empty() && !before(t.dates.back(), *date))
    lines.fail("the date " + shown(cells[0]) + " does not come after the row before");
  t.dates.push_back(*date);
  // Only a probability or a delta may be empty: a day written as dry has
  // neither.
  const auto number = [&](std::size_t c, const char* name) {
    const auto v = number_of(cells[c]);
    if (!v) lines.fail(std::string(name) + " " + shown(cells[c]) + " is not a finite number");
    return *v;
  };
  t.model.push_back(number(1, "model_mm"));
  t.corrected.push_back(number(2, "corrected_mm"));
  std::size_t c = 3;
  if (t.probability) {
    // A probability or a delta is checked as a number when present but is not kept.
    if (!cells[c].empty()) number(c, "probability");
    ++c;
  }
  if (t.delta) {
    if (!cells[c].empty()) number(c, "delta");
    ++c;
  }
  // The caller has matched the cell count to the header, so cells[c] exists here. Only the lower
  // bound of a fold is checked.
  if (t.folds) {
    const auto fold = whole_of(cells[c]);
    if (!fold || *fold < 1) lines.fail("the fold " + shown(cells[c]) + " is not 1 or more");
    t.fold.push_back(*fold);
    return;
  }
  const auto block = block_of(cells[c]);
  // The block must contain the row's own year: 1995 fits 1991-2000.
  if (!block || date->year < block->first || date->year > block->last)
    lines.fail("the block " + shown(cells[c]) + " is not FIRST-LAST around the year of the date");
  t.block.push_back(*block);
}

DayTable read_day_table(const std::string& path, std::string_view text, const std::string& advice) {
  DayTable t;
  // Set before Lines is made, since Lines keeps a reference to this string.
  t.path = path;
  Lines lines(text, t.path, advice);
  std::string_view line;
  if (!lines.next(line)) {
    throw refusal(
        in_quotes(path) + " is empty; the file is damaged or not raincorr-apply's: " + advice, 2);
  }
  read_day_header(line, lines, t);
  // date, model_mm, corrected_mm and block or fold make 4; probability and delta add one each, so
  // both give 6.
  const std::size_t columns = 4 + (t.probability ? 1 : 0) + (t.delta ? 1 : 0);
  std::vector<std::string_view> cells;
  while (lines.next(line)) {
    split(line, cells);
    if (cells.size() != columns) {
      lines.fail(std::to_string(cells.size()) + " cells where the header has " +
                 std::to_string(columns));
    }
    read_day_row(cells, lines, t);
  }
  // A file that holds only its header is refused here.
  if (t.dates.empty()) {
    throw refusal(
        in_quotes(path) + " holds no day; the file is damaged or not raincorr-apply's: " + advice,
        2);
  }
  return t;
}

std::string group_name(std::size_t group) {
  // Groups 0..11 are shown as months 1..12.
  return group == apply::kYearGroup ? "the year" : "month " + std::to_string(group + 1);
}

void read_metrics_row(const std::vector<std::string_view>& cells, Lines& lines, MetricsTable& t) {
  std::size_t group = apply::kYearGroup;
  if (cells[0] != "year") {
    const auto month = whole_of(cells[0]);
    if (!month || *month < 1 || *month > 12)
      lines.fail("the month " + shown(cells[0]) + " is not 1 to 12 or year");
    group = static_cast<std::size_t>(*month - 1);
  }
  const auto name = std::find(apply::kIndexNames.begin(), apply::kIndexNames.end(), cells[1]);
  if (name == apply::kIndexNames.end()) lines.fail("the index " + shown(cells[1]) + " is unknown");
  const auto index = static_cast<std::size_t>(name - apply::kIndexNames.begin());
  if (cells[2].empty()) lines.fail("the series has no name");
  // A new series is appended in the order of its first row, with its Figures appended alongside so
  // the two vectors stay parallel.
  int s = t.find(cells[2]);
  if (s < 0) {
    s = static_cast<int>(t.series.size());
    t.series.emplace_back(cells[2]);
    t.figures.emplace_back();
  }
  MetricsTable::Figures& f = t.figures[static_cast<std::size_t>(s)];
  // Line numbers start at 1 and data rows at 2, so 0 safely marks a row not yet seen.
  if (f.line[group][index] != 0) {
    lines.fail(std::string(cells[1]) + " of " + shown(cells[2]) + " in " + group_name(group) +
               " repeats line " + std::to_string(f.line[group][index]));
  }
  f.line[group][index] = lines.number();
  t.groups[group] = true;
  apply::Figure* figures[3] = {&f.value[group][index], &f.diff[group][index], &f.rel[group][index]};
  static constexpr const char* kColumns[3] = {"value", "diff", "rel"};
  for (std::size_t c = 0; c < 3; ++c) {
    // An empty cell leaves its Figure empty.
    if (cells[3 + c].empty()) continue;
    *figures[c] = number_of(cells[3 + c]);
    if (!*figures[c])
      lines.fail(std::string(kColumns[c]) + " " + shown(cells[3 + c]) + " is not a finite number");
  }
}

MetricsTable read_metrics(const std::string& path, std::string_view text,
                          const std::string& advice) {
  MetricsTable t;
  t.path = path;
  Lines lines(text, t.path, advice);
  std::string_view line;
  if (!lines.next(line) || line != kMetricsHeader)
    lines.fail("the header is not " + std::string(kMetricsHeader));
  std::vector<std::string_view> cells;
  while (lines.next(line)) {
    split(line, cells);
    if (cells.size() != 6) lines.fail(std::to_string(cells.size()) + " cells where there are 6");
    read_metrics_row(cells, lines, t);
  }
  // Builds the refusal for the caller to throw.
  const auto damaged = [&](const std::string& what) {
    return refusal(
        in_quotes(path) + " " + what + "; the file is damaged or not raincorr-apply's: " + advice,
        2);
  };
  if (t.series.empty()) throw damaged("holds no figure");
  // Only groups that some series has rows for are checked, so a file with just the year's rows
  // passes; within such a group every series needs every index.
  for (std::size_t g = 0; g < apply::kGroupCount; ++g) {
    if (!t.groups[g]) continue;
    for (std::size_t s = 0; s < t.series.size(); ++s) {
      for (std::size_t i = 0; i < apply::kIndexCount; ++i) {
        if (t.figures[s].line[g][i] == 0) {
          throw damaged("has no row of " + std::string(apply::kIndexNames[i]) + " for " +
                        shown(t.series[s]) + " in " + group_name(g));
        }
      }
    }
  }
  return t;
}

FitRecord read_fit(const std::string& path, std::string_view text, const std::string& advice) {
  FitRecord r;
  r.path = path;
  try {
    // raincorr-apply's reader checks the whole file first; its message loses the program's name
    // and gains the advice.
    r.saved = apply::read_fit_json(text, path);
  } catch (const RunStop& stop) {
    throw refusal(without_program(stop.message) + "; " + advice, 2);
  }
  // The reader has checked the form of these: lists of inputs with their
  // texts, and a command line.
  const nlohmann::json j = nlohmann::json::parse(text);
  if (const auto it = j.find("program"); it != j.end() && it->is_string())
    r.program = it->get<std::string>();
  for (const auto& word : j.at("command_line"))
    r.command_line.push_back(word.is_string() ? word.get<std::string>() : word.dump());
  for (const auto& input : j.at("inputs")) {
    r.inputs.push_back({input.at("role").get<std::string>(), input.at("file").get<std::string>(),
                        input.at("sha256").get<std::string>()});
  }
  return r;
}

// The kind of run the series of metrics.csv tell.
RunKind kind_of(const MetricsTable& metrics, const std::string& advice) {
  std::vector<std::string> names = metrics.series;
  // The names are compared sorted, so the order of the series in the file does not matter, while
  // any extra or missing series fails every match.
  std::sort(names.begin(), names.end());
  using Names = std::vector<std::string>;
  if (names == Names{"in_sample", "out_of_sample", "raw", "station"})
    return RunKind::kCrossValidation;
  if (names == Names{"corrected", "corrected_application", "raw", "raw_application", "station"})
    return RunKind::kScenario;
  if (names == Names{"corrected", "raw", "station"}) return RunKind::kInSample;
  // A run with --fit writes only these two series, and it gets its own message.
  if (names == Names{"corrected_application", "raw_application"}) {
    throw refusal(
        in_quotes(metrics.path) +
            " has no station series: the run applied a saved calibration (--fit), so its folder "
            "holds no calibration years to compare the application with; make the page of the "
            "folder of the run that wrote the calibration, or run raincorr-apply with --station, "
            "--model and --calibration",
        2);
  }
  std::string list;
  // The list keeps the file's order of series.
  for (const auto& n : metrics.series) list += (list.empty() ? "" : ", ") + in_quotes(n);
  throw refusal(in_quotes(metrics.path) + " holds the series " + list +
                    ", which no run of raincorr-apply writes together; " + advice,
                2);
}

}  // namespace

std::string without_program(std::string message) {
  const std::string prefix = std::string(apply::kProgram) + ": ";
  // The prefix is removed only when present; every trailing line feed is removed.
  if (message.starts_with(prefix)) message.erase(0, prefix.size());
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

int MetricsTable::find(std::string_view name) const {
  const auto it = std::find(series.begin(), series.end(), name);
  // Linear search; the first match wins.
  return it == series.end() ? -1 : static_cast<int>(it - series.begin());
}

std::string apply_command(const FitRecord& fit) {
  // A record with only the program's word, or none, gives no command.
  if (fit.command_line.size() < 2) return "";
  std::string command = "raincorr-apply";
  // Word 0, the program as it was invoked, is replaced by the bare name:
  // {"/usr/bin/raincorr-apply","-o","out dir"} gives raincorr-apply -o 'out dir'.
  for (std::size_t i = 1; i < fit.command_line.size(); ++i) {
    command += ' ';
    command += shell_word(fit.command_line[i]);
  }
  return command;
}

// fit is null while fit.json itself is read, and then the advice has no command.
std::string rerun_advice(const std::string& dir, const FitRecord* fit) {
  std::string advice =
      "run raincorr-apply again with -o " + shell_word(dir) + " to write the folder whole";
  // The recorded command wrote fit.json, which need not be this folder's
  // other files' run: it is shown as a record, not as the thing to type.
  const std::string command = fit == nullptr ? "" : apply_command(*fit);
  if (!command.empty())
    advice += "; " + in_quotes(fit->path) + " records its run as:\n  " + command;
  return advice;
}

Day day_of(const apply::Date& date) {
  int doy = 0;
  // The macro writes the day of the year into doy, given the leap flag of the date's year.
  CONVERT_DAY_DOY(date.day, doy, date.month, LEAPYEAR(date.year));
  return {date.year, doy};
}

void check_apply_dir(const std::string& dir) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder passes. errno is read only on failure,
  // right after the call.
  const bool found = ::stat(dir.c_str(), &st) == 0;
  if (found && S_ISDIR(st.st_mode)) return;
  throw refusal("--apply " + in_quotes(dir) + ": " +
                    (found ? std::string("it is not a folder") : system_reason(errno)) +
                    "; give the folder that raincorr-apply wrote its outputs to (its -o)",
                2);
}

ApplyFolder read_apply_folder(const std::string& dir) {
  check_apply_dir(dir);
  ApplyFolder f;
  f.dir = dir;
  const std::string fit_path = in_folder(dir, kFitJson);
  // fit.json's own refusals cannot quote its record yet, so they get the advice without a command.
  const std::string fit_advice = rerun_advice(dir, nullptr);
  const std::string fit_text = read_whole(fit_path, fit_advice);
  f.fit = read_fit(fit_path, fit_text, fit_advice);
  // Every later refusal carries the command fit.json records.
  const std::string advice = rerun_advice(dir, &f.fit);

  const std::string corrected_path = in_folder(dir, kCorrectedCsv);
  const std::string corrected_text = read_whole(corrected_path, advice);
  f.corrected = read_day_table(corrected_path, corrected_text, advice);
  const std::string metrics_path = in_folder(dir, kMetricsCsv);
  const std::string metrics_text = read_whole(metrics_path, advice);
  f.metrics = read_metrics(metrics_path, metrics_text, advice);
  f.kind = kind_of(f.metrics, advice);

  // The files are listed as corrected.csv, in_sample.csv, metrics.csv and fit.json, an order
  // unlike the reading order.
  f.files.push_back({corrected_path, corrected_text.size(), text_sha256(corrected_text)});
  if (f.kind != RunKind::kInSample) {
    const std::string path = in_folder(dir, kInSampleCsv);
    const std::string why = f.kind == RunKind::kCrossValidation
                                ? "a cross-validation writes it"
                                : "a run on another period or file writes it";
    // A missing in_sample.csv is refused with the reason the run kind implies it exists.
    const std::string text = read_whole(path, why + "; " + advice);
    f.in_sample = read_day_table(path, text, advice);
    f.files.push_back({path, text.size(), text_sha256(text)});
  }
  f.files.push_back({metrics_path, metrics_text.size(), text_sha256(metrics_text)});
  f.files.push_back({fit_path, fit_text.size(), text_sha256(fit_text)});
  return f;
}

}  // namespace raincorr::report
