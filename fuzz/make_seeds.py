#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/<target>/.

    python3 fuzz/make_seeds.py

Each seed is a small well-formed input, so that the fuzzers start from files
that reach deep into the stages instead of stopping at the first check.
"""

import calendar
import datetime
import os
import random
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def pick(lo, hi, value):
    """The two bytes that Input::in_range(lo, hi) turns into `value`."""
    return struct.pack("<H", value - lo)


def wtd(first, years, rng):
    out = ["*TEST\n", "\n", "@  DATE  SRAD  TMAX  TMIN  RAIN\n"]
    for y in range(first, first + years):
        for d in range(1, 367 if calendar.isleap(y) else 366):
            r = rng.choice([0.0, 0.0, 0.0, 0.3, 1.2, 5.5, 12.0, 40.1])
            out.append("%04d%03d  20.0  25.0  14.0%6.1f\n" % (y, d, r))
    return "".join(out)


def gcm(first, years, rng, layouts):
    out = ["header one\n", "header two\n"]
    day = datetime.date(first, 1, 1)
    while day.year < first + years:
        r = rng.choice([0.0, 0.0, 0.5, 2.0, 7.5, 20.0])
        layout = rng.choice(layouts)
        if layout == 1:
            out.append("%2d %s %4d%15.2f\n" % (day.day, MONTHS[day.month - 1], day.year, r))
        elif layout == 0:
            out.append("FUZZ_GCM_pr_day_000001 %2d %s %4d %15.8E  lat=0.0 lon=0.0 cell=01 r=1\n"
                       % (day.day, MONTHS[day.month - 1], day.year, r / 86400000.0))
        else:
            out.append("FUZZ_GCM_pr_day_00000000000000000001 %2d %s %4d %15.8E\n"
                       % (day.day, MONTHS[day.month - 1], day.year, r / 86400000.0))
        day += datetime.timedelta(days=1)
    return "".join(out)


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# Manifests of the batch, as its tests write them: good rows of every kind,
# and rows the check refuses.
MANIFESTS = {
    "workflow": (
        "id,obs,gcm,lat,lon,year1,year2,doy1,doy2,thresh,method,formt\n"
        "wtd-text-gamma,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0\n"
        "ghcn-netcdf-empirical,../data/USC00000001.dly,../data/pr_day_EX_*.nc,-1.3,36.7,1976,"
        "2001,1,365,0.1,1,0\n"
        "wtd-netcdf-mult,../data/stobs.wtd,../data/pr_day_EX_*.nc,-1.25,36.75,1980,1990,100,200,"
        "0.5,2,\n"
        "ghcn-text-gamma,../data/USC00000001.dly,../data/gcmdaily.txt,,,1976,2001,60,120,0.2,0,1\n"
        "shipped-ghcn-netcdf,../data/EXAMPLE0001.dly,../data/pr_day_example.nc,-1.29,36.8,1991,"
        "1994,1,365,0.1,0,0\n"
        "broken-station,../data/broke.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,0,0\n"),
    "reordered": (
        "\xef\xbb\xbflon,lat,id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt\r\n"
        ",,plain, ../data/stobs.wtd ,\"../data/gcmdaily.txt\",1976,2001,1,365,0.1,,\r\n"
        "\r\n"
        "10,20,clash,../data/pr_da_station.wtd,../data/pr_day_EX_1976-1988.nc,1976,2001,300,59,"
        "1e-1,0,0\r\n"
        "0,0,summary.csv.tmp,../data/USC_b.dly,../data/pr_day_example.nc,1976,2001,1,365,0.1,1,0"),
    "study": (
        "id,obs,gcm,lat,lon,year1,year2,doy1,doy2,thresh,method,formt,scenario,calibration,"
        "period,validate\n"
        "plain,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,scaling,0,,,,\n"
        "cv-text,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,empirical,,,,,5\n"
        "ssp-netcdf,../data/EXAMPLE0001.dly,../data/pr_day_example.nc,-1.29,36.8,,,1,365,0.1,"
        "qdm,,../data/pr_day_example_scenario.nc,1991-1993,2041-2046,\n"
        "same,../data/stobs.wtd,../data/gcmdaily.txt,,,,,305,59,0,1,,../data/gcmdaily.txt,1976,,\n"
        "both,../data/stobs.wtd,../data/gcmdaily.txt,,,1976,2001,1,365,0.1,qdm,,"
        "../data/gcmdaily.txt,1976-2001,,loo\n"),
    "refused": (
        "id,obs,gcm,year1,year2,doy1,doy2,thresh,method,formt\n"
        "a,../data/stobs.wtd,../data/status,1976,2001,1,365,0.1,0,0\n"
        "A,../data/stobs.wtd,../data/model_1.txt,01976,2001,0,366,wet,3,x\n"
        "con,../data/st{obs}.wtd,\"../data/gcm\tdaily.txt\",2001,2001,1,365,0.1,0,0\n"
        "b,\"../data/stobs.wtd,../data/gcmdaily.txt,1976,2001,1,365,0.1,0,0\n"
        "c,../data/stobs.wtd,../data/gcmdaily.txt,1976\n"),
}

def dly_record(station, year, month, element, value, days=None):
    """A GHCN-Daily record as tests/convert/station_fixture.h writes it."""
    days = days or {}
    length = calendar.monthrange(year, month)[1]
    line = "%-11s%04d%02d%-4s" % (station, year, month, element)
    for d in range(1, 32):
        v, q = days.get(d, (value if d <= length else -9999, " "))
        line += "%5d %c%c" % (v, q, " " if v == -9999 else "7")
    return line + "\n"


def convert_csv_seeds(rng):
    rows = ["date,station,rain"]
    day = datetime.date(2001, 1, 1)
    while day.year == 2001:
        cell = rng.choice(["0", "0", "1.5", "12.5", "", "NA", "-999", "0.05"])
        rows.append("%s,KE-1,%s" % (day.isoformat(), cell))
        day += datetime.timedelta(days=1)
    write("convert_csv", "year", b"\x08" + ("\n".join(rows) + "\n").encode())
    quoted = ['"date";"where";"rain"']
    for k in range(40):
        quoted.append('%s;"Nairobi; ""Dagoretti""";%s' % (
            (datetime.date(2001, 2, 1) + datetime.timedelta(days=k)).isoformat(),
            '"3.5"' if k == 7 else "0"))
    write("convert_csv", "semicolons", b"\x02" + ("\r\n".join(quoted) + "\r\n").encode())
    write("convert_csv", "points", b"\x01name,lon,id,lat\n\"Nairobi, Dagoretti\",36.75,nbo,-1.3\n"
          b"Mombasa,39.6,MBA,-4\nfar,-36.8,far,1.3\n")


