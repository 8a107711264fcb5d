// The header reader that checks a classic netCDF file's size, on arbitrary
// bytes: the first 8 bytes give the file size it is checked against, the
// rest is the start of the file.
#include <cstdint>
#include <string_view>

#include "convert/classic_size.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  raincorr::fuzz::Input in(data, size);
  std::uint64_t file_size = 0;
  for (int k = 0; k < 8; ++k) file_size |= static_cast<std::uint64_t>(in.byte()) << (8 * k);
  const std::string bytes = in.rest();
  try {
    raincorr::convert::classic_data_end(bytes, file_size);
  } catch (const raincorr::convert::ConvertFailure&) {
  }
  return 0;
}
