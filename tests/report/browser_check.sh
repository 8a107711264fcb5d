#!/bin/sh
# The report pages as a real browser draws them: runs raincorr on examples/
# in a scratch folder and makes its report with the run's log; runs
# raincorr-apply on the same pair with --cross-validate, and on the shipped
# scenario (converted with raincorr-convert, as the README does), and makes
# the page of each folder with --apply. Takes a 900 x 1300 screenshot of
# each page with headless Chromium (report/screenshot.sh) and checks that
# every PNG has that size and is not blank.
#
#   browser_check.sh RAINCORR RAINCORR_REPORT SOURCE_DIR RAINCORR_APPLY RAINCORR_CONVERT
#
# Exits 77 (skipped) when chromium is not installed, unless
# RAINCORR_REQUIRE_BROWSER is set (CI sets it, so there it fails instead).
set -eu
raincorr=$1 report=$2 source=$3 apply=$4 convert=$5
if ! command -v chromium >/dev/null 2>&1; then
  if [ -n "${RAINCORR_REQUIRE_BROWSER:-}" ]; then
    echo "browser_check.sh: chromium is not installed" >&2
    exit 1
  fi
  echo "browser_check.sh: chromium is not installed; skipped" >&2
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$source/examples/stobs.wtd" "$source/examples/gcmdaily.txt" "$dir/"
cd "$dir"
export SOURCE_DATE_EPOCH=0
"$raincorr" stobs.wtd gcmdaily.txt 1976 2001 1 365 0.1 0 0 >run.log
"$report" stobs.wtd gcmdaily.txt 1976 2001 1 365 0.1 0 0 --log run.log

"$apply" --station stobs.wtd --model gcmdaily.txt --calibration 1976-2000 --cross-validate 5 \
  -o cv 2>apply.log
"$report" --apply cv

"$convert" netcdf --lat -1.29 --lon 36.8 -o hist.txt "$source/examples/pr_day_example.nc" 2>>apply.log
"$convert" netcdf --lat -1.29 --lon 36.8 -o ssp.txt \
  "$source/examples/pr_day_example_scenario.nc" 2>>apply.log
"$convert" ghcn -o stati.wtd "$source/examples/EXAMPLE0001.dly" 2>>apply.log
"$apply" --station stati.wtd --model hist.txt --calibration 1991-1993 --apply ssp.txt \
  --period 2041-2046 --method qdm -o scenario 2>>apply.log
"$report" --apply scenario

for page in gcmda_report.html cv/report.html scenario/report.html; do
  shot=$(echo "$page" | tr / -).png
  "$source/report/screenshot.sh" "$page" "$shot" 900 1300
  python3 "$source/tests/report/png_check.py" "$shot" 900 1300
done
