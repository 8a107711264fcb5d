// NetCDF model files converted once for all the pairs that use them.
//
// Compressed netCDF-4 files are unpacked whole to read a single cell, so a
// model file that serves 200 stations is read once, by one
// `raincorr-convert netcdf --points` run over every cell the pending pairs
// need, instead of once per pair. Each series lands in the batch's own
// folder RESULTS/.raincorr-batch/models/ under a key: the SHA-256 of the
// model files' paths, sizes and times of change and of the cell's lat and
// lon texts, so that a changed file or row finds no series and is
// converted again, and nothing else is. Beside each series, <key>.log holds
// what the one-point conversion prints for that cell; a pair copies both
// into its own folder, and its results are those of its own conversion.
//
// A point that the conversion refuses fails no other point: its key gets a
// <key>.failed mark with the reason, and its pair converts its cell
// itself, which gives the pair the reason in its own words. Files: writes
// only inside RESULTS/.raincorr-batch/models/ (made when missing, refused
// when a link), through a work folder emptied under a lock per model file
// set; a series appears there whole (renamed from the work folder) or not
// at all, so a crash leaves nothing a pair would take.
#ifndef RAINCORR_WORKFLOW_SHARED_CONVERT_H_
#define RAINCORR_WORKFLOW_SHARED_CONVERT_H_

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "workflow/manifest.h"
#include "workflow/pair_run.h"

namespace raincorr::batch {

// RESULTS/.raincorr-batch/models.
std::filesystem::path models_folder(const std::filesystem::path& results);

// One cell of a model file set.
struct ModelPoint {
  std::string key;  // names its series, <key>.txt
  std::string lat, lon;
};

// A model file set (a glob's files, in name order) and the cells of it
// that pending pairs need and the folder has neither converted nor marked
// failed.
struct ModelGroup {
  std::vector<std::filesystem::path> files;
  std::vector<ModelPoint> points;
};

// The key of the series of `files` at the cell lat/lon, or nullopt when the
// cell's texts are not plain decimal numbers that --points reads as the
// one-point form reads them: such a pair converts its cell itself. Reads
// the files' metadata.
std::optional<std::string> series_key(const std::vector<std::filesystem::path>& files,
                                      const std::string& lat, const std::string& lon);

// The groups to convert for `pairs` (the pairs still to run), in the order
// the pairs first name them; each cell once. Reads only.
std::vector<ModelGroup> groups_to_convert(const std::vector<const Pair*>& pairs,
                                          const std::filesystem::path& results);

enum class GroupEnd {
  kConverted,  // every point converted or marked failed
  kStopped,    // the conversion was stopped from outside; nothing was marked
};

// Converts `group` once (raincorr-convert netcdf --points, its console in
// the work folder's convert.log; more than 500 cells in runs of 500, so
// that its memory stays bounded): every series that succeeds is moved into
// the models folder with its log; the points the conversion names as
// refused are marked failed and the others converted again; when it names
// none (a damaged file, a crash) every point of the run is marked failed. Waits
// for the group's lock, and converts only what is still missing then.
// Prints to `log` one line per point marked failed ("raincorr-batch: model
// <file>: ..."). Throws BatchError when the models folder cannot be made,
// is a link, or cannot be written.
GroupEnd convert_group(const ModelGroup& group, const Tools& tools,
                       const std::filesystem::path& results, std::ostream& log);

// A converted series a pair can take: the file and the one-point log.
struct SharedSeries {
  std::filesystem::path series;
  std::string log;
};

// The series of `files` at lat/lon in the models folder, or nullopt when
// there is none (not converted, marked failed, or a cell series_key
// refuses). Reads only.
std::optional<SharedSeries> shared_series(const std::filesystem::path& results,
                                          const std::vector<std::filesystem::path>& files,
                                          const std::string& lat, const std::string& lon);

// Removes the models folder and all it holds, when it is a folder (a link
// there is left as it is), and .raincorr-batch/ when that is left empty.
// Throws BatchError when the models folder cannot be removed.
void remove_models_folder(const std::filesystem::path& results);

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_SHARED_CONVERT_H_
