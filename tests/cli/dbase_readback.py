"""Reads a dBASE table with python3-dbfread and python3-dbf and compares every value with
errlog's JSON dump of it. Usage: dbase_readback.py TABLE.DBF DUMP.json
python3-dbf reads dBASE III and FoxPro tables only (its dBASE IV memo support is marked
non-functional), so a dBASE IV table with memos is read by dbfread alone.
Exits 1 naming the first difference."""
import datetime
import json
import sys

import dbf
import dbfread


def normal(value):
    """One form for both readers and the dump: blank is None, dates are ISO text."""
    if isinstance(value, str):
        value = value.rstrip(" ")
        return value if value else None
    if isinstance(value, datetime.datetime):
        return value.isoformat()
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        return float(value)
    try:  # Decimal
        return float(value)
    except (TypeError, ValueError):
        return value


def compare(reader, rows, expected):
    if len(rows) != len(expected):
        sys.exit(f"{reader}: {len(rows)} rows, errlog dumped {len(expected)}")
    for number, (got, want) in enumerate(zip(rows, expected), start=1):
        for name, value in want.items():
            key = next((k for k in got if k.lower() == name.lower()), None)
            if key is None:
                sys.exit(f"{reader}: row {number} has no field {name}")
            a, b = normal(got[key]), normal(value)
            if isinstance(a, float) and isinstance(b, float):
                same = abs(a - b) <= 1e-9 * max(1.0, abs(b))
            else:
                same = a == b
            if not same:
                sys.exit(f"{reader}: row {number} field {name}: {a!r}, errlog {b!r}")


def main():
    table, dump = sys.argv[1], sys.argv[2]
    with open(dump, encoding="utf-8") as f:
        expected = json.load(f)

    rows = [dict(r) for r in dbfread.DBF(table, load=True).records]
    compare("dbfread", rows, expected)

    with open(table, "rb") as f:
        version = f.read(1)[0]
    if version not in (0x03, 0x83, 0xF5, 0x30, 0x31):
        print(f"{len(expected)} rows read alike by dbfread")
        return
    t = dbf.Table(table)
    t.open(dbf.READ_ONLY)
    try:
        names = t.field_names
        rows = [{n: r[n] for n in names} for r in t if not dbf.is_deleted(r)]
    finally:
        t.close()
    compare("dbf", rows, expected)
    print(f"{len(expected)} rows read alike by dbfread and dbf")


main()
