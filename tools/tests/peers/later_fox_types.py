#!/usr/bin/python3
"""FoxPro tables of the later kind with their own field types, through
python3-dbf (which reads and writes the signatures 0x30 and 0x31), for the
structure editor's tests.

  later_fox_types.py header TABLE   prints the signature byte (hex), then one
                                    line per field descriptor as the file
                                    holds it: NAME TYPE WIDTH FLAGS NEXT STEP
                                    (flags in hex; python3-dbf is not asked)
  later_fox_types.py dump TABLE     prints each record's fields joined by
                                    '|', '<null>' where python3-dbf reads no
                                    value
  later_fox_types.py append TABLE V1 V2 ...
                                    appends a record through python3-dbf:
                                    each value as text ('<null>' no value),
                                    read as the field's type wants it

python3-dbf gives each nullable field the null bit of its position in the
field list; the nullable fields come first in the tests' tables, so that is
the bit the table format gives them too.
"""
import datetime
import decimal
import struct
import sys

import dbf


def header(path):
    data = open(path, 'rb').read()
    print('%02x' % data[0])
    size = struct.unpack('<H', data[8:10])[0]
    at = 32
    while at + 32 <= size and data[at] != 0x0D:
        d = data[at:at + 32]
        name = d[:11].split(b'\0')[0].decode('ascii')
        next_value = struct.unpack('<I', d[19:23])[0]
        print('%s %s %d %02x %d %d' % (name, chr(d[11]), d[16], d[18], next_value, d[23]))
        at += 32


def text(value):
    if value is dbf.Null or value is None:
        return '<null>'
    if isinstance(value, str):
        return value.rstrip()
    if isinstance(value, float):
        return '%.2f' % value
    if isinstance(value, decimal.Decimal):
        return '%.4f' % value
    if isinstance(value, datetime.datetime):
        return value.strftime('%Y-%m-%d %H:%M:%S')
    return str(value)


def dump(path):
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    for record in table:
        print('|'.join(text(record[name]) for name in table.field_names))
    table.close()


def append(path, values):
    table = dbf.Table(path)
    table.open(dbf.READ_WRITE)
    row = []
    for name, value in zip(table.field_names, values):
        kind = chr(table.field_info(name)[0])
        if value == '<null>':
            row.append(dbf.Null)
        elif kind == 'I':
            row.append(int(value))
        elif kind in 'NFBY':
            row.append(decimal.Decimal(value) if kind == 'Y' else float(value))
        elif kind == 'T':
            row.append(datetime.datetime.strptime(value, '%Y-%m-%d %H:%M:%S'))
        elif kind == 'L':
            row.append(value == 'T')
        else:
            row.append(value)
    table.append(tuple(row))
    table.close()


if sys.argv[1] == 'header':
    header(sys.argv[2])
elif sys.argv[1] == 'dump':
    dump(sys.argv[2])
else:
    append(sys.argv[2], sys.argv[3:])
