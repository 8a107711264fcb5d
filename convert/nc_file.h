// An open netCDF file (netCDF-C), closed when the object goes, with the
// reads that the NetCDF conversion needs and every failure named by file.
#ifndef RAINCORR_CONVERT_NC_FILE_H_
#define RAINCORR_CONVERT_NC_FILE_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/message.h"

namespace raincorr::convert {

class NcFile {
 public:
  // Opens `path` read-only. A classic file (CDF-1, CDF-2, CDF-5) whose size
  // falls short of what its header says the data need is refused, as the
  // library would read the missing part as zeros; a netCDF-4 file that HDF5
  // finds damaged fails here or at the read. Throws ConvertFailure naming
  // `path` and the reason. Reads `path` only.
  explicit NcFile(std::filesystem::path path);
  ~NcFile();
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;

  int id() const { return id_; }
  const std::filesystem::path& path() const { return path_; }

  // Throws ConvertFailure "<file>: <what>: <netCDF's reason>" unless
  // `status` is NC_NOERR.
  void check(int status, const std::string& what) const;
  ConvertFailure failure(const std::string& what) const;

  std::string var_name(int varid) const;
  std::optional<int> var_id(const std::string& name) const;
  std::vector<int> var_dims(int varid) const;
  std::string dim_name(int dimid) const;
  std::size_t dim_len(int dimid) const;
  // A text attribute (NC_CHAR or a single NC_STRING), or nullopt if absent
  // or of another type.
  std::optional<std::string> text_att(int varid, const char* name) const;
  // A numeric attribute's values as doubles; empty when absent. Throws when
  // it is present as text.
  std::vector<double> number_att(int varid, const char* name) const;
  // Every value of a variable, as doubles.
  std::vector<double> read_all(int varid) const;

 private:
  std::filesystem::path path_;
  int id_ = -1;
};

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_NC_FILE_H_
