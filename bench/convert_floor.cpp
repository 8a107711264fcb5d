// convert_floor: the reading that `raincorr-convert netcdf --points` cannot
// do without, and nothing else.
//
//   convert_floor FILE.nc [VAR]        (VAR defaults to pr)
//
// Reads every value of the variable VAR (dimensions time, lat, lon, in that
// order) in the blocks that raincorr-convert reads a box of cells in, the
// box being the whole grid: whole time steps, 4 Mi values (32 MiB of
// doubles) at most, a whole number of chunks along time when the variable
// is chunked, at most 1,024 steps; in the variable's own type, as the
// converter reads them, and discarded. The chunk cache is off, as in the
// converter: a
// block spans whole chunks, so each chunk is unpacked once. The time of
// this program is the floor that bench/convert_bench.sh measures a
// conversion against: no conversion of a compressed file can be faster than
// unpacking it.
//
// Prints the number of values read on standard output; on any failure a
// line on standard error and exit status 2. Reads FILE only.
#include <netcdf.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlockValues = std::size_t{1} << 22;
constexpr std::size_t kMaxStepsPerRead = 1024;

void check(int status, const char* what) {
  if (status == NC_NOERR) return;
  std::fprintf(stderr, "convert_floor: %s: %s\n", what, nc_strerror(status));
  std::exit(2);
}

// The converter's block of `cells` cells per step for chunks of `chunk_t`
// steps (0: not chunked); see read_file in convert/netcdf.cpp.
std::size_t block_steps(std::size_t cells, std::size_t chunk_t) {
  const std::size_t fit = std::max<std::size_t>(1, kBlockValues / cells);
  if (chunk_t == 0) return fit;
  if (fit < chunk_t) return fit;
  const std::size_t cap = std::max(chunk_t, kMaxStepsPerRead - kMaxStepsPerRead % chunk_t);
  return std::min(fit - fit % chunk_t, cap);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: convert_floor FILE.nc [VAR]\n");
    return 2;
  }
  const std::string var = argc > 2 ? argv[2] : "pr";
  int nc = 0;
  int varid = 0;
  check(nc_open(argv[1], NC_NOWRITE, &nc), argv[1]);
  check(nc_inq_varid(nc, var.c_str(), &varid), "no such variable");
  int ndims = 0;
  check(nc_inq_varndims(nc, varid, &ndims), "dimensions");
  if (ndims != 3) check(NC_EINVAL, "the variable is not (time, lat, lon)");
  int dims[3];
  check(nc_inq_vardimid(nc, varid, dims), "dimensions");
  std::size_t len[3];
  for (int d = 0; d < 3; ++d) check(nc_inq_dimlen(nc, dims[d], &len[d]), "dimension length");

  std::size_t chunk_t = 0;
  int format = 0;
  check(nc_inq_format(nc, &format), "format");
  if (format == NC_FORMAT_NETCDF4 || format == NC_FORMAT_NETCDF4_CLASSIC) {
    int storage = 0;
    std::size_t chunks[3] = {0, 0, 0};
    check(nc_inq_var_chunking(nc, varid, &storage, chunks), "chunking");
    if (storage == NC_CHUNKED) chunk_t = chunks[0];
    check(nc_set_var_chunk_cache(nc, varid, 0, 0, 1.0f), "chunk cache");
  }

  nc_type type = 0;
  std::size_t value_bytes = 0;
  check(nc_inq_vartype(nc, varid, &type), "type");
  check(nc_inq_type(nc, type, nullptr, &value_bytes), "type size");
  const std::size_t cells = len[1] * len[2];
  const std::size_t block = std::min(block_steps(cells, chunk_t), len[0]);
  std::vector<unsigned char> buf(block * cells * value_bytes);
  std::size_t read = 0;
  for (std::size_t t0 = 0; t0 < len[0]; t0 += block) {
    const std::size_t start[3] = {t0, 0, 0};
    const std::size_t count[3] = {std::min(block, len[0] - t0), len[1], len[2]};
    check(nc_get_vara(nc, varid, start, count, buf.data()), "reading");
    read += count[0] * cells;
  }
  check(nc_close(nc), "closing");
  std::printf("%zu\n", read);
  return 0;
}
