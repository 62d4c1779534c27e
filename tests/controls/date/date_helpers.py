#!/usr/bin/env python3
"""The independent side of the date-helper tests: Python's datetime and calendar say what the
month lengths are and where one-month steps and month and year ends land.

Usage:
  date_helpers.py months OUTPUT
      One line per year 1..9999: year, 1 when it is a leap year (else 0), then the lengths of its
      twelve months; separated by blanks.
  date_helpers.py steps INPUT OUTPUT
      INPUT holds one case per line: ordinal (date.toordinal(), 0001-01-01 = 1), milliseconds
      since midnight, and a target year, month and day. OUTPUT has one line per case with six
      results, each an ordinal and milliseconds, or "- -" when the result lies outside
      0001-01-01..9999-12-31: the next month, the previous month, the start of the month, the
      end of the month, the end of the year (each the same time of day) and the target date
      with the case's time of day. A one-month step keeps the day, or takes the last day of the
      new month when that is shorter.
"""
import calendar
import sys
from datetime import date


def months(out):
    with open(out, "w") as f:
        for year in range(1, 10000):
            lengths = [calendar.monthrange(year, m)[1] for m in range(1, 13)]
            f.write(" ".join(str(x) for x in [year, int(calendar.isleap(year))] + lengths) + "\n")


def shifted(year, month, day):
    """The ordinal of (year, month, min(day, length)), or None outside years 1..9999."""
    if year < 1 or year > 9999:
        return None
    return date(year, month, min(day, calendar.monthrange(year, month)[1])).toordinal()


def steps(inp, out):
    lines = []
    with open(inp) as f:
        for line in f:
            if not line.strip():
                continue
            ordinal, ms, ty, tm, td = (int(x) for x in line.split())
            d = date.fromordinal(ordinal)
            nxt = shifted(d.year + (d.month == 12), 1 if d.month == 12 else d.month + 1, d.day)
            prv = shifted(d.year - (d.month == 1), 12 if d.month == 1 else d.month - 1, d.day)
            start = date(d.year, d.month, 1).toordinal()
            end = date(d.year, d.month, calendar.monthrange(d.year, d.month)[1]).toordinal()
            year_end = date(d.year, 12, 31).toordinal()
            target = date(ty, tm, td).toordinal()
            results = []
            for r in (nxt, prv, start, end, year_end, target):
                results.append("- -" if r is None else "%d %d" % (r, ms))
            lines.append(" ".join(results))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if sys.argv[1] == "months":
        months(sys.argv[2])
    else:
        steps(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
