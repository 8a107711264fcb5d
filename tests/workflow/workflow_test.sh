#!/usr/bin/env bash
# The workflow through the real Snakemake, on inputs built from the examples.
#
#   tests/workflow/workflow_test.sh local|crash|shared|slurm|slurm-teardown|bad-manifest BIN_DIR
#
# local:          six pairs (text and NetCDF models, WTD and GHCN stations,
#                 all three methods, one pair whose station raincorr
#                 refuses) with snakemake --cores 2: the run fails, after
#                 summary.csv and index.html are written, with the line
#                 "1 of 6 pairs failed: ..." last; allow_failures=1 makes it
#                 exit 0; summary.csv row by row, index.html (well formed,
#                 its figure, failures first, every report linked).
# crash:          the workflow killed by SIGKILL halfway, a pair's process
#                 killed, a pair's folder removed, the runner terminated:
#                 each time the same command run again finishes the batch,
#                 runs only what was not finished, and leaves results
#                 byte-identical to a run never interrupted.
# slurm:          the same manifest locally and through the Slurm profile on
#                 the one-node cluster of workflow/slurm-local/up.sh; every
#                 file of both results folders must be byte-identical, the
#                 pairs make one Slurm job, and the cluster is torn down even
#                 on failure with none of its processes left.
# slurm-teardown: a cluster brought up for a process that is then killed
#                 (as CTest kills a test on its timeout) stops by itself.
# shared:         NetCDF pairs converted once for their model file set: the
#                 results byte-identical to those of a per-pair conversion,
#                 a refused cell failing its pair alone, a changed row or
#                 model converting what it must, a killed conversion
#                 leaving nothing a pair would take.
# bad-manifest:   manifests with faults are refused before any job, naming
#                 the line and the reason, and leave no results.
set -euo pipefail
mode="$1"
bin="$(realpath "$2")"
src="$(cd "$(dirname "$0")/../.." && pwd)"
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
# A test stopped by a signal still tears the cluster down: the long commands
# run in the background (bash defers a trap until a foreground command ends),
# and cleanup stops the one running.
trap "exit 1" INT TERM
in_work() {  # output file, command...: runs the command in $work, waits for it
  local out="$1"
  shift
  (cd "$work" && exec "$@") > "$out" 2>&1 &
  child=$!
  wait "$child"
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Reports embed the time they are made; fixed, two runs give the same bytes.
export SOURCE_DATE_EPOCH=1700000000

data="$work/data"
python3 "$src/tests/workflow/make_fixtures.py" "$src/examples" "$data"
for cdl in "$data"/*.cdl; do ncgen -o "${cdl%.cdl}.nc" "$cdl"; done

# The manifest lives in its own folder; paths are relative to it.
mkdir -p "$work/batch"
manifest="$work/batch/pairs.csv"
# Two rows run raincorr-apply: a cross-validation, and a scenario (NetCDF
# model and scenario, a GHCN-Daily station) corrected with qdm.
cat > "$manifest" <<'CSV'
id,obs,gcm,lat,lon,year1,year2,doy1,doy2,thresh,method,formt,scenario,calibration,period,validate
wtd-text-gamma,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0,,,,
ghcn-netcdf-empirical,../data/USC00000001.dly,../data/pr_day_EX_*.nc,-1.3,36.7,1976,2001,1,365,0.1,1,0,,,,
wtd-netcdf-mult,../data/stobs.wtd,../data/pr_day_EX_*.nc,-1.25,36.75,1980,1990,100,200,0.5,2,,,,,
ghcn-text-gamma,../data/USC00000001.dly,../data/gcmdaily.txt,,,1976,2001,60,120,0.2,gamma,1,,,,
shipped-ghcn-netcdf,../data/EXAMPLE0001.dly,../data/pr_day_example.nc,-1.29,36.8,1991,1994,1,365,0.1,0,0,,,,
broken-station,../data/broke.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0,,,,
cv-text,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,empirical,,,,,5
ssp-netcdf,../data/EXAMPLE0001.dly,../data/pr_day_example.nc,-1.29,36.8,,,1,365,0.1,qdm,,../data/pr_day_example_scenario.nc,1991-1993,2041-2046,
CSV
ok_ids=(wtd-text-gamma ghcn-netcdf-empirical wtd-netcdf-mult ghcn-text-gamma shipped-ghcn-netcdf
  cv-text ssp-netcdf)
apply_ids=(cv-text ssp-netcdf)
# Days corrected, from the windows: 25 whole years 1976-2000 hold 7 leap
# days; a window after February keeps its length in leap years; the
# scenario's 2041-2046 hold one leap day.
declare -A want_days=([wtd-text-gamma]=$((25 * 365 + 7)) [ghcn-netcdf-empirical]=$((25 * 365 + 7))
  [wtd-netcdf-mult]=$((10 * 101)) [ghcn-text-gamma]=$((25 * 61))
  [shipped-ghcn-netcdf]=$((3 * 365 + 1)) [cv-text]=$((25 * 365 + 7)) [ssp-netcdf]=$((6 * 365 + 1)))
# What each pair's errors measure, and whether it has a change of the mean.
declare -A want_verdict=([cv-text]=out-of-sample [ssp-netcdf]=in-sample)
failure_line="1 of 8 pairs failed: broken-station; see"

snake() {  # output file, results folder, more config items...
  local out="$1" results="$2"
  shift 2
  in_work "$out" snakemake -s "$src/workflow/Snakefile" --cores 2 --quiet \
    --config manifest="$manifest" results="$results" bin="$bin" "$@"
}

# The run fails because one pair failed; the summary's line is its last.
run_with_failure() {  # results folder
  if snake "$work/local.out" "$1"; then
    cat "$work/local.out" >&2
    fail "the workflow exited 0 although a pair failed"
  fi
  [ "$(tail -n 1 "$work/local.out")" = "$failure_line $1/index.html" ] \
    || { cat "$work/local.out" >&2; fail "the last line does not name the failure"; }
}

check_results() {  # results folder
  local results="$1"
  local csv="$results/summary.csv"
  [ -f "$csv" ] || fail "no summary.csv"
  local want="id,status,exit_status,message,days,mean_error_raw,mean_error_corrected,wet_error_raw,wet_error_corrected,report,verdict,mean_change_raw,mean_change_corrected"
  [ "$(sed -n 1p "$csv")" = "$want" ] || fail "summary header: $(sed -n 1p "$csv")"
  [ "$(wc -l < "$csv")" -eq 9 ] || fail "summary.csv has $(wc -l < "$csv") lines, not 9"
  # The failure, with raincorr's message for a blank rainfall field.
  [ "$(sed -n 7p "$csv")" = 'broken-station,failed,1,"Error reading file, your data is very bad man!",,,,,,,,,' ] \
    || fail "failure row: $(sed -n 7p "$csv")"
  [ -f "$results/broken-station/run.log" ] || fail "the failed pair left no run.log"
  local id
  for id in "${ok_ids[@]}"; do
    local row
    row="$(grep "^$id," "$csv")"
    # The verdict figures are the report's own, carried over as they are:
    # a cross-validation's out of sample, a scenario's with its change.
    local v="$results/$id/verdict.txt"
    [ -f "$v" ] || fail "$id: no verdict from the report"
    local fig=() corrected=corrected verdict="${want_verdict[$id]:-in-sample}"
    [ "$verdict" = out-of-sample ] && corrected=out_of_sample
    for key in mean_error_raw "mean_error_$corrected" wet_error_raw "wet_error_$corrected"; do
      fig+=("$(sed -n "s/^$key=//p" "$v")")
    done
    local change=","
    [ "$id" = ssp-netcdf ] && change="$(sed -n 's/^mean_change_raw=//p' "$v"),$(sed -n 's/^mean_change_corrected=//p' "$v")"
    local expect="$id,ok,0,,${want_days[$id]},${fig[0]},${fig[1]},${fig[2]},${fig[3]},$id/report.html,$verdict,$change"
    [ "$row" = "$expect" ] || fail "row of $id: '$row', expected '$expect'"
    for f in "${fig[@]}"; do
      [[ "$f" =~ ^[0-9]+(\.[0-9]+)?$ ]] || fail "$id: verdict figure '$f' is not a number"
    done
    [ -s "$results/$id/report.html" ] || fail "$id: no report"
    if [[ " ${apply_ids[*]} " == *" $id "* ]]; then
      # raincorr-apply's outputs in the pair's folder, a row a day.
      [ "$(grep -c '' "$results/$id/corrected.csv")" -eq $((want_days[$id] + 1)) ] \
        || fail "$id: corrected.csv is not ${want_days[$id]} days"
      [ -s "$results/$id/fit.json" ] && [ -s "$results/$id/metrics.csv" ] \
        || fail "$id: raincorr-apply's outputs are missing"
      continue
    fi
    # raincorr's outputs under the stems of a direct run of the same files,
    # and the dated corrected series: a header and one row a day.
    [ "$(grep -c '' "$results/$id"/*_cd.pcp)" -eq "${want_days[$id]}" ] \
      || fail "$id: corrected series is not ${want_days[$id]} days"
    [ "$(grep -c '' "$results/$id/days.csv")" -eq $((want_days[$id] + 1)) ] \
      || fail "$id: days.csv is not ${want_days[$id]} days"
    grep -qx -- '---D O N E---' "$results/$id/run.log" || fail "$id: run.log does not end the run"
  done
  # Converted inputs take the source's name with the new extension.
  [ -f "$results/ghcn-netcdf-empirical/USC00000001.wtd" ] && \
    [ -f "$results/ghcn-netcdf-empirical/pr_day_EX_1976-1988.txt" ] && \
    [ -f "$results/shipped-ghcn-netcdf/EXAMPLE0001.wtd" ] && \
    [ -f "$results/shipped-ghcn-netcdf/pr_day_example.txt" ] && \
    [ -f "$results/ghcn-netcdf-empirical/pr_da_cd.pcp" ] && \
    [ -f "$results/ssp-netcdf/pr_day_example_scenario.txt" ] && \
    [ -L "$results/cv-text/gcmdaily.txt" ] && \
    [ -L "$results/wtd-text-gamma/stobs.wtd" ] && [ -f "$results/wtd-text-gamma/gcmda_cd.pcp" ] \
    || fail "pair folders do not hold the inputs and outputs under their names"
  # Nothing of the workflow's own records is left once it has ended.
  [ ! -e "$results/.raincorr-batch" ] || fail "the workflow left its records in the results"

  local page="$results/index.html"
  xmllint --html --noout "$page" 2> "$work/xmllint.err" || true
  [ ! -s "$work/xmllint.err" ] || { cat "$work/xmllint.err" >&2; fail "index.html is not well formed"; }
  python3 - "$page" "$results" "${ok_ids[@]}" <<'PY' || fail "index.html"
import base64, html.parser, os, sys, xml.dom.minidom
page, results, ok = sys.argv[1], sys.argv[2], sys.argv[3:]
class Rows(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = []; self.links = {}; self.external = []; self.images = []
        self.cells = []; self.in_td = False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tr": self.rows.append(a.get("class", "")); self.cells.append([])
        if tag == "td": self.in_td = True; self.cells[-1].append("")
        if tag == "a": self.links[a["href"]] = True
        if tag == "img": self.images.append(a["src"])
        for k in ("src", "href"):
            if k in a and ("://" in a[k] or a[k].startswith("//")): self.external.append(a[k])
        if tag == "script": self.external.append("script")
    def handle_endtag(self, tag):
        if tag == "td": self.in_td = False
    def handle_data(self, data):
        if self.in_td: self.cells[-1][-1] += data
p = Rows(); p.feed(open(page).read())
body = p.rows[1:]  # the header row first
assert body[0] == "failed" and body[1:] == [""] * len(ok), body
for i in ok:
    assert f"{i}/report.html" in p.links, i
    assert os.path.isfile(os.path.join(results, i, "report.html")), i
assert "broken-station/run.log" in p.links
assert not p.external, p.external
# Errors in per cent with one decimal, as the reports show them, from the
# report's own fractions.
for cells in p.cells[1:]:
    if cells[1] != "ok": continue
    verdict = dict(l.strip().split("=", 1) for l in open(os.path.join(results, cells[0], "verdict.txt")))
    assert cells[5] == verdict.get("verdict", "in-sample"), cells
    corrected = "out_of_sample" if cells[5] == "out-of-sample" else "corrected"
    for cell, key in zip(cells[6:10], ("mean_error_raw", "mean_error_" + corrected, "wet_error_raw", "wet_error_" + corrected)):
        assert cell == "%.1f\u00a0%%" % (100 * float(verdict[key])), (cells[0], cell, verdict[key])
    # A scenario's change of the mean with its sign, as the reports show it.
    for cell, key in zip(cells[10:12], ("mean_change_raw", "mean_change_corrected")):
        want = "%+.1f\u00a0%%" % (100 * float(verdict[key])) if key in verdict else ""
        assert cell == want, (cells[0], cell, want)
# The figure comes first: one circle per finished pair, and the legend's.
assert len(p.images) == 1 and p.images[0].startswith("data:image/svg+xml;base64,"), p.images
svg = xml.dom.minidom.parseString(base64.b64decode(p.images[0].split(",", 1)[1]))
assert len(svg.getElementsByTagName("circle")) == len(ok) + 1
PY
}

case "$mode" in
  local)
    run_with_failure "$work/batch/results"
    check_results "$work/batch/results"
    # The same command again: nothing is run, the same line, the same files.
    cp -r "$work/batch/results" "$work/first"
    run_with_failure "$work/batch/results"
    diff -r "$work/first" "$work/batch/results" || fail "a rerun with nothing to do changed the results"
    # allow_failures=1: the same line, and exit 0.
    snake "$work/allow.out" "$work/batch/results" allow_failures=1 \
      || { cat "$work/allow.out" >&2; fail "allow_failures=1 still failed"; }
    [ "$(tail -n 1 "$work/allow.out")" = "$failure_line $work/batch/results/index.html" ] \
      || fail "allow_failures=1 did not print the failure"
    # results/ beside the manifest is the default.
    rm -rf "$work/batch/results"
    (cd "$work" && snakemake -s "$src/workflow/Snakefile" --cores 2 --quiet \
      --config manifest=batch/pairs.csv bin="$bin" allow_failures=1) > "$work/default.out" 2>&1 \
      || { cat "$work/default.out" >&2; fail "the workflow without results= failed"; }
    [ -f "$work/batch/results/summary.csv" ] || fail "results/ beside the manifest not used"
    ;;
  crash)
    # Six text pairs of a few years each; a raincorr in front of the real
    # one that can hold a pair (until killed) or kill itself, once, and logs
    # every pair it is started for.
    cat > "$manifest" <<'CSV'
id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt
p1,../data/stobs.wtd,../data/gcmdaily.txt,1976,1980,1,365,0.1,0,0
p2,../data/stobs.wtd,../data/gcmdaily.txt,1980,1984,60,120,0.1,1,0
p3,../data/stobs.wtd,../data/gcmdaily.txt,1984,1988,300,59,0.1,2,0
p4,../data/stobs.wtd,../data/gcmdaily.txt,1988,1992,1,365,0.2,0,0
p5,../data/stobs.wtd,../data/gcmdaily.txt,1992,1996,1,200,0.1,1,0
p6,../data/stobs.wtd,../data/gcmdaily.txt,1996,2000,100,365,0.1,0,0
CSV
    wrapped="$work/bin"
    mkdir -p "$wrapped"
    for p in raincorr-batch raincorr-convert raincorr-report; do ln -s "$bin/$p" "$wrapped/$p"; done
    cat > "$wrapped/raincorr" <<SH
#!/usr/bin/env bash
id="\$(basename "\$PWD")"
echo "\$id" >> "$work/calls.log"
if [ -e "$work/hold-\$id" ]; then echo \$\$ > "$work/held"; exec sleep 600; fi
if [ -e "$work/kill-\$id" ]; then rm "$work/kill-\$id"; kill -KILL \$\$; fi
exec "$bin/raincorr" "\$@"
SH
    chmod +x "$wrapped/raincorr"
    crash_run() {  # output file, results folder: the workflow on the wrapped programs
      (cd "$work" && exec snakemake -s "$src/workflow/Snakefile" --cores 2 --quiet \
        --config manifest="$manifest" results="$2" bin="$wrapped") > "$1" 2>&1
    }
    crash_run "$work/ref.out" "$work/ref" || { cat "$work/ref.out" >&2; fail "the reference run failed"; }
    all_calls="$(sort "$work/calls.log" | tr '\n' ' ')"
    [ "$all_calls" = "p1 p2 p3 p4 p5 p6 " ] || fail "reference run called raincorr for: $all_calls"
    same_as_reference() {  # results folder, what happened
      diff -r "$work/ref" "$1" > "$work/diff.out" || { cat "$work/diff.out" >&2; fail "$2: results differ from a run never interrupted"; }
    }
    calls_since() {  # the pairs raincorr ran for since the log was emptied
      sort "$work/calls.log" | tr '\n' ' '
    }

    # 1. The workflow killed by SIGKILL (with everything it started) while
    # pair p4 runs.
    : > "$work/calls.log"
    touch "$work/hold-p4"
    setsid bash -c 'cd "$1" && exec snakemake -s "$2/workflow/Snakefile" --cores 2 --quiet \
      --config manifest="$3" results="$1/crash" bin="$4"' _ "$work" "$src" "$manifest" "$wrapped" \
      > "$work/killed.out" 2>&1 &
    child=$!
    for _ in $(seq 600); do [ -e "$work/held" ] && break; sleep 0.05; done
    [ -e "$work/held" ] || { cat "$work/killed.out" >&2; fail "pair p4 never started"; }
    kill -KILL -- "-$child"
    wait "$child" 2>/dev/null || true
    rm "$work/hold-p4"
    [ ! -e "$work/crash/p4/status" ] || fail "the killed pair has a status"
    done_before="$(cd "$work/crash" && ls -d */status 2>/dev/null | cut -d/ -f1 | tr '\n' ' ')"
    : > "$work/calls.log"
    crash_run "$work/rerun.out" "$work/crash" || { cat "$work/rerun.out" >&2; fail "rerun after SIGKILL failed"; }
    for id in $done_before; do
      ! grep -qx "$id" "$work/calls.log" || fail "rerun after SIGKILL ran the finished pair $id again"
    done
    grep -qx p4 "$work/calls.log" || fail "rerun after SIGKILL did not run p4"
    same_as_reference "$work/crash" "SIGKILL of the workflow"

    # 2. A pair's process killed: the run fails, the pair is left without a
    # status, and the same command finishes it alone.
    rm -rf "$work/crash/p2"
    touch "$work/kill-p2"
    : > "$work/calls.log"
    ! crash_run "$work/pairkill.out" "$work/crash" || fail "a killed pair did not fail the run"
    grep -q "pair p2: raincorr was stopped by signal 9" "$work/pairkill.out" \
      || { cat "$work/pairkill.out" >&2; fail "the killed pair is not named"; }
    [ "$(tail -n 1 "$work/pairkill.out")" = "1 of 6 pairs failed: p2; see $work/crash/index.html" ] \
      || { cat "$work/pairkill.out" >&2; fail "no summary after the killed pair"; }
    [ ! -e "$work/crash/p2/status" ] || fail "the killed pair has a status"
    : > "$work/calls.log"
    crash_run "$work/rerun2.out" "$work/crash" || { cat "$work/rerun2.out" >&2; fail "rerun after the killed pair failed"; }
    [ "$(calls_since)" = "p2 " ] || fail "rerun after the killed pair ran: $(calls_since)"
    same_as_reference "$work/crash" "a pair's process killed"

    # 3. A pair's folder removed: the same command runs that pair alone.
    rm -rf "$work/crash/p5"
    : > "$work/calls.log"
    crash_run "$work/rerun3.out" "$work/crash" || { cat "$work/rerun3.out" >&2; fail "rerun after removing p5 failed"; }
    [ "$(calls_since)" = "p5 " ] || fail "rerun after removing p5 ran: $(calls_since)"
    same_as_reference "$work/crash" "a pair's folder removed"

    # 4. The runner itself terminated (as Slurm does at a time limit): the
    # step running stops with it, no program of the batch outlives it, and
    # the pair is left without a status.
    rm -rf "$work/crash/p6" "$work/held"
    touch "$work/hold-p6"
    "$bin/raincorr-batch" run "$manifest" --results "$work/crash" --bin "$wrapped" p6 \
      > "$work/term.out" 2>&1 &
    child=$!
    for _ in $(seq 600); do [ -s "$work/held" ] && break; sleep 0.05; done
    [ -s "$work/held" ] || { cat "$work/term.out" >&2; fail "pair p6 never started"; }
    kill -TERM "$child"
    status=0
    wait "$child" || status=$?
    [ "$status" -eq 143 ] || { cat "$work/term.out" >&2; fail "terminated run exited $status, not 143"; }
    step="$(cat "$work/held")"
    for _ in $(seq 50); do kill -0 "$step" 2>/dev/null || break; sleep 0.1; done
    ! kill -0 "$step" 2>/dev/null || fail "the step of a terminated run still runs"
    [ ! -e "$work/crash/p6/status" ] || fail "the terminated pair has a status"
    rm "$work/hold-p6"
    : > "$work/calls.log"
    crash_run "$work/rerun4.out" "$work/crash" || { cat "$work/rerun4.out" >&2; fail "rerun after the terminated run failed"; }
    [ "$(calls_since)" = "p6 " ] || fail "rerun after the terminated run ran: $(calls_since)"
    same_as_reference "$work/crash" "the runner terminated"
    ;;
  shared)
    # Pairs on one two-file NetCDF model: two stations at one cell, others
    # at other cells, one cell off the grid and one with a missing day, and
    # one cell given in a form --points does not take. raincorr-convert
    # is wrapped to log its calls and, in the reference run, to refuse
    # --points, so that every pair converts its own cell as before.
    cat > "$manifest" <<'CSV'
