#!/usr/bin/python3
"""FoxPro tables of the later kind (signature 0x30, hidden null flags) through
python3-dbf, for the structure editor's tests.

  later_fox_nulls.py make TABLE   creates TABLE: NAME C(8) null, AMT N(8,2)
                                  null, OK L null, CODE C(10), NOTE M;
                                  record 1 null in the nullable fields,
                                  record 2 values everywhere
  later_fox_nulls.py dump TABLE   prints the signature byte (hex), then each
                                  record's fields joined by '|', '<null>'
                                  where python3-dbf reads no value

python3-dbf gives each nullable field the null bit of its position in the
field list; the nullable fields come first here, so that is the bit the
table format gives them too.
"""
import sys

import dbf

if sys.argv[1] == 'make':
    table = dbf.Table(sys.argv[2], 'NAME C(8) null; AMT N(8,2) null; OK L null; CODE C(10); NOTE M',
                      dbf_type='vfp')
    table.open(dbf.READ_WRITE)
    table.append((dbf.Null, dbf.Null, dbf.Null, 'first', 'memo one'))
    table.append(('Smith', 12.5, True, 'second', 'memo two'))
    table.close()
else:
    print('%02x' % open(sys.argv[2], 'rb').read(1)[0])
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
