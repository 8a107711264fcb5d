#!/usr/bin/env bash
# Times `raincorr-convert netcdf` on a generated daily file, by default 100
# years on a 64 x 128 grid (36,500 days x 8,192 cells of float32, 1.2 GB of
# data), in two layouts of the same data, made here with the netCDF C library:
#   classic  64-bit-offset file, contiguous (time, lat, lon)
#   nc4      netCDF-4, chunks of one day's grid, deflate level 1, as CMIP
#            archives ship them: every chunk must be unpacked to get one cell
# For each layout it times
#   floor     bench/convert_floor.cpp: reads the whole variable in the blocks
#             that --points reads a box of cells in, and discards it
#   one       the one-point form (--lat/--lon)
#   points    --points with POINTS points spread over the grid
# and prints each one's best elapsed and CPU seconds (user + system) and
# peak memory, then the ratios that the converter is held to on the
# compressed file: one point within 1.5 x the floor, POINTS points within
# 1.5 x one point (by CPU seconds, which other work on the machine disturbs
# least; elapsed seconds beside them).
#
#   bench/convert_bench.sh [path/to/raincorr-convert]
#       (default: build/convert/raincorr-convert, a Release build)
#   YEARS, NY, NX   the generated file (default 100, 64, 128)
#   POINTS          points of the many-point run (default 200)
#   RUNS            repetitions of every timing, the fastest kept (default 3)
#   CC, CXX         compilers of the generator and the floor (default cc, c++)
# Needs libnetcdf-dev and /usr/bin/time; about 2.5 GB in $TMPDIR at the
# default size. Checks every output's length and that the point of the
# one-point run gets the same file from --points.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exe="$(realpath "${1:-$here/../build/convert/raincorr-convert}")"
years="${YEARS:-100}"
ny="${NY:-64}"
nx="${NX:-128}"
npoints="${POINTS:-200}"
runs="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"${CC:-cc}" -O2 -o "$work/make_grid" "$here/make_grid.c" -lnetcdf
"${CXX:-c++}" -std=c++20 -O2 -o "$work/convert_floor" "$here/convert_floor.cpp" -lnetcdf

# Points spread over the grid (a fixed sequence, so that runs compare), the
# first of them the point of the one-point run.
awk -v n="$npoints" 'BEGIN {
  print "id,lat,lon"; s = 7
  for (k = 0; k < n; ++k) {
    s = (s * 1103515245 + 12345) % 2147483648; lat = -80 + 160 * s / 2147483648
    s = (s * 1103515245 + 12345) % 2147483648; lon = 360 * s / 2147483648
    if (k == 0) { lat = -1.3; lon = 36.8 }
    printf "p%03d,%.4f,%.4f\n", k, lat, lon
  }
}' > "$work/points.csv"

# Runs a command RUNS times; leaves the best elapsed seconds in $best, the CPU
# seconds of that run in $cpu and the largest peak memory (KiB) in $peak.
timed() {
  best="" cpu="" peak=0
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" "$work/one.txt"
    /usr/bin/time -o "$work/stats" -f '%e %U %S %M' "$@" >/dev/null 2>"$work/log" ||
      { cat "$work/log" >&2; exit 1; }
    read -r secs user sys kib < <(tail -n 1 "$work/stats")
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then
      best=$secs
      cpu=$(awk "BEGIN{print $user + $sys}")
    fi
    if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
}

# Model days, and the real days written: 29 February of every leap year of
# 1950..1949+YEARS is inserted into the noleap calendar.
leap_days=$(awk -v y="$years" 'BEGIN { n = 0
  for (k = 1950; k < 1950 + y; ++k) if ((k % 4 == 0 && k % 100 != 0) || k % 400 == 0) ++n
  print n }')
want=$((365 * years + leap_days + 2))

printf '%-8s %8s %-10s %9s %8s %9s\n' layout file_MB run elapsed_s cpu_s peak_MiB
row() { printf '%-8s %8s %-10s %9s %8s %9.1f\n' "$1" "$2" "$3" "$best" "$cpu" \
  "$(awk "BEGIN{print $peak/1024}")"; }
for layout in classic nc4; do
  file="$work/pr_day_$layout.nc"
  "$work/make_grid" "$file" "$layout" "$years" "$ny" "$nx"
  mb=$(($(stat -c %s "$file") / 1000000))

  timed "$work/convert_floor" "$file"
  row "$layout" "$mb" floor
  floor_cpu=$cpu floor_s=$best

  timed "$exe" netcdf --lat -1.3 --lon 36.8 -o "$work/one.txt" "$file"
  row "$layout" "$mb" one
  one_cpu=$cpu one_s=$best
  [ "$(wc -l < "$work/one.txt")" -eq "$want" ] ||
    { echo "one point: expected $want lines" >&2; exit 1; }
  cp "$work/one.txt" "$work/one_kept.txt"

  timed "$exe" netcdf --points "$work/points.csv" -o "$work/out" "$file"
  row "$layout" "$mb" "$npoints-points"
  many_cpu=$cpu many_s=$best
  [ "$(find "$work/out" -name '*.txt' | wc -l)" -eq "$npoints" ] ||
    { echo "expected $npoints files" >&2; exit 1; }
  for f in "$work"/out/*.txt; do
    [ "$(wc -l < "$f")" -eq "$want" ] || { echo "$f: expected $want lines" >&2; exit 1; }
  done
  cmp -s "$work/one_kept.txt" "$work/out/p000.txt" ||
    { echo "the one-point file and --points differ" >&2; exit 1; }
  rm -f "$file"

  if [ "$layout" = nc4 ]; then
    ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"n/a\" }"; }
    echo
    echo "compressed file, CPU seconds (elapsed in brackets):"
    printf '  one point / floor         %s (%s)   target <= 1.5\n' \
      "$(ratio "$one_cpu" "$floor_cpu")" "$(ratio "$one_s" "$floor_s")"
    printf '  %s points / one point   %s (%s)   target <= 1.5\n' "$npoints" \
      "$(ratio "$many_cpu" "$one_cpu")" "$(ratio "$many_s" "$one_s")"
  fi
done
