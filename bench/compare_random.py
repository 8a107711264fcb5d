#!/usr/bin/env python3
"""Runs two builds of raincorr on seeded random pairs and compares everything.

    python3 bench/compare_random.py BEFORE_EXE AFTER_EXE [CASES] [SEED]

Each case writes a random station file and a cleaned GCM file (1 to 30
years; drizzle, runs of zeros, ties of equal values, nearly dry or plain
gamma rainfall; sometimes cut short), picks random arguments (years inside
and around the files, windows inside the year and across its end, one-day
windows, thresholds from -1 to 2.4, methods -1 to 2), runs both builds in
fresh folders and compares the exit status, standard output and every file
left. Standard error is compared too and counted apart, for a change that
only adds messages there. Prints each case that differs and a summary;
exits 1 when any case's status, output or files differ.
"""
import calendar
import datetime
import filecmp
import os
import random
import shutil
import subprocess
import sys
import tempfile

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def model_rain(rng, style, wet_share):
    if style == "drizzle":
        return rng.choice([0.1, 0.2, 0.3]) if rng.random() < 0.8 else rng.gammavariate(1, 5)
    if style == "zeros":
        return 0.0 if rng.random() < 0.9 else rng.gammavariate(1, 5)
    if style == "ties":
        return rng.choice([0.0, 0.0, 1.0, 1.0, 1.0, 2.5, 5.0])
    if style == "dry":
        return 0.0 if rng.random() < 0.98 else 3.0
    if style == "coarse":
        return float(rng.randint(0, 3))
    return rng.gammavariate(1.3, 5.0) if rng.random() < wet_share else 0.0


def write_pair(rng, folder):
    """Writes stobs.wtd and gcmda.txt; returns raincorr's arguments 3 to 9."""
    first = rng.choice([1976, 1999, 2000, 1899])
    years = rng.choice([1, 2, 3, 5, 10, 30])
    style = rng.choice(["drizzle", "zeros", "ties", "dry", "normal", "coarse"])
    station_share, model_share = rng.uniform(0.05, 0.9), rng.uniform(0.05, 1.0)
    obs, gcm = [], []
    day = datetime.date(first, 1, 1)
    for year in range(first, first + years):
        for doy in range(1, 367 if calendar.isleap(year) else 366):
            o = round(rng.gammavariate(0.8, 8.0), 1) if rng.random() < station_share else 0.0
            g = model_rain(rng, style, model_share)
            obs.append("%04d%03d  20.0  25.0  14.0%6.1f\n" % (year, doy, o))
            gcm.append("%2d %s%5d%15.4f\n" % (day.day, MONTHS[day.month - 1], day.year, g))
            day += datetime.timedelta(days=1)
    if rng.random() < 0.15:
        obs = obs[:rng.randint(1, len(obs))]
    if rng.random() < 0.15:
        gcm = gcm[:rng.randint(1, len(gcm))]
    with open(os.path.join(folder, "stobs.wtd"), "w") as f:
        f.write("@  DATE  SRAD  TMAX  TMIN  RAIN\n")
        f.writelines(obs)
    with open(os.path.join(folder, "gcmda.txt"), "w") as f:
        f.write("random model\nmm/day\n")
        f.writelines(gcm)
    year1 = first + rng.randint(0, max(0, years - 1))
    year2 = rng.choice([first + years, year1 + 1, first + years + 1, year1])
    doy1 = rng.choice([1, 1, 32, 59, 60, 200, 305, rng.randint(1, 365)])
    doy2 = rng.choice([365, 365, 31, 58, 59, 90, 59, rng.randint(1, 365)])
    thresh = rng.choice(["0.1", "0", "0.5", "1", "-1", "2.4"])
    method = rng.choice(["0", "1", "2", "-1"])
    return [str(year1), str(year2), str(doy1), str(doy2), thresh, method, "1"]


def run(exe, source, folder, args):
    shutil.copytree(source, folder)
    p = subprocess.run([exe, "stobs.wtd", "gcmda.txt"] + args, cwd=folder, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def same_files(a, b):
    names_a, names_b = sorted(os.listdir(a)), sorted(os.listdir(b))
    if names_a != names_b:
        return False
    return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False) for n in names_a)


def main():
    before, after = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    differ = complete = stderr_only = 0
    for i in range(cases):
        with tempfile.TemporaryDirectory() as t:
            source = os.path.join(t, "source")
            os.mkdir(source)
            args = write_pair(rng, source)
            a = run(before, source, os.path.join(t, "a"), args)
            b = run(after, source, os.path.join(t, "b"), args)
            complete += a[1].endswith(b"---D O N E---\n")
            if a[:2] != b[:2] or not same_files(os.path.join(t, "a"), os.path.join(t, "b")):
                differ += 1
                print("case %d differs: raincorr stobs.wtd gcmda.txt %s" % (i, " ".join(args)))
            elif a[2] != b[2]:
                stderr_only += 1
    print("%d cases, %d complete runs: %d differ, %d differ on standard error only"
          % (cases, complete, differ, stderr_only))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
