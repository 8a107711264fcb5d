// The manifest of a batch: one station x model pair per row of a CSV file.
//
// The first line names the columns, in any order:
//   id, obs, gcm, year1, year2, doy1, doy2, thresh, method, formt
// and, where rows need them, lat and lon (the cell of NetCDF models),
// scenario, calibration, period and validate. Cells are separated by
// commas; a cell may be quoted with double quotes ("" for a quote inside).
// Blank lines are skipped; a byte-order mark before the first line is not
// part of it. Paths are relative to the manifest's own folder (absolute
// paths are taken as they are).
//
// A row with a scenario or validate runs raincorr-apply; the others run
// raincorr. For such a row:
//  - the calibration is calibration (FIRST-LAST or one year, both
//    included), or year1..year2-1 when it is empty; year1 and year2 may
//    then be empty, and if given must name the same years;
//  - the window is doy1..doy2 and the threshold thresh, as for raincorr;
//  - scenario is the model run to correct (a text file, or NetCDF files at
//    lat/lon like gcm), over period (FIRST-LAST; empty: the calibration
//    years, raincorr-apply's default);
//  - validate is the cross-validation, K folds (2 up to the calibration's
//    years) or loo;
//  - method is gamma, empirical, scaling or qdm, or 0, 1, 2 for the first
//    three; empty for gamma; formt is not used (raincorr-apply tells every
//    line's layout itself).
// method by name is taken on raincorr rows too (gamma, empirical, scaling
// for 0, 1, 2).
//
// A row is refused, with its line, when:
//  - a required column is missing from the header, or the header repeats or
//    names an unknown column (reported at line 1);
//  - its number of cells differs from the header's;
//  - its id is empty, unsafe as a folder name on any system (letters,
//    digits, '_', '-', '.'; not first '.' or '-', not last '.', not a
//    device name such as "con"), reserved for the batch's own files
//    (summary.csv, index.html) or taken by an earlier row, also when the two
//    differ only in case;
//  - obs is not a .wtd or .dly file that exists;
//  - gcm (or scenario) names no existing file: a text file, or a .nc file
//    or a glob that matches one or more files (NetCDF), and then lat
//    (-90..90) and lon (-180..360) must be given;
//  - a path (or a file a glob matches) holds a control character (a tab, a
//    line end, a NUL), or '{' or '}', which the workflow cannot hand on;
//  - year1 and year2 are not four-digit years with year2 after year1
//    (raincorr's year2 is the year after the last one analysed), doy1 and
//    doy2 are not days 1..365, thresh is not a number, method is not one of
//    the above, or formt is not a whole number (method and formt may be
//    left empty for 0, as on raincorr's command line);
//  - it contradicts itself: both scenario and validate; period without
//    scenario; calibration or qdm on a raincorr row; calibration and
//    year1/year2 naming different years; no calibration years at all; a
//    validate that is not K or loo, or more folds than years; a negative
//    thresh on a raincorr-apply row;
//  - the inputs, under the names they take in the pair's folder: on a
//    raincorr row share a name stem (raincorr's first five characters), do
//    not fit raincorr's 32-character names, leave the model a stem shorter
//    than five characters; on any row take one name for two inputs or the
//    name of a file the pair writes (status, run.log, report.html,
//    raincorr's series under either stem, raincorr-apply's outputs, ...).
// Whether the files hold the pair's years is not read here (input_span.h).
#ifndef RAINCORR_WORKFLOW_MANIFEST_H_
#define RAINCORR_WORKFLOW_MANIFEST_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workflow/batch_error.h"

namespace raincorr::batch {

// The analysis window of a pair, as numbers.
struct Window {
  int year1 = 0, year2 = 0;  // year2: the year after the last one analysed
  int doy1 = 0, doy2 = 0;
};

// Years FIRST..LAST, both included, as raincorr-apply takes them.
struct Years {
  int first = 0, last = 0;
};

// What a row that runs raincorr-apply adds to its pair.
struct ApplyRow {
  std::string calibration;                      // "FIRST-LAST", as handed to raincorr-apply
  std::string period;                           // "FIRST-LAST"; empty: the calibration years
  Years period_years;                           // the years the scenario must hold
  std::string method;                           // gamma, empirical, scaling or qdm
  std::string validate;                         // K or "loo"; empty for a scenario row
  std::vector<std::filesystem::path> scenario;  // the model files to correct; empty: none
  bool scenario_netcdf = false;
  std::string scenario_name;  // its name in the pair's folder (gcm_name when the same files)
};

// One pair, with paths made absolute and the numbers kept as the texts
// handed to raincorr.
struct Pair {
  std::size_t line = 0;  // line of the manifest
  std::string id;
  std::filesystem::path obs;               // the station file as given
  bool obs_ghcn = false;                   // a .dly file, converted to a weather file
  std::vector<std::filesystem::path> gcm;  // one text file, or the NetCDF files in name order
  bool gcm_netcdf = false;
  std::string lat, lon;  // the NetCDF cell (empty for a text model)
  std::string year1, year2, doy1, doy2, thresh, method, formt;
  Window window;                  // for a raincorr-apply row, the calibration years
  std::optional<ApplyRow> apply;  // set when the row runs raincorr-apply

  // File names the two inputs take in the pair's folder: the files' own
  // names, or for a converted input the source's name with the new
  // extension (.wtd for a station, .txt for a model), shortened to fit
  // raincorr's names and prefixed where that alone would repeat the other
  // input's stem.
  std::string obs_name, gcm_name;

  // The nine arguments of raincorr (and of raincorr-report) for this pair.
  std::vector<std::string> run_args() const;
  // The arguments of raincorr-apply for a raincorr-apply row, its outputs
  // going to the current folder.
  std::vector<std::string> apply_args() const;
  // Every input file of the pair: the station, the model files, then the
  // scenario's.
  std::vector<std::filesystem::path> inputs() const;
};

// The manifest could not be used: every problem, one per line, each as
// "<manifest>:<line>: <reason>".
class ManifestError : public BatchError {
 public:
  explicit ManifestError(std::string lines) : BatchError(std::move(lines)) {}
};

// Reads and checks the manifest `path`. Reads the manifest and looks at the
// input files it names (existence only, each file once); writes nothing,
// prints nothing. Throws ManifestError listing every problem found, or
// naming the manifest and the reason when it cannot be read.
std::vector<Pair> read_manifest(const std::filesystem::path& path);

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_MANIFEST_H_
