// The batch's manifest parser on arbitrary CSV text. Beyond the sanitizers'
// findings, it stops on a broken promise of the parser: every refusal line
// names the manifest and a line of it, and every pair it accepts is one the
// batch can run (a safe, unique id; names that fit raincorr, or for a
// raincorr-apply row names of their own, and collide with nothing the pair
// writes; a window raincorr can take).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "textio/fields.h"
#include "textio/freeform.h"
#include "textio/linefile.h"
#include "workflow/manifest.h"
#include "workflow/pair_files.h"

namespace {

namespace fs = std::filesystem;
using raincorr::batch::Pair;

// The inputs the seeds name, beside the manifest's folder as the tests
// have them; only their existence is looked at.
constexpr const char* kInputs[] = {"data/stobs.wtd",
                                   "data/gcmdaily.txt",
                                   "data/USC00000001.dly",
                                   "data/broke.wtd",
                                   "data/EXAMPLE0001.dly",
                                   "data/pr_day_example.nc",
                                   "data/pr_day_example_scenario.nc",
                                   "data/pr_day_EX_1976-1988.nc",
                                   "data/pr_day_EX_1989-2000.nc",
                                   "data/status",
                                   "data/model_1.txt",
                                   "data/USC_b.dly",
                                   "data/pr_da_station.wtd"};

void check(bool promise) {
  if (!promise) std::abort();
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A raincorr row: names that fit raincorr and collide with nothing the
// pair writes.
void check_raincorr_names(const Pair& p) {
  check(p.obs_name.size() <= 32 && p.gcm_name.size() <= 32 && p.gcm_name.size() >= 5);
  check(raincorr::name_stem(p.obs_name) != raincorr::name_stem(p.gcm_name));
  const auto written = raincorr::batch::pair_files::names_written(p.obs_name, p.gcm_name);
  for (const auto* name : {&p.obs_name, &p.gcm_name})
    check(std::find(written.begin(), written.end(), *name) == written.end());
  // A method named in the manifest reaches raincorr as its number.
  check(raincorr::parse_int(p.method).has_value());
}

// A raincorr-apply row: an input a name of its own, none a name the pair
// writes; calibration years, a method raincorr-apply takes, and either a
// scenario or a cross-validation.
void check_apply_row(const Pair& p) {
  const auto& a = *p.apply;
  check(!p.obs_name.empty() && !p.gcm_name.empty() && p.obs_name != p.gcm_name);
  check(a.scenario.empty() != a.validate.empty());
  check(a.scenario.empty() || a.scenario_name != p.obs_name);
  check(a.scenario.empty() || (a.scenario_name == p.gcm_name) == (a.scenario == p.gcm));
  const auto written = raincorr::batch::pair_files::names_written_apply();
  for (const auto* name : {&p.obs_name, &p.gcm_name, &a.scenario_name})
    check(std::find(written.begin(), written.end(), *name) == written.end());
  check(!a.calibration.empty() && a.period_years.first <= a.period_years.last);
  check(a.method == "gamma" || a.method == "empirical" || a.method == "scaling" ||
        a.method == "qdm");
  check(a.validate.empty() || a.validate == "loo" ||
        std::all_of(a.validate.begin(), a.validate.end(),
                    [](char c) { return c >= '0' && c <= '9'; }));
  check(p.apply_args().size() >= 12);
}

void check_pair(const Pair& p, std::set<std::string>& ids) {
  check(!p.id.empty() && p.id.size() <= 64 && p.id.front() != '.' && p.id.back() != '.');
  check(std::all_of(p.id.begin(), p.id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  }));
  check(ids.insert(lower(p.id)).second);
  check(lower(p.id) != "summary.csv" && lower(p.id) != "index.html");
  if (p.apply)
    check_apply_row(p);
  else
    check_raincorr_names(p);
  for (const auto& f : p.inputs()) {
    check(fs::is_regular_file(f));
    for (const char c : f.string())
      check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '{' && c != '}');
  }
  check(p.year1.size() == 4 && p.year2.size() == 4);
  check(p.window.year1 >= 0 && p.window.year2 > p.window.year1);
  check(p.window.doy1 >= 1 && p.window.doy1 <= 365 && p.window.doy2 >= 1 && p.window.doy2 <= 365);
  check(p.run_args().size() == 9);
}

// Each refusal line is "batch/pairs.csv:<line>: <reason>", the line within
// the manifest.
void check_refusal(const std::string& text, std::size_t lines) {
  check(!text.empty() && text.back() == '\n');
  const std::string head = "batch/pairs.csv:";
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    check(line.rfind(head, 0) == 0);
    const auto colon = line.find(": ", head.size());
    check(colon != std::string::npos && colon > head.size());
    const std::string number = line.substr(head.size(), colon - head.size());
    check(std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
    check(number.size() < 10 && std::stoul(number) >= 1 && std::stoul(number) <= lines + 1);
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  raincorr::fuzz::enter_scratch_dir();
  fs::create_directories("batch");
  fs::create_directories("data");
  for (const char* f : kInputs) raincorr::write_text_file(f, "x\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A glob through folders ("/*/*/...") would list the whole machine: the
  // parser's reads, not the file system's size, are what is fuzzed here.
  for (const char* deep : {"*/", "?/", "]/"})
    if (text.find(deep) != std::string::npos) return 0;
  raincorr::write_text_file("batch/pairs.csv", text);
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  try {
    const auto pairs = raincorr::batch::read_manifest("batch/pairs.csv");
    check(!pairs.empty());
    std::set<std::string> ids;
    std::size_t last_line = 1;
    for (const auto& p : pairs) {
      check(p.line > last_line && p.line <= lines + 1);
      last_line = p.line;
      check_pair(p, ids);
    }
  } catch (const raincorr::batch::ManifestError& e) {
    check_refusal(e.text(), lines);
  }
  return 0;
}
