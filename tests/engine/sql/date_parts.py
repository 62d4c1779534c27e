#!/usr/bin/env python3
"""The independent side of the date-part tests: Python's datetime says what each day number
(date.toordinal(), 0001-01-01 = 1) and time of day decode to.

Usage: date_parts.py OUTPUT
Writes one line per case: ordinal, milliseconds since midnight, year, month, day, hour, minute,
second, millisecond, ISO weekday (Monday = 1), English day name, English month name; separated
by blanks. The cases cover year 1, leap days by the 4, 100 and 400 rules, the days around
1899-12-30 (day 0 of the class library's date-time), the last days of year 9999 and a stride
through the whole range.
"""
import sys
from datetime import date, timedelta


def ordinals():
    seen = set()
    result = []

    def add(o):
        if 1 <= o <= date(9999, 12, 31).toordinal() and o not in seen:
            seen.add(o)
            result.append(o)

    for o in range(1, 400):  # the whole of year 1 and into year 2
        add(o)
    for year in (4, 100, 400, 1600, 1700, 1900, 2000, 2024, 2100, 9996):
        start = date(year, 2, 26).toordinal()
        for o in range(start, start + 5):
            add(o)
    start = date(1899, 12, 27).toordinal()
    for o in range(start, start + 7):
        add(o)
    end = date(9999, 12, 31).toordinal()
    for o in range(end - 6, end + 1):
        add(o)
    for o in range(1, end + 1, 9973):
        add(o)
    return result


def main():
    out = sys.argv[1]
    lines = []
    for i, o in enumerate(ordinals()):
        d = date.fromordinal(o)
        if i % 50 == 0:
            ms = 0
        elif i % 50 == 1:
            ms = 86399999
        else:
            ms = (o * 7919 + 12345) % 86400000
        t = timedelta(milliseconds=ms)
        hour, rest = divmod(t.seconds, 3600)
        minute, second = divmod(rest, 60)
        lines.append(" ".join(str(x) for x in (
            o, ms, d.year, d.month, d.day, hour, minute, second, t.microseconds // 1000,
            d.isoweekday(), d.strftime("%A"), d.strftime("%B"))))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
