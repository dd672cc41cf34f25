#!/usr/bin/python3
"""Prints the records of a DBF table as python3-dbf reads them, one line per
record: the values separated by "|" (texts without trailing blanks, numbers
and date-times as Python shows them, binary memos as their length)."""
import sys

import dbf

table = dbf.Table(sys.argv[1])
table.open(dbf.READ_ONLY)
for record in table:
    out = []
    for name in table.field_names:
        value = record[name]
        if isinstance(value, bytes):
            out.append('%d bytes' % len(value))
        elif isinstance(value, str):
            out.append(value.rstrip())
        else:
            out.append(str(value))
    print('|'.join(out))
table.close()
