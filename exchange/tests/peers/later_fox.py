#!/usr/bin/python3
"""FoxPro tables of the later kind (signature 0x30, hidden null flags) through
python3-dbf, for the table dataset's tests.

  later_fox.py make TABLE   creates TABLE: NAME C(8) null, AMT N(8,2) null,
                            OK L null, QTY I null, CODE C(10); record 1 all
                            null but CODE, record 2 values everywhere
  later_fox.py memo TABLE   creates TABLE: NAME C(8) null, NOTE M; record 1
                            no name and an empty memo, record 2 both
  later_fox.py dump TABLE   prints each record's fields joined by '|',
                            '<null>' where python3-dbf reads no value

python3-dbf gives each nullable field the null bit of its position in the
field list; the nullable fields come first here, so that is the bit the
table format gives them too.
"""
import sys

import dbf

if sys.argv[1] == 'make':
    table = dbf.Table(sys.argv[2], 'NAME C(8) null; AMT N(8,2) null; OK L null; QTY I null; CODE C(10)',
                      dbf_type='vfp')
    table.open(dbf.READ_WRITE)
    table.append((dbf.Null, dbf.Null, dbf.Null, dbf.Null, 'first'))
    table.append(('Smith', 12.5, True, 42, 'second'))
    table.close()
elif sys.argv[1] == 'memo':
    table = dbf.Table(sys.argv[2], 'NAME C(8) null; NOTE M', dbf_type='vfp')
    table.open(dbf.READ_WRITE)
    table.append((dbf.Null, ''))
    table.append(('Smith', 'memo two'))
    table.close()
else:
    table = dbf.Table(sys.argv[2])
    table.open(dbf.READ_ONLY)
    for record in table:
        out = []
        for name in table.field_names:
            value = record[name]
            if value is dbf.Null or value is None:
                out.append('<null>')
            elif isinstance(value, str):
                out.append(value.rstrip())
            elif isinstance(value, float):
                out.append('%.2f' % value)
            else:
                out.append(str(value))
        print('|'.join(out))
    table.close()
