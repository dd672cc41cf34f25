#!/usr/bin/python3
"""Reads a DBF table through python3-dbf, an xBase reader independent of
ours, and prints one line per record: the deletion mark ('*' or '-') and the
named fields, separated by '|'.  Character fields are right-trimmed, numbers
printed with their decimals, dates as YYYYMMDD, logicals T/F, memos as hex."""
import sys

import dbf

table = dbf.Table(sys.argv[1], codepage='cp1252')
table.open(dbf.READ_ONLY)
names = [name.lower() for name in sys.argv[2:]]
for record in table:
    out = ['*' if dbf.is_deleted(record) else '-']
    for name in names:
        info = table.field_info(name)
        kind = chr(info.field_type) if isinstance(info.field_type, int) else str(info.field_type)
        value = record[name]
        if kind in ('M', 'B', 'G', 'P'):
            raw = value if isinstance(value, bytes) else (value or '').encode('cp1252')
            out.append(raw.hex())
        elif kind in ('N', 'F'):
            out.append('' if value is None else '%.*f' % (info.decimal, value))
        elif kind == 'L':
            out.append('' if value is None else ('T' if value else 'F'))
        elif kind == 'D':
            out.append('' if not value else value.strftime('%Y%m%d'))
        else:
            out.append(('' if value is None else str(value)).rstrip())
    print('|'.join(out))
table.close()
