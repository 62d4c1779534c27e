"""Peer of the record-encoding test: Python's own calendar says what the day numbers and
millisecond counts of the dataset model's date, time and date-time encodings must be.

Input lines: year month day hour minute second millisecond
Output lines: date time datetime, where date is date.toordinal() (0001-01-01 is day 1), time is
the milliseconds of the day and datetime is date * 86400000 + time.
"""
import datetime
import sys

with open(sys.argv[1]) as source, open(sys.argv[2], "w") as target:
    for line in source:
        if not line.strip():
            continue
        y, mo, d, h, mi, s, ms = (int(x) for x in line.split())
        day = datetime.date(y, mo, d).toordinal()
        time = ((h * 60 + mi) * 60 + s) * 1000 + ms
        target.write(f"{day} {time} {day * 86400000 + time}\n")
