/* make_grid OUT.nc classic|nc4 YEARS NY NX [FIRST]: daily pr of YEARS noleap
   years from FIRST (default 1950) on an NY x NX grid, about 60 % of the values
   0; nc4 is netCDF-4 in chunks of one day's grid, deflate level 1, as CMIP
   archives ship them. Used by bench/convert_bench.sh and bench/many_pairs.sh. */
#include <netcdf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
/* Evaluates the netCDF call once; any nonzero status prints the library's message and exits with
   status 1. */
#define CHECK(x) do { int s_ = (x); if (s_) { fprintf(stderr, "%s\n", nc_strerror(s_)); exit(1); } } while (0)
int main(int argc, char **argv) {
  int nc4 = strcmp(argv[2], "nc4") == 0;
  /* Each year is 365 days, matching the noleap calendar written below: YEARS 3 gives 1095 time
     steps. */
  size_t days = 365 * (size_t)atoi(argv[3]), ny = (size_t)atoi(argv[4]), nx = (size_t)atoi(argv[5]);
  int ncid, dt, dy, dx, vt, vy, vx, vp, dims[3];
  /* Any format word other than "nc4" gives a 64-bit-offset classic file. */
  CHECK(nc_create(argv[1], nc4 ? NC_NETCDF4 : NC_64BIT_OFFSET, &ncid));
  /* The time dimension is unlimited and grows as the loop below writes each step. */
  CHECK(nc_def_dim(ncid, "time", NC_UNLIMITED, &dt));
  CHECK(nc_def_dim(ncid, "lat", ny, &dy));
  CHECK(nc_def_dim(ncid, "lon", nx, &dx));
  CHECK(nc_def_var(ncid, "time", NC_DOUBLE, 1, &dt, &vt));
  char units[64];
  snprintf(units, sizeof units, "days since %04d-01-01 00:00:00", argc > 6 ? atoi(argv[6]) : 1950);
  CHECK(nc_put_att_text(ncid, vt, "units", strlen(units), units));
  CHECK(nc_put_att_text(ncid, vt, "calendar", 6, "noleap"));
  CHECK(nc_def_var(ncid, "lat", NC_DOUBLE, 1, &dy, &vy));
  CHECK(nc_put_att_text(ncid, vy, "units", 13, "degrees_north"));
  CHECK(nc_def_var(ncid, "lon", NC_DOUBLE, 1, &dx, &vx));
  CHECK(nc_put_att_text(ncid, vx, "units", 12, "degrees_east"));
  dims[0] = dt; dims[1] = dy; dims[2] = dx;
  CHECK(nc_def_var(ncid, "pr", NC_FLOAT, 3, dims, &vp));
  CHECK(nc_put_att_text(ncid, vp, "units", 10, "kg m-2 s-1"));
  if (nc4) {
    size_t chunks[3] = {1, ny, nx};
    CHECK(nc_def_var_chunking(ncid, vp, NC_CHUNKED, chunks));
    /* Shuffle and deflate are on at level 1, over chunks of one whole day's grid. */
    CHECK(nc_def_var_deflate(ncid, vp, 1, 1, 1));
  }
  CHECK(nc_enddef(ncid));
  double *lat = malloc(ny * sizeof *lat), *lon = malloc(nx * sizeof *lon);
  /* Latitudes are cell centres: NY 180 gives -89.5 to 89.5. */
  for (size_t j = 0; j < ny; ++j) lat[j] = -90 + (j + 0.5) * 180.0 / ny;
  for (size_t i = 0; i < nx; ++i) lon[i] = i * 360.0 / nx;
  CHECK(nc_put_var_double(ncid, vy, lat));
  CHECK(nc_put_var_double(ncid, vx, lon));
  float *grid = malloc(ny * nx * sizeof *grid);
  unsigned long long seed = 20261211ULL;
  for (size_t t = 0; t < days; ++t) {
    /* Each time stamp is the middle of its day, t + 0.5 days after the reference date. */
    double stamp = t + 0.5;
    size_t one = 1;
    CHECK(nc_put_vara_double(ncid, vt, &t, &one, &stamp));
    for (size_t k = 0; k < ny * nx; ++k) {
      /* A 64-bit linear congruential step from a fixed seed, so every run writes the same values;
         the top 53 bits of the seed are scaled into [0, 1). */
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      double u = (double)(seed >> 11) / 9007199254740992.0;
      /* u below 0.6 is a dry cell; above it, rain rises linearly to 2e-4 kg m-2 s-1, so u 0.8
         gives 1e-4. */
      grid[k] = u < 0.6 ? 0.0f : (float)((u - 0.6) * 5e-4);
    }
    size_t start[3] = {t, 0, 0}, count[3] = {1, ny, nx};
    CHECK(nc_put_vara_float(ncid, vp, start, count, grid));
  }
  CHECK(nc_close(ncid));
  return 0;
}
