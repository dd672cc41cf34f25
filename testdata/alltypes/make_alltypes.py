#!/usr/bin/python3
"""Writes ALLTYPES.DBF/.FPT: a FoxPro table with a field of every type an
independent xBase implementation (python3-dbf) writes, three records:
values, negative and edge values, and empty fields.  The table layer's tests
read and edit it; run this again only to change the fixture."""
import datetime
import decimal
import os
import sys

import dbf

folder = os.path.dirname(os.path.abspath(sys.argv[0]))
path = os.path.join(folder, 'ALLTYPES.DBF')
for name in ('ALLTYPES.DBF', 'ALLTYPES.FPT'):
    if os.path.exists(os.path.join(folder, name)):
        os.remove(os.path.join(folder, name))

spec = ('NAME C(12); QTY I; PRICE Y; STAMP T; RATIO B; SCORE F(9,3); AMOUNT N(10,2); '
        'SMALL N(4,0); BORN D; OK L; NOTES M; PIC G')
table = dbf.Table(path, spec, dbf_type='vfp')
table.open(dbf.READ_WRITE)
table.append(('Ann', 123456, decimal.Decimal('1234.5678'), datetime.datetime(2020, 1, 2, 3, 4, 5, 678000),
              3.25, 12.5, 4651.11, 42, datetime.date(1977, 11, 7), True, 'first memo', b'\x00\x01\x02GIF'))
table.append(('Bob', -2147483647, decimal.Decimal('-922337203685.4775'), datetime.datetime(1899, 12, 30, 23, 59, 59),
              -1.0e-300, -0.125, -215.26, -999, datetime.date(2038, 1, 19), False, '', b''))
table.append()
table.close()