def convert_ghcn_seeds():
    station = "KE000063740"
    year = "".join(dly_record(station, 2001, m, "PRCP", 3 * m) for m in range(1, 13))
    flagged = dly_record(station, 2002, 3, "PRCP", 0, {5: (-9999, " "), 7: (42, "D")})
    temps = (dly_record(station, 2001, 1, "TMAX", 253, {5: (-9999, " ")}) +
             dly_record(station, 2001, 1, "TMIN", -12, {6: (-12, "I")}))
    write("convert_ghcn", "year", b"\x00" + (year + temps).encode())
    write("convert_ghcn", "missing", b"\x01" + (year + flagged).encode())
    with open(os.path.join(HERE, "..", "examples", "EXAMPLE0001.dly"), "rb") as f:
        write("convert_ghcn", "example", b"\x00" + f.read())


def jdn(y, m, d, julian):
    """Julian day number of a date, years counted astronomically."""
    a = (14 - m) // 12
    y2 = y + 4800 - a
    m2 = m + 12 * a - 3
    n = d + (153 * m2 + 2) // 5 + 365 * y2 + y2 // 4
    return n - 32083 if julian else n - y2 // 100 + y2 // 400 - 32045


def calendar_seed(cal, copy, n, span, t, units, name=""):
    """An input of convert_calendar_fuzz: calendar index, leap flag, day
    count n (as two picks), span, time value, units text, calendar name."""
    a, b = n // 2000, n % 2000
    return (bytes([cal, copy]) + pick(-2000, 2000, a) + pick(0, 1999, b) +
            pick(0, 1500, span) + struct.pack("<d", t) + units.encode() + b"\0" +
            name.encode())