id,obs,gcm,lat,lon,year1,year2,doy1,doy2,thresh,method,formt
a,../data/stobs.wtd,../data/pr_day_EX_*.nc,-1.3,36.7,1976,2001,1,365,0.1,0,0
b,../data/USC00000001.dly,../data/pr_day_EX_*.nc,-1.3,36.7,1980,1990,1,365,0.1,1,0
c,../data/stobs.wtd,../data/pr_day_EX_*.nc,-3.5,36.75,1976,1990,1,365,0.1,2,0
d,../data/stobs.wtd,../data/pr_day_EX_*.nc,-1.25,39,1990,2001,60,120,0.1,0,0
off-grid,../data/stobs.wtd,../data/pr_day_EX_*.nc,60,36.75,1976,2001,1,365,0.1,0,0
missing,../data/stobs.wtd,../data/pr_day_EX_*.nc,-3.75,39.25,1976,2001,1,365,0.1,0,0
plus,../data/stobs.wtd,../data/pr_day_EX_*.nc,-1.25,+36.75,1976,2001,1,365,0.1,0,0
text,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0
CSV
    make_convert() {  # folder, refuse --points (0 or 1)
      mkdir -p "$1"
      for p in raincorr raincorr-batch raincorr-report raincorr-apply; do ln -sf "$bin/$p" "$1/$p"; done
      cat > "$1/raincorr-convert" <<SH
#!/usr/bin/env bash
echo "\$*" >> "$work/convert-calls.log"
if [ "$2" = 1 ] && [ "\$2" = --points ]; then echo "raincorr-convert: refused here" >&2; exit 2; fi
exec "$bin/raincorr-convert" "\$@"
SH
      chmod +x "$1/raincorr-convert"
    }
    make_convert "$work/per-pair" 1
    make_convert "$work/shared" 0
    run_on() {  # results folder, bin folder
      (cd "$work" && exec snakemake -s "$src/workflow/Snakefile" --cores 2 --quiet \
        --config manifest="$manifest" results="$1" bin="$2") > "$work/run.out" 2>&1 \
        && { cat "$work/run.out" >&2; fail "a run with two failing pairs exited 0"; }
      [ "$(tail -n 1 "$work/run.out")" = "2 of 8 pairs failed: off-grid, missing; see $1/index.html" ] \
        || { cat "$work/run.out" >&2; fail "not the two failures"; }
    }
    points_calls() { grep -c -- '--points' "$work/convert-calls.log" || true; }
    cell_calls() { grep -c -- '--lat' "$work/convert-calls.log" || true; }
    run_on "$work/ref" "$work/per-pair"
    [ "$(cell_calls)" -eq 7 ] || fail "the reference run converted $(cell_calls) cells, not 7"

    # Once for the file set: the off-grid cell is refused before the read,
    # the missing one after it, then the rest are read; the two refused
    # pairs and the one --points cannot take convert their own cells.
    : > "$work/convert-calls.log"
    run_on "$work/res" "$work/shared"
    [ "$(points_calls)" -eq 3 ] || { cat "$work/convert-calls.log" >&2; fail "not three --points runs"; }
    [ "$(cell_calls)" -eq 3 ] || { cat "$work/convert-calls.log" >&2; fail "not three cells converted alone"; }
    diff -r "$work/ref" "$work/res" > "$work/diff.out" \
      || { head -50 "$work/diff.out" >&2; fail "results differ from those of the per-pair conversion"; }
    grep -q 'off the grid' "$work/res/off-grid/convert.log" || fail "the off-grid pair has not its reason"
    grep -q 'missing' "$work/res/missing/convert.log" || fail "the missing pair has not its reason"
    [ ! -e "$work/res/.raincorr-batch" ] || fail "the shared conversions were left"

    # A changed row converts its own cell and runs alone.
    sed -i 's/^d,\(.*\),-1.25,39,/d,\1,-1.25,39.0,/' "$manifest"
    : > "$work/convert-calls.log"
    run_on "$work/res" "$work/shared"
    [ "$(points_calls)" -eq 1 ] && [ "$(cell_calls)" -eq 0 ] \
      || { cat "$work/convert-calls.log" >&2; fail "a changed row did not convert its cell alone, once"; }
    head -1 "$work/res/.raincorr-batch/models"/*.txt >/dev/null 2>&1 && fail "the shared conversions were left"
    # A changed model file: every pair of it runs again, its cells read once.
    touch "$data/pr_day_EX_1989-2000.nc"
    : > "$work/convert-calls.log"
    run_on "$work/res" "$work/shared"
    [ "$(points_calls)" -eq 3 ] && [ "$(cell_calls)" -eq 3 ] \
      || { cat "$work/convert-calls.log" >&2; fail "a changed model was not read once for its cells"; }

    # The shared conversion killed after writing half a series: the run
    # fails, no pair has taken it, and the same command finishes with the
    # results of a run never interrupted.
    rm -rf "$work/res" "$work/ref"
    run_on "$work/ref" "$work/shared"
    cat > "$work/shared/raincorr-convert" <<SH
#!/usr/bin/env bash
if [ "\$2" = --points ] && [ ! -e "$work/crashed" ]; then
  "$bin/raincorr-convert" "\$@" || exit
  touch "$work/crashed"
  for f in out/*.txt; do head -c 100 "\$f" > "\$f.cut" && mv "\$f.cut" "\$f"; done
  kill -KILL \$\$
fi
exec "$bin/raincorr-convert" "\$@"
SH
    (cd "$work" && exec snakemake -s "$src/workflow/Snakefile" --cores 2 --quiet \
      --config manifest="$manifest" results="$work/res" bin="$work/shared") > "$work/crash.out" 2>&1 \
      && fail "a run whose conversion was killed exited 0"
    [ -e "$work/crashed" ] || fail "the conversion was never killed"
    for id in a b c d; do
      [ ! -e "$work/res/$id/status" ] || fail "pair $id ran on a killed conversion"
    done
    run_on "$work/res" "$work/shared"
    diff -r "$work/ref" "$work/res" > "$work/diff.out" \
      || { head -50 "$work/diff.out" >&2; fail "results after the killed conversion differ"; }
    # The same without Snakemake: the killed conversion's work folder is
    # left behind, and the next run clears it before converting again.
    rm -rf "$work/res" "$work/crashed"
    status=0
    "$bin/raincorr-batch" run "$manifest" --results "$work/res" --bin "$work/shared" \
      > "$work/crash.out" 2>&1 || status=$?
    [ "$status" -eq 3 ] || { cat "$work/crash.out" >&2; fail "run with a killed conversion exited $status"; }
    ls -d "$work/res/.raincorr-batch/models/.work-"* > /dev/null || fail "no work folder left"
    ! ls "$work/res/.raincorr-batch/models/"*.txt > /dev/null 2>&1 || fail "a killed conversion left a series"
    "$bin/raincorr-batch" run "$manifest" --results "$work/res" --bin "$work/shared" \
      > "$work/crash.out" 2>&1 || { cat "$work/crash.out" >&2; fail "run after the killed conversion failed"; }
    "$bin/raincorr-batch" summary "$manifest" --results "$work/res" --allow-failures > /dev/null 2>&1 \
      || fail "summary after the killed conversion failed"
    diff -r "$work/ref" "$work/res" > "$work/diff.out" \
      || { head -50 "$work/diff.out" >&2; fail "run alone after the killed conversion differs"; }
    ;;
  slurm)
    up="$("$src/workflow/slurm-local/up.sh" --watch $$)" || fail "the cluster did not come up"
    eval "$up"
    cluster="$RAINCORR_SLURM_DIR"
    daemons="$(cat "$cluster"/*.pid-ours)"
    snake "$work/local.out" "$work/local" allow_failures=1 \
      || { cat "$work/local.out" >&2; fail "the local workflow failed"; }
    if in_work "$work/slurm.out" snakemake -s "$src/workflow/Snakefile" \
      --profile "$src/workflow/profiles/slurm" \
      --config manifest="$manifest" results="$work/slurm" bin="$bin"; then
      cat "$work/slurm.out" >&2
      fail "the Slurm workflow exited 0 although a pair failed"
    fi
    [ "$(tail -n 1 "$work/slurm.out")" = "$failure_line $work/slurm/index.html" ] \
      || { cat "$work/slurm.out" >&2; fail "the Slurm run does not end with the failure"; }
    check_results "$work/slurm"
    diff -r "$work/local" "$work/slurm" || fail "local and Slurm results differ"
    # One job converts each of the three NetCDF model file sets (two models
    # and a scenario), once for all their pairs; one job runs the pairs.
    jobs="$(find "$work/.snakemake/slurm_logs" -name '*.log')"
    [ "$(grep -c rule_convert <<< "$jobs")" -eq 3 ] || fail "not one conversion job a model: $jobs"
    [ "$(grep -c rule_chunk <<< "$jobs")" -eq 1 ] || fail "the pairs not in one chunk job: $jobs"
    [ "$(wc -l <<< "$jobs")" -eq 4 ] || fail "jobs beyond the conversions and the chunk: $jobs"
    # The chunk's job asked for the profile's two cores, and its pool had them.
    grep -qx 'Provided cores: 2' "$(grep rule_chunk <<< "$jobs")" \
      || fail "the chunk's job did not have two cores"
    "$src/workflow/slurm-local/down.sh" "$cluster" || fail "down.sh failed"
    cluster=""
    for pid in $daemons; do
      ! kill -0 "$pid" 2>/dev/null || fail "process $pid still runs after down.sh"
    done
    ;;
  slurm-teardown)
    # The process the cluster is brought up for is killed outright, as
    # CTest kills a test on its timeout: no clean-up of its own runs.
    (exec sleep 600) &
    owner=$!
    up="$("$src/workflow/slurm-local/up.sh" --watch "$owner")" || fail "the cluster did not come up"
    eval "$up"
    cluster="$RAINCORR_SLURM_DIR"
    daemons="$(cat "$cluster"/*.pid-ours)"
    { kill -KILL "$owner" && wait "$owner"; } 2>/dev/null || true
    for _ in $(seq 300); do
      left=""
      for pid in $daemons; do kill -0 "$pid" 2>/dev/null && left="$left $pid"; done
      [ -z "$left" ] && break
      sleep 0.1
    done
    [ -z "$left" ] || fail "processes$left outlived the process they were started for"
    [ ! -e "$cluster" ] || fail "the cluster's folder is left"
    cluster=""
    ;;
  bad-manifest)
    cases=(
      # manifest rows after the header | expected refusal lines
      "ok,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0
ok,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,1,0|pairs.csv:3: id \"ok\" is taken by line 2"
      "a b,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0|pairs.csv:2: id \"a b\" is not a safe folder name (letters, digits, '_', '-' and '.', not first '.' or '-', not last '.')"
      "m,../data/gone.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0|pairs.csv:2: obs file \"../data/gone.wtd\" not found"
      "n,../data/stobs.wtd,../data/pr_day_EX_*.nc,-1.25,east,1976,2001,1,365,0.1,0,0|pairs.csv:2: lon \"east\" is not a number"
      "o,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0
p,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,3x5,0.1,0,0|pairs.csv:3: doy2 \"3x5\" is not a day of the year 1..365 (common-year numbering)"
      # Snakemake would read the braces as a wildcard.
      "q,../data/{stobs}.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0|pairs.csv:2: obs \"../data/{stobs}.wtd\" holds '{', which the workflow would take for a wildcard; rename the file"
      "r,../data/stobs.wtd,../data/gcmdaily.txt,,,1970,2001,1,365,0.1,0,0|pairs.csv:2: station \"$data/stobs.wtd\" holds 1976-01-01 to 2000-12-31; the pair needs 1970-01-01 (1 January of year1) to 2000-12-31 (the window's last day before year2 2001)"
    )
    for c in "${cases[@]}"; do
      rows="${c%%|*}"
      want="${c#*|}"
      printf 'id,obs,gcm,lat,lon,year1,year2,doy1,doy2,thresh,method,formt\n%s\n' "$rows" > "$manifest"
      if (cd "$work/batch" && snakemake -s "$src/workflow/Snakefile" --cores 2 --quiet \
        --config manifest=pairs.csv bin="$bin") > "$work/bad.out" 2>&1; then
        fail "manifest accepted: $rows"
      fi
      grep -qxF -- "$manifest:${want#pairs.csv:}" "$work/bad.out" \
        || { cat "$work/bad.out" >&2; fail "refusal not found: $want"; }
      [ ! -e "$work/batch/results" ] || fail "a refused manifest left results"
    done
    # A study's rows: a contradiction, and a scenario that does not hold its
    # period, each named at its line before any job.
    study_cases=(
      "cv,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,qdm,,../data/gcmdaily.txt,,,5|pairs.csv:2: scenario and validate are both given; raincorr-apply either corrects a scenario or cross-validates the calibration: give each a row of its own"
      "ssp,../data/stobs.wtd,../data/gcmdaily.txt,,,,,1,365,0.1,gamma,,../data/gcmdaily.txt,1976-1985,1996-2005,|pairs.csv:2: scenario \"$data/gcmdaily.txt\" holds 1976-01-01 to 2000-12-31; the period 1996-2005 needs 1996-01-01 (1 January of its first year) to 2005-12-31 (the window's last day in its last year)"
    )
    for c in "${study_cases[@]}"; do
      printf '%s\n' "id,obs,gcm,lat,lon,year1,year2,doy1,doy2,thresh,method,formt,scenario,calibration,period,validate" \
        "${c%%|*}" > "$manifest"
      want="${c#*|}"
      ! (cd "$work/batch" && snakemake -s "$src/workflow/Snakefile" --cores 2 --quiet \
        --config manifest=pairs.csv bin="$bin") > "$work/bad.out" 2>&1 || fail "study accepted: ${c%%|*}"
      grep -qxF -- "$manifest:${want#pairs.csv:}" "$work/bad.out" \
        || { cat "$work/bad.out" >&2; fail "refusal not found: $want"; }
      [ ! -e "$work/batch/results" ] || fail "a refused study left results"
    done

    # A missing column is named at the header's line.
    sed -i '1s/,method//; s/,0,0$/,0/' "$manifest"
    ! (cd "$work/batch" && snakemake -s "$src/workflow/Snakefile" --cores 2 --quiet \
      --config manifest=pairs.csv bin="$bin") > "$work/bad.out" 2>&1 || fail "missing column accepted"
    grep -qxF -- "$manifest:1: missing column \"method\"" "$work/bad.out" \
      || { cat "$work/bad.out" >&2; fail "missing column not named"; }

    # A results folder Snakemake would read as a pattern.
    printf 'id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt\nk,../data/stobs.wtd,../data/gcmdaily.txt,1976,2001,1,365,0.1,0,0\n' > "$manifest"
    ! (cd "$work/batch" && snakemake -s "$src/workflow/Snakefile" --cores 2 --quiet \
      --config manifest=pairs.csv results="$work/out{x}" bin="$bin") > "$work/bad.out" 2>&1 \
      || fail "a results folder with braces was accepted"
    grep -qF -- "results folder $work/out{x} holds '{' or '}'" "$work/bad.out" \
      || { cat "$work/bad.out" >&2; fail "braces in the results folder not named"; }
    [ ! -e "$work/out{x}" ] || fail "the refused results folder was made"

    # raincorr-batch's own command line: usage errors are status 1, bad
    # input or output 2, each message naming the program and the file.
    batch="$bin/raincorr-batch"
    printf 'id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt\nk,../data/stobs.wtd,../data/gcmdaily.txt,1976,2001,1,365,0.1,0,0\n' > "$manifest"
    mkdir -p "$work/out"
    mkfifo "$work/out/summary.csv"
    cli_cases=(
      "1||"
      "1|bogus|"
      "1|check|"
      "0|--version|raincorr-batch 1.0.0"
      "0|check $manifest|$manifest: 1 pair; its inputs hold the years of the window"
      "2|check $work/none.csv|cannot open \"$work/none.csv\": No such file or directory"
      "2|summary $manifest --results $work/out|raincorr-batch: refusing to replace \"$work/out/summary.csv\": it is a FIFO, not a file the batch wrote"
    )
    for c in "${cli_cases[@]}"; do
      IFS='|' read -r want_status args want_line <<< "$c"
      status=0
      # shellcheck disable=SC2086
      "$batch" $args > "$work/cli.out" 2>&1 || status=$?
      [ "$status" -eq "$want_status" ] || { cat "$work/cli.out" >&2; fail "raincorr-batch $args: status $status, not $want_status"; }
      [ -z "$want_line" ] || grep -qxF -- "$want_line" "$work/cli.out" \
        || { cat "$work/cli.out" >&2; fail "raincorr-batch $args: no line '$want_line'"; }
    done
    [ -p "$work/out/summary.csv" ] || fail "the FIFO was replaced"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "workflow $mode: ok"
