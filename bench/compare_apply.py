#!/usr/bin/env python3
"""Runs two builds of raincorr-apply on the same inputs and compares everything.

    python3 bench/compare_apply.py BEFORE_EXE AFTER_EXE [CASES] [SEED] [--no-large]

First the fixed cases: a 1,000-year pair calibrated on all its years, a
30-year calibration applied to 1,000 years, 10 folds and leave-one-out on 30
years, a window across the year end and a saved fit applied again, each for
every method (the generated pairs of bench/make_pair.py; --no-large leaves
out the 1,000-year ones). Then CASES random cases (default 300): station and
model files of 1 to 30 years in every GCM layout (raw with the date after
column 23 or 39, cleaned), with rainfall that ties, drizzles or stays dry,
negative zeros, exponents written with D, and now and then a damage (a file
cut short, a day missing or repeated, a value that is no number or too
large, a missing month name, a missing-value mark at the station, lines
after the last year, a file that is not there), and random arguments (calibration, application file
and period, window, threshold, method, block years, cross-validation, a
saved fit). Each case runs both builds in fresh folders and compares the
exit status, standard output, standard error and every file left.

Prints each case that differs and a summary; exits 1 when any case differs.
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

HERE = os.path.dirname(os.path.realpath(__file__))
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
METHODS = ["gamma", "empirical", "scaling", "qdm"]


def model_mm(rng, style):
    if style == "drizzle":
        return rng.choice([0.1, 0.2, 0.3]) if rng.random() < 0.8 else rng.gammavariate(1, 5)
    if style == "zeros":
        return 0.0 if rng.random() < 0.9 else rng.gammavariate(1, 5)
    if style == "ties":
        return rng.choice([0.0, 0.0, 1.0, 1.0, 1.0, 2.5, 5.0])
    if style == "coarse":
        return float(rng.randint(0, 3))
    return rng.gammavariate(1.3, 5.0) if rng.random() < 0.45 else 0.0


def rate_text(rng, mm):
    """A model value in m/s as the raw layouts write it."""
    rate = mm / 86400000.0
    if mm == 0.0 and rng.random() < 0.05:
        return "-0.00000000E+00"
    text = "%.8E" % rate
    if rng.random() < 0.03:
        text = text.replace("E", "D")
    if rng.random() < 0.02:
        text = "%.9g" % rate
    return text


def gcm_line(rng, layout, day, mm):
    if layout == 1:
        value = "%15.4f" % mm if rng.random() < 0.97 else "%15.1f" % -mm
        return "%2d %s%5d%s" % (day.day, MONTHS[day.month - 1], day.year, value)
    date = "%2d %s %4d" % (day.day, MONTHS[day.month - 1], day.year)
    if layout == 0:
        return "MODEL_pr_day_%09d %s %15s  lat=0.00 lon=0.00 cell=0001" % (
            rng.randint(0, 99), date, rate_text(rng, mm))
    # The value stands after column 70, which the shift of the date copies.
    return "%-38s %s%s%10.3E" % ("MODEL_pr_day_wide_name_of_the_series", date, " " * 20,
                                 mm / 86400000.0)


def damage(rng, lines, kind):
    """One damage of a list of data lines (header lines excluded)."""
    if not lines:
        return
    i = rng.randrange(len(lines))
    if kind == "cut":
        del lines[i:]
    elif kind == "gap":
        del lines[i]
    elif kind == "repeat":
        lines.insert(i, lines[i])
    elif kind == "tail":
        lines.extend(lines[: rng.randint(1, 40)])


def write_station(rng, path, first, years, share):
    lines = []
    for year in range(first, first + years):
        for doy in range(1, 367 if calendar.isleap(year) else 366):
            mm = round(rng.gammavariate(0.8, 8.0), 1) if rng.random() < share else 0.0
            lines.append("%04d%03d  20.0  25.0  14.0%6.1f" % (year, doy, mm))
    roll = rng.random()
    if roll < 0.04:
        i = rng.randrange(len(lines))
        lines[i] = lines[i][:-6] + " -99.0"
    elif roll < 0.06:
        i = rng.randrange(len(lines))
        lines[i] = lines[i][:-6] + "  abcd"
    elif roll < 0.14:
        damage(rng, lines, rng.choice(["cut", "gap", "repeat", "tail"]))
    head = ["@  DATE  SRAD  TMAX  TMIN  RAIN"]
    if rng.random() < 0.1:
        head = ["*station comment", "", "@  DATE  SRAD  TMAX  TMIN  RAIN"]
    with open(path, "w") as f:
        f.write("\n".join(head + lines) + "\n")


def write_model(rng, path, first, years, style):
    layout = rng.choice([0, 0, 1, 2])
    lines = []
    day = datetime.date(first, 1, 1)
    end = datetime.date(first + years, 1, 1)
    while day < end:
        lines.append(gcm_line(rng, layout, day, model_mm(rng, style)))
        day += datetime.timedelta(days=1)
    roll = rng.random()
    i = rng.randrange(len(lines))
    if roll < 0.03:
        lines[i] = lines[i].replace("E-", "Q-").replace(".", ",", 1) if layout != 1 \
            else lines[i][:12] + "          x.yz"
    elif roll < 0.05:
        lines[i] = lines[i].replace("E-0", "E+0") if layout != 1 else lines[i][:11] + "   123456.0000"
    elif roll < 0.07:
        for m in MONTHS:
            lines[i] = lines[i].replace(" " + m + " ", " Xyz ")
    elif roll < 0.15:
        damage(rng, lines, rng.choice(["cut", "gap", "repeat", "tail"]))
    with open(path, "w") as f:
        f.write("random model\nunits\n" + "".join(l + "\n" for l in lines))


def year_range(rng, first, years):
    last = first + years - 1
    a = first if rng.random() < 0.5 else first + rng.randint(0, max(0, years - 1))
    b = rng.choice([last, last, min(last, a + rng.randint(0, 9)), a])
    if rng.random() < 0.04:
        a -= 1
    if rng.random() < 0.04:
        b = last + 1
    return "%d-%d" % (a, max(a, b))


def random_case(rng, folder):
    """Writes the inputs of one case into `folder`; returns its arguments."""
    first = rng.choice([1976, 1999, 2000, 1899, 1001])
    years = rng.choice([1, 3, 5, 10, 10, 20, 30, 30])
    write_station(rng, os.path.join(folder, "obs.wtd"), first, years, rng.uniform(0.05, 0.9))
    style = rng.choice(["drizzle", "zeros", "ties", "coarse", "normal", "normal"])
    write_model(rng, os.path.join(folder, "hist.txt"), first, years, style)
    args = ["--station", "obs.wtd", "--model", "hist.txt",
            "--calibration", year_range(rng, first, years)]
    window = rng.choice([None, None, "305-59", "60-59", "59-60", "1-31", "100-100",
                         "%d-%d" % (rng.randint(1, 365), rng.randint(1, 365))])
    if window:
        args += ["--window", window]
    if rng.random() < 0.3:
        args += ["--threshold", rng.choice(["0", "0.5", "1", "2.4"])]
    if rng.random() < 0.85:
        args += ["--method", rng.choice(METHODS)]
    mode = rng.random()
    if mode < 0.25:
        args += ["--cross-validate", rng.choice(["2", "3", "5", "10", "loo"])]
    elif mode < 0.6:
        later = first + rng.choice([0, 40, 70])
        app_years = rng.choice([1, 5, 30])
        write_model(rng, os.path.join(folder, "scen.txt"), later, app_years,
                    rng.choice(["normal", "drizzle", "zeros"]))
        args += ["--apply", "scen.txt", "--period", year_range(rng, later, app_years)]
        if rng.random() < 0.3:
            args += ["--block-years", str(rng.choice([1, 3, 7, 100]))]
    elif mode < 0.7:
        args += ["--period", year_range(rng, first, years)]
    if rng.random() < 0.05:
        # A file that is not there, beside whatever else is wrong.
        named = [i + 1 for i, a in enumerate(args) if a in ("--station", "--model", "--apply")]
        args[rng.choice(named)] = "absent.txt"
    return args


def run(exe, source, folder, args):
    shutil.copytree(source, folder)
    # The same argv[0] for both builds: fit.json records the command line.
    p = subprocess.run(["raincorr-apply"] + args + ["-o", "out"], executable=exe, cwd=folder,
                       capture_output=True)
    return p.returncode, p.stdout, p.stderr


def same_files(a, b):
    names_a, names_b = sorted(os.listdir(a)), sorted(os.listdir(b))
    if names_a != names_b:
        return False
    for n in names_a:
        pa, pb = os.path.join(a, n), os.path.join(b, n)
        if os.path.isdir(pa):
            if not os.path.isdir(pb) or not same_files(pa, pb):
                return False
        elif not filecmp.cmp(pa, pb, shallow=False):
            return False
    return True


def compare(before, after, source, args, t):
    """True when both builds leave the same status, console and files."""
    a = run(before, source, os.path.join(t, "a"), args)
    b = run(after, source, os.path.join(t, "b"), args)
    return a == b and same_files(os.path.join(t, "a"), os.path.join(t, "b")), a[0]


def fixed_cases(large):
    """(name, inputs, args) of the cases every change must keep."""
    cases = []
    pairs = [30, 1000] if large else [30]
    for m in METHODS:
        if large:
            cases.append(("cal1000-" + m, ["obs1000.wtd", "gcm1000.txt"],
                          ["--station", "obs1000.wtd", "--model", "gcm1000.txt",
                           "--calibration", "1001-2000", "--method", m]))
            cases.append(("cal30-app1000-" + m, ["obs30.wtd", "gcm30.txt", "gcm1000.txt"],
                          ["--station", "obs30.wtd", "--model", "gcm30.txt",
                           "--calibration", "1001-1030", "--apply", "gcm1000.txt",
                           "--period", "1001-2000", "--method", m]))
        for cv in ["10", "loo"]:
            cases.append(("cv%s-30-%s" % (cv, m), ["obs30.wtd", "gcm30.txt"],
                          ["--station", "obs30.wtd", "--model", "gcm30.txt",
                           "--calibration", "1001-1030", "--cross-validate", cv, "--method", m]))
        cases.append(("window-305-59-" + m, ["obs30.wtd", "gcm30.txt"],
                      ["--station", "obs30.wtd", "--model", "gcm30.txt",
                       "--calibration", "1001-1030", "--window", "305-59", "--method", m]))
        cases.append(("fit-again-" + m, ["obs30.wtd", "gcm30.txt", "fit30.json"],
                      ["--fit", "fit30.json", "--apply", "gcm30.txt", "--period", "1011-1020"]))
    return pairs, cases


def main():
    argv = [a for a in sys.argv[1:] if a != "--no-large"]
    large = "--no-large" not in sys.argv
    before, after = os.path.realpath(argv[0]), os.path.realpath(argv[1])
    count = int(argv[2]) if len(argv) > 2 else 300
    rng = random.Random(int(argv[3]) if len(argv) > 3 else 1)
    differ = done = 0
    with tempfile.TemporaryDirectory() as data:
        pairs, cases = fixed_cases(large)
        for years in pairs:
            subprocess.run([sys.executable, os.path.join(HERE, "make_pair.py"), str(years), data],
                           check=True)
        for n, (name, inputs, args) in enumerate(cases):
            with tempfile.TemporaryDirectory() as t:
                source = os.path.join(t, "source")
                os.mkdir(source)
                for f in inputs:
                    if f == "fit30.json":
                        subprocess.run([before, "--station", "obs30.wtd", "--model", "gcm30.txt",
                                        "--calibration", "1001-1030", "--method",
                                        METHODS[n % 4], "-o", t],
                                       cwd=data, capture_output=True, check=True)
                        shutil.copy(os.path.join(t, "fit.json"), os.path.join(source, f))
                    else:
                        shutil.copy(os.path.join(data, f), source)
                same, status = compare(before, after, source, args, t)
                print("%-24s status %d: %s" % (name, status, "equal" if same else "DIFFER"),
                      flush=True)
                differ += not same
    for i in range(count):
        with tempfile.TemporaryDirectory() as t:
            source = os.path.join(t, "source")
            os.mkdir(source)
            args = random_case(rng, source)
            if rng.random() < 0.1:
                # A saved fit of the same calibration applied to the model file.
                first = subprocess.run([before] + args + ["-o", "fitrun"], cwd=source,
                                       capture_output=True)
                if first.returncode == 0 and "--cross-validate" not in args:
                    shutil.move(os.path.join(source, "fitrun", "fit.json"),
                                os.path.join(source, "fit.json"))
                    args = ["--fit", "fit.json", "--apply", "hist.txt"]
                shutil.rmtree(os.path.join(source, "fitrun"), ignore_errors=True)
            same, status = compare(before, after, source, args, t)
            done += status == 0
            if not same:
                differ += 1
                print("case %d differs: raincorr-apply %s" % (i, " ".join(args)), flush=True)
    print("%d random cases, %d complete runs: %d cases differ in all" % (count, done, differ))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
