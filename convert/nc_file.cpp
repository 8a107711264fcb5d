/*
 * Wraps a netCDF-C handle so that each failed library call becomes a ConvertFailure naming the
 * file. The constructor opens the file and then compares the length of a classic-format file with
 * its header before any data are read. Queries on variables, dimensions and attributes go through
 * check, which adds netCDF's reason and, for an HDF5 error, a hint of damage. var_id and text_att
 * instead report absence as nullopt, and number_att reports it as an empty vector.
 */
#include "convert/nc_file.h"

#include <netcdf.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

#include "convert/classic_size.h"

namespace raincorr::convert {
namespace fs = std::filesystem;

namespace {

// Refuses a classic file that is shorter than its header says. Reads the
// header only, growing the read until the header is whole.
void check_classic_size(const fs::path& path) {
  struct stat st {};
  // A path that cannot be stat'ed or is not a regular file, such as a pipe or a device, has no
  // size to compare with, so it is not checked here.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::ifstream in(path, std::ios::binary);
  // The header is read from the start in growing pieces of 64 KiB, then 256 KiB, 1 MiB and so on,
  // each capped at the file size. A header cut by the piece (ClassicHeaderCut) is retried with a
  // larger piece. A header cut by the end of the file itself is refused.
  for (std::uint64_t want = 1 << 16;; want *= 4) {
    const std::uint64_t n = std::min(want, size);
    std::string head(n, '\0');
    in.seekg(0);
    if (!in.read(head.data(), static_cast<std::streamsize>(n)))
      throw ConvertFailure("cannot read " + quoted(path) + ": " + errno_text());
    std::optional<std::uint64_t> end;
    try {
      end = classic_data_end(head, size);
    } catch (const ClassicHeaderCut& e) {
      if (n == size) throw ConvertFailure(quoted(path) + " is cut short: " + e.what());
      continue;
    } catch (const ConvertFailure& e) {
      throw ConvertFailure(quoted(path) + " is damaged: " + e.what());
    }
    // An empty end passes. For example, a header whose data end at 1000000 bytes in a file of
    // 800000 bytes is refused as cut short.
    if (end && *end > size)
      throw ConvertFailure(quoted(path) + " is cut short: its header says the data need " +
                           std::to_string(*end) + " bytes, the file has " + std::to_string(size) +
                           " (an interrupted download or copy?); get the file again");
    return;
  }
}

}  // namespace

NcFile::NcFile(fs::path path) : path_(std::move(path)) {
  const int status = nc_open(path_.c_str(), NC_NOWRITE, &id_);
  if (status != NC_NOERR)
    throw ConvertFailure("cannot open " + quoted(path_) + ": " + nc_strerror(status) +
                         (status == NC_EHDFERR ? " (a damaged or cut netCDF-4 file?)" : ""));
  try {
    check_classic_size(path_);
  } catch (...) {
    nc_close(id_);
    throw;
  }
}

NcFile::~NcFile() { nc_close(id_); }

void NcFile::check(int status, const std::string& what) const {
  if (status != NC_NOERR)
    throw ConvertFailure(quoted(path_) + ": " + what + ": " + nc_strerror(status) +
                         (status == NC_EHDFERR ? " (a damaged netCDF-4 file?)" : ""));
}

ConvertFailure NcFile::failure(const std::string& what) const {
  return ConvertFailure(quoted(path_) + ": " + what);
}

std::string NcFile::var_name(int varid) const {
  // The extra byte holds the NUL that ends a name of up to NC_MAX_NAME characters.
  std::array<char, NC_MAX_NAME + 1> name{};
  check(nc_inq_varname(id_, varid, name.data()), "reading a variable name");
  return name.data();
}

std::optional<int> NcFile::var_id(const std::string& name) const {
  int varid = 0;
  // Any failed lookup, not only an absent name, gives nullopt.
  if (nc_inq_varid(id_, name.c_str(), &varid) != NC_NOERR) return std::nullopt;
  return varid;
}

std::vector<int> NcFile::var_dims(int varid) const {
  int ndims = 0;
  check(nc_inq_varndims(id_, varid, &ndims), "reading the dimensions of " + var_name(varid));
  std::vector<int> dims(static_cast<std::size_t>(ndims));
  // A scalar variable has zero dimensions, so the query is skipped and the list stays empty.
  if (ndims > 0) check(nc_inq_vardimid(id_, varid, dims.data()), "reading dimensions");
  return dims;
}

std::string NcFile::dim_name(int dimid) const {
  std::array<char, NC_MAX_NAME + 1> name{};
  check(nc_inq_dimname(id_, dimid, name.data()), "reading a dimension name");
  return name.data();
}

std::size_t NcFile::dim_len(int dimid) const {
  std::size_t len = 0;
  check(nc_inq_dimlen(id_, dimid, &len), "reading a dimension length");
  return len;
}

std::optional<std::string> NcFile::text_att(int varid, const char* name) const {
  nc_type type = 0;
  std::size_t len = 0;
  if (nc_inq_att(id_, varid, name, &type, &len) != NC_NOERR) return std::nullopt;
  if (type == NC_CHAR) {
    std::string s(len, '\0');
    if (len > 0) check(nc_get_att_text(id_, varid, name, s.data()), "reading " + std::string(name));
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  // Only a single NC_STRING is read; an array of strings falls through to nullopt like any other
  // type. The library allocates the string, and nc_free_string releases it.
  if (type == NC_STRING && len == 1) {
    char* p = nullptr;
    check(nc_get_att_string(id_, varid, name, &p), "reading " + std::string(name));
    std::string s = p != nullptr ? p : "";
    nc_free_string(1, &p);
    return s;
  }
  return std::nullopt;
}

std::vector<double> NcFile::number_att(int varid, const char* name) const {
  nc_type type = 0;
  std::size_t len = 0;
  // An attribute with zero values counts as absent.
  if (nc_inq_att(id_, varid, name, &type, &len) != NC_NOERR || len == 0) return {};
  if (type == NC_CHAR || type == NC_STRING)
    throw failure("attribute " + std::string(name) + " of " + shown(var_name(varid)) +
                  " is text; it must be a number");
  std::vector<double> v(len);
  check(nc_get_att_double(id_, varid, name, v.data()), "reading " + std::string(name));
  return v;
}

std::vector<double> NcFile::read_all(int varid) const {
  std::size_t n = 1;
  // The count is the product of all dimension lengths, 1 for a scalar. A zero-length dimension
  // makes n 0 and skips the read.
  for (int d : var_dims(varid)) n *= dim_len(d);
  std::vector<double> v(n);
  if (n > 0) check(nc_get_var_double(id_, varid, v.data()), "reading " + var_name(varid));
  return v;
}

}  // namespace raincorr::convert
