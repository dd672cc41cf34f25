#!/usr/bin/python3
"""Reads a DBF table through python3-dbf in the code page its header names
(byte 29), as another program would, and prints the code page's name on the
first line, then one line per record: the named fields as the hex of their
text in UTF-8, separated by '|' (character fields right-trimmed, memos whole).
A table whose text does not decode in its code page fails here."""
import sys

import dbf

table = dbf.Table(sys.argv[1])
table.open(dbf.READ_ONLY)
print(table.codepage.name)
names = [name.lower() for name in sys.argv[2:]]
for record in table:
    out = []
    for name in names:
        value = record[name]
        text = '' if value is None else str(value)
        info = table.field_info(name)
        kind = chr(info.field_type) if isinstance(info.field_type, int) else str(info.field_type)
        if kind != 'M':
            text = text.rstrip()
        out.append(text.encode('utf-8').hex())
    print('|'.join(out))
table.close()