def convert_calendar_seeds():
    epoch = 2440588  # JDN of 1970-01-01, day 0 of the real-world counts
    gregorian, standard, julian, noleap, all_leap, day360 = range(6)
    seeds = {
        "reform": calendar_seed(standard, 0, jdn(1582, 9, 20, True) - epoch, 40, 17522904.0,
                                "hours since 1-1-1 00:00:0.0", "standard"),
        "before_year_1": calendar_seed(julian, 0, jdn(-1, 12, 1, True) - epoch, 400, 1.5,
                                       "days since -4712-01-01", "julian"),
        "proleptic": calendar_seed(gregorian, 0, jdn(1899, 12, 1, False) - epoch, 500, 59.5,
                                   "days since 2000-01-01", "proleptic_gregorian"),
        "noleap_copy": calendar_seed(noleap, 1, 2000 * 365 + 40, 400, 59.5,
                                     "days since 2000-01-01 12:00:00", "noleap"),
        "all_leap": calendar_seed(all_leap, 0, 2001 * 366, 800, 1440.0,
                                  "minutes since 2001-02-29", "366_day"),
        "day360": calendar_seed(day360, 0, 2004 * 360, 720, 86400.0 * 31,
                                "seconds since 2004-02-30T00:00:00Z", "360_day"),
        "julian_1900": calendar_seed(julian, 0, jdn(1900, 2, 1, True) - epoch, 60, 1.0,
                                     "days since 1900-02-28", "JULIAN"),
    }
    for name, data in seeds.items():
        write("convert_calendar", name, data)


def convert_classic_seeds():
    """Heads of classic netCDF files (8 bytes of file size first): the
    shipped example whole and cut by a byte, and the 64-bit offset and CDF-5
    forms of a small file made by ncgen."""
    path = os.path.join(HERE, "..", "examples", "pr_day_example.nc")
    with open(path, "rb") as f:
        data = f.read()
    write("convert_classic", "example", struct.pack("<Q", len(data)) + data[:2048])
    write("convert_classic", "example_cut", struct.pack("<Q", len(data) - 1) + data[:2048])
    cdl = ("netcdf f {\ndimensions: time = UNLIMITED ; lat = 1 ; lon = 2 ;\nvariables:\n"
           "  double time(time) ; time:units = \"days since 2000-01-01\" ;\n"
           "  float pr(time, lat, lon) ; pr:units = \"mm/day\" ; pr:_FillValue = -1.f ;\n"
           "  short q(lat, lon) ;\n"
           "data:\n  time = 0, 1, 2 ;\n  pr = 1, 2, 3, 4, 5, 6 ;\n  q = 1, 2 ;\n}\n")
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "f.cdl"), "w") as f:
            f.write(cdl)
        for kind in ("64-bit-offset", "cdf5"):
            out = os.path.join(tmp, kind + ".nc")
            subprocess.run(["ncgen", "-k", kind, "-o", out, os.path.join(tmp, "f.cdl")],
                           check=True)
            with open(out, "rb") as f:
                data = f.read()
            write("convert_classic", kind, struct.pack("<Q", len(data)) + data)


def main():
    rng = random.Random(5)
    for name, text in MANIFESTS.items():
        write("manifest", name, text.encode("latin-1"))
    write("freeform", "numbers", b"\x55 1981032  12.5\n\n 7,8 , 9\n1.2E-05 -3 +4 .5 5. x\n")
    write("command_line", "full", b"obs.wtd\0gcm.txt\0" b"1981\0" b"1983\0" b"1\0" b"365\0"
          b"0.1\0" b"1\0" b"0")
    write("command_line", "six", b"obs.wtd\0gcm.txt\0" b"1981\0" b"1983\0" b"305\0" b"59")
    for name, (d1, d2) in {"inside": (60, 90), "across": (305, 59), "one": (45, 45)}.items():
        write("weather_extract", name,
              pick(1, 365, d1) + pick(1, 365, d2) + b"1999\0" b"2001\0" + wtd(1999, 2, rng).encode())
    write("gcm_prepare", "mixed", gcm(1999, 1, rng, [0, 1, 2]))
    write("gcm_prepare", "cleaned", gcm(2000, 1, rng, [1]))
    for method in (-1, 0, 1, 2):
        params = (pick(1999, 2002, 1999) + pick(-1, 3, 2) + pick(1, 365, 1) + pick(1, 365, 365) +
                  pick(0, 40, 2) + pick(-1, 2, method))
        write("whole_run", "method%d" % (method + 1),
              params + wtd(1999, 2, rng).encode() + b"\0" + gcm(1999, 2, rng, [0, 1]).encode())
    params = (pick(1999, 2002, 2000) + pick(-1, 3, 1) + pick(1, 365, 335) + pick(1, 365, 31) +
              pick(0, 40, 0) + pick(-1, 2, 1))
    write("whole_run", "across", params + wtd(1999, 3, rng).encode() + b"\0" +
          gcm(1999, 3, rng, [1]).encode())

    convert_csv_seeds(rng)
    convert_ghcn_seeds()
    convert_calendar_seeds()
    convert_classic_seeds()


if __name__ == "__main__":
    main()
