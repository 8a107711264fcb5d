// The size that the header of a classic netCDF file says its data need.
//
// The netCDF library reads a classic file (CDF-1, 64-bit offset CDF-2, or
// CDF-5) that is cut short without an error: whatever lies past the end
// reads as zeros. Its header holds where every variable's data begin and how
// many records there are, so the bytes the data need can be checked against
// the bytes the file has before anything is read. netCDF-4 (HDF5) files
// check themselves and are not looked at here.
#ifndef RAINCORR_CONVERT_CLASSIC_SIZE_H_
#define RAINCORR_CONVERT_CLASSIC_SIZE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/message.h"

namespace raincorr::convert {

// Thrown by classic_data_end when the header runs past the bytes it was
// given: give it more of the file (a file that ends inside its header is
// cut short).
class ClassicHeaderCut : public ConvertFailure {
 public:
  ClassicHeaderCut() : ConvertFailure("the file ends inside its header") {}
};

// Reads the header at the front of `bytes`, the first bytes of a file (the
// whole header must be among them; a header that runs past them throws).
// Returns nullopt when `bytes` do not begin with a classic header's magic
// ("CDF" and version 1, 2 or 5), else the offset just past the end of the
// last variable's data as the header lays them out (record variables over
// all `numrecs` records; with a streamed record count, over the whole
// records that `file_size` holds). Throws ClassicHeaderCut as above, and
// ConvertFailure (without the file name) saying what is wrong with a header
// that cannot be read through.
std::optional<std::uint64_t> classic_data_end(std::string_view bytes, std::uint64_t file_size);

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_CLASSIC_SIZE_H_
