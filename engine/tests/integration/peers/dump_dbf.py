#!/usr/bin/python3
"""Dumps a DBF table through python3-dbf, one line per record:
deleted|field|field|... with memos as length:md5."""
import hashlib
import sys

import dbf

table = dbf.Table(sys.argv[1])
table.open(dbf.READ_ONLY)
names = table.field_names
for record in table:
    out = ['D' if dbf.is_deleted(record) else '-']
    for name in names:
        info = table.field_info(name)
        value = record[name]
        kind = chr(info.field_type) if isinstance(info.field_type, int) else str(info.field_type)
        if kind in ('M', 'B', 'G', 'P'):
            raw = value if isinstance(value, bytes) else (value or '').encode('latin-1')
            out.append('%d:%s' % (len(raw), hashlib.md5(raw).hexdigest()))
        elif kind == 'N':
            out.append('' if value is None else '%.2f' % value)
        elif kind == 'L':
            out.append('' if value is None else ('T' if value else 'F'))
        elif kind == 'D':
            out.append('' if not value else value.strftime('%Y%m%d'))
        else:
            out.append(('' if value is None else str(value)).rstrip())
    print('|'.join(out))
table.close()
