#!/usr/bin/env bash
# Times batches of generated station x model pairs of 30 years:
#  1. for 200 pairs and for 2,000: the workflow with snakemake --cores 2,
#     the same raincorr and raincorr-report commands in a plain xargs -P 2
#     loop, and the workflow through the Slurm profile on a one-node
#     cluster of this machine (workflow/slurm-local/up.sh); the ratios
#     workflow / loop and Slurm / workflow, and where each workflow's time
#     goes (from the moments raincorr-batch's plan, run and summary start
#     and end);
#  2. 200 pairs on one compressed netCDF-4 model file (30 years on a
#     64 x 128 grid in chunks of one day's grid, as CMIP archives ship
#     them; bench/make_grid.c), 200 stations at cells spread over the grid:
#     the workflow converting the model once for all its pairs, against
#     the same workflow with each pair converting its own cell (--points
#     refused, as before the batch converted once per model file), each
#     with where its time goes; both results folders must be identical;
#  3. the plan of 10,000 pairs (snakemake --dry-run, which checks every
#     input's years and cuts the chunks), and raincorr-batch check of a
#     1,000-row manifest.
#
#   bench/many_pairs.sh [BIN_DIR]     (default: build/bin of the release build)
#
# Environment: SIZES (default "200 2000"), MODEL_PAIRS (200; 0 skips part
# 2), MODEL_YEARS (30), MODEL_NY and MODEL_NX (64, 128), PLAN_PAIRS
# (10000), CHECK_PAIRS (1000). Needs snakemake, libnetcdf-dev and a C
# compiler (CC, default cc) for part 2, and munge and slurm-wlm for the
# Slurm runs (skipped when they are missing). Every run's reports are
# compared with the loop's; a difference stops the benchmark.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/.." && pwd)"
bin="$(realpath "${1:-$src/build/bin}")"
sizes="${SIZES:-200 2000}"
plan_pairs="${PLAN_PAIRS:-10000}"
check_pairs="${CHECK_PAIRS:-1000}"
model_pairs="${MODEL_PAIRS:-200}"
model_years="${MODEL_YEARS:-30}"
model_ny="${MODEL_NY:-64}"
model_nx="${MODEL_NX:-128}"
work="$(mktemp -d)"
cluster=""
child=""
cleanup() {
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
    kill -TERM "$child" 2>/dev/null
    wait "$child" 2>/dev/null || true
  fi
  if [ -n "$cluster" ]; then "$src/workflow/slurm-local/down.sh" "$cluster" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped by a signal, the benchmark still tears the cluster down (the long
# runs are waited for in the background, as bash defers traps until a
# foreground command ends; the cluster's watchdog covers a SIGKILL).
trap "exit 1" INT TERM
export SOURCE_DATE_EPOCH=1700000000

now() { date +%s.%N; }
calc() { awk "BEGIN{printf \"%.2f\", $*}"; }
calc4() { awk "BEGIN{printf \"%.4f\", $*}"; }  # per-pair figures, which %.2f would cut
background() {  # output file, command...: runs in $work, waits for it
  local out="$1"
  shift
  (cd "$work" && exec "$@") > "$out" 2>&1 &
  child=$!
  wait "$child" || { tail -n 30 "$out" >&2; return 1; }
}

# The programs, with raincorr-batch behind a wrapper that notes when each
# of its subcommands starts and ends (the Slurm jobs see the same file).
tbin="$work/tbin"
mkdir -p "$tbin"
for p in raincorr raincorr-apply raincorr-convert raincorr-report; do ln -s "$bin/$p" "$tbin/$p"; done
export STAMPS="$work/stamps"
cat > "$tbin/raincorr-batch" <<SH
#!/usr/bin/env bash
echo "\$(date +%s.%N) start \$1" >> "\$STAMPS"
"$bin/raincorr-batch" "\$@"
status=\$?
echo "\$(date +%s.%N) end \$1" >> "\$STAMPS"
exit \$status
SH
chmod +x "$tbin/raincorr-batch"

# Where a workflow run's time went, from its start t0 and end t1.
breakdown() {  # t0 t1
  awk -v t0="$1" -v t1="$2" '
    $2 == "end" && $3 == "plan" { plan = $1 }
    $2 == "start" && $3 == "convert" && (!cv0 || $1 < cv0) { cv0 = $1 }
    $2 == "end" && $3 == "convert" && $1 > cv1 { cv1 = $1 }
    $2 == "start" && $3 == "run" && (!run0 || $1 < run0) { run0 = $1 }
    $2 == "end" && $3 == "run" && $1 > run1 { run1 = $1 }
    $2 == "start" && $3 == "summary" { sum0 = $1 }
    $2 == "end" && $3 == "summary" { sum1 = $1 }
    END {
      printf "    %-44s %7.2f s\n", "start, read the Snakefile, plan", plan - t0
      if (cv0) printf "    %-44s %7.2f s\n", "model conversions (first start, last end)", cv1 - cv0
      printf "    %-44s %7.2f s\n", "plan to the first job running its pairs", run0 - plan
      printf "    %-44s %7.2f s\n", "jobs running pairs (first start, last end)", run1 - run0
      printf "    %-44s %7.2f s\n", "last job ended to the summary", sum0 - run1
      printf "    %-44s %7.2f s\n", "summary (summary.csv, index.html)", sum1 - sum0
      printf "    %-44s %7.2f s\n", "summary to the end of snakemake", t1 - sum1
    }' "$STAMPS"
}

workflow_run() {  # data folder, results folder, output file, snakemake arguments...
  local data="$1" results="$2" out="$3"
  shift 3
  : > "$STAMPS"
  t0=$(now)
  background "$out" snakemake -s "$src/workflow/Snakefile" "$@" \
    --config manifest="$data/pairs.csv" results="$results" bin="$tbin"
  t1=$(now)
}

same_reports() {  # loop folder, results folder, what
  local id
  for d in "$1"/*/; do
    id="$(basename "$d")"
    cmp -s "$d/report.html" "$2/$id/report.html" || { echo "$3: report of $id differs" >&2; exit 1; }
  done
}

slurm_ok=""
if command -v slurmctld >/dev/null && command -v munged >/dev/null; then
  up="$("$src/workflow/slurm-local/up.sh" --watch $$)"
  eval "$up"
  cluster="$RAINCORR_SLURM_DIR"
  slurm_ok=1
fi

# One folder per pair, inputs linked, raincorr with its console in run.log,
# then the report: the commands of a pair, with nothing around them.
cat > "$work/one.sh" <<ONE
#!/usr/bin/env bash
# loop folder, data folder, id obs gcm year1 year2 doy1 doy2 thresh method formt
set -e
d="\$1/\$3"; mkdir -p "\$d"; cd "\$d"
ln -sf "\$2/\$4" "\$4"; ln -sf "\$2/\$5" "\$5"
"$bin/raincorr" "\${@:4}" > run.log 2>&1
"$bin/raincorr-report" "\${@:4}" --log run.log -o report.html --summary verdict.txt \\
  --csv days.csv > report.log 2>&1
ONE
chmod +x "$work/one.sh"

for n in $sizes; do
  data="$work/data$n"
  models=10
  python3 "$here/make_many_pairs.py" $(((n + models - 1) / models)) "$models" 30 "$data" 20
  head -n $((n + 1)) "$data/pairs.csv" > "$data/pairs.tmp" && mv "$data/pairs.tmp" "$data/pairs.csv"

  workflow_run "$data" "$work/wf$n" "$work/wf$n.out" --cores 2
  wf=$(calc "$t1 - $t0")
  wf_breakdown="$(breakdown "$t0" "$t1")"
  ok=$(grep -c ',ok,' "$work/wf$n/summary.csv" || true)

  t2=$(now)
  tail -n +2 "$data/pairs.csv" | tr ',' ' ' | xargs -P 2 -L 1 "$work/one.sh" "$work/loop$n" "$data"
  t3=$(now)
  loop=$(calc "$t3 - $t2")
  same_reports "$work/loop$n" "$work/wf$n" "workflow"

  printf '\n%d pairs of 30 years (%d done by the workflow)\n' "$n" "$ok"
  printf '  %-34s %8.2f s  %6.4f s/pair\n' "xargs -P 2 loop" "$loop" "$(calc4 "$loop / $n")"
  printf '  %-34s %8.2f s  %6.4f s/pair\n' "snakemake --cores 2" "$wf" "$(calc4 "$wf / $n")"
  printf '  %-34s %8.2f   (target 1.3 at most)\n' "ratio workflow / loop" "$(calc "$wf / $loop")"
  echo "$wf_breakdown"
  rm -rf "$work/loop$n"

  if [ -n "$slurm_ok" ]; then
    workflow_run "$data" "$work/slurm$n" "$work/slurm$n.out" --profile "$src/workflow/profiles/slurm"
    sl=$(calc "$t1 - $t0")
    jobs=$(find "$work/.snakemake/slurm_logs" -name '*.log' -newer "$work/wf$n.out" | wc -l)
    diff -r -q "$work/wf$n" "$work/slurm$n" >/dev/null || { echo "Slurm results differ" >&2; exit 1; }
    printf '  %-34s %8.2f s  %d jobs of 2 cores on the one-node cluster\n' "Slurm profile" "$sl" "$jobs"
    printf '  %-34s %8.2f   (target 2 at most, aim 1.5)\n' "ratio Slurm / workflow" "$(calc "$sl / $wf")"
    breakdown "$t0" "$t1"
    rm -rf "$work/slurm$n"
  else
    echo "  Slurm profile: skipped (munge and slurm-wlm not installed)"
  fi
  rm -rf "$work/wf$n" "$data"
done

# Many stations on one compressed model file: converted once for all, or
# once a pair.
if [ "$model_pairs" -gt 0 ]; then
  data="$work/model"
  python3 "$here/make_many_pairs.py" "$model_pairs" 0 "$model_years" "$data" 20
  "${CC:-cc}" -O2 -o "$work/make_grid" "$here/make_grid.c" -lnetcdf
  "$work/make_grid" "$data/model.nc" nc4 "$model_years" "$model_ny" "$model_nx" 1971
  awk -v n="$model_pairs" -v y="$model_years" 'BEGIN {
    print "id,obs,gcm,lat,lon,year1,year2,doy1,doy2,thresh,method,formt"; s = 11
    for (k = 1; k <= n; ++k) {
      s = (s * 1103515245 + 12345) % 2147483648; lat = -70 + 140 * s / 2147483648
      s = (s * 1103515245 + 12345) % 2147483648; lon = 360 * s / 2147483648
      printf "st%04d-nc,st%04d.wtd,model.nc,%.3f,%.3f,1971,%d,1,365,0.1,%d,0\n", k, k, lat, lon, 1971 + y, k % 3
    }
  }' > "$data/pairs.csv"
  # The same programs, raincorr-convert refusing --points: every pair then
  # converts its own cell, reading the whole file.
  pbin="$work/pbin"
  mkdir -p "$pbin"
  for p in raincorr raincorr-apply raincorr-report raincorr-batch; do ln -s "$tbin/$p" "$pbin/$p"; done
  cat > "$pbin/raincorr-convert" <<SH
#!/usr/bin/env bash
if [ "\$2" = --points ]; then echo "raincorr-convert: not in this run" >&2; exit 2; fi
exec "$bin/raincorr-convert" "\$@"
SH
  chmod +x "$pbin/raincorr-convert"
  mb=$(($(stat -c %s "$data/model.nc") / 1000000))

  workflow_run "$data" "$work/once" "$work/once.out" --cores 2
  once=$(calc "$t1 - $t0")
  once_breakdown="$(breakdown "$t0" "$t1")"
  : > "$STAMPS"
  t0=$(now)
  background "$work/each.out" snakemake -s "$src/workflow/Snakefile" --cores 2 \
    --config manifest="$data/pairs.csv" results="$work/each" bin="$pbin"
  t1=$(now)
  each=$(calc "$t1 - $t0")
  diff -r -q "$work/once" "$work/each" >/dev/null \
    || { echo "results of the conversion once per model and once per pair differ" >&2; exit 1; }
  ok=$(grep -c ',ok,' "$work/once/summary.csv" || true)
  printf '\n%d pairs on one netCDF-4 model file (%d MB, %d years, %d x %d cells; %d done)\n' \
    "$model_pairs" "$mb" "$model_years" "$model_ny" "$model_nx" "$ok"
  printf '  %-34s %8.2f s\n' "each pair converts its cell" "$each"
  breakdown "$t0" "$t1"
  printf '  %-34s %8.2f s\n' "the model converted once" "$once"
  echo "$once_breakdown"
  printf '  %-34s %8.2f\n' "ratio once / each" "$(calc "$once / $each")"
  rm -rf "$data" "$work/once" "$work/each"
fi

# The plan of many pairs: every input's first and last lines read, each
# pair's folder looked at, the chunks cut, Snakemake's plan built.
stations=$((plan_pairs / 10))
python3 "$here/make_many_pairs.py" "$stations" 10 30 "$work/plan" 20
t0=$(now)
background "$work/plan.out" snakemake -s "$src/workflow/Snakefile" --cores 2 --dry-run --quiet \
  --config manifest="$work/plan/pairs.csv" results="$work/plan-results" bin="$bin"
t1=$(now)
head -n $((check_pairs + 1)) "$work/plan/pairs.csv" > "$work/plan/check.csv"
t2=$(now)
"$bin/raincorr-batch" check "$work/plan/check.csv" >/dev/null
t3=$(now)
printf '\n%-36s %8.2f s   (target under 10 s)\n' "plan of $plan_pairs pairs (dry run)" "$(calc "$t1 - $t0")"
printf '%-36s %8.2f s\n' "raincorr-batch check, $check_pairs rows" "$(calc "$t3 - $t2")"
