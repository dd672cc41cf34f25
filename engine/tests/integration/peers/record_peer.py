#!/usr/bin/python3
"""Writes and reads one-record tables through python3-dbf for the record codec's
test (engine/tests/storage/record_codec_test.cc).

  record_peer.py write TABLE FLAVOUR FIELDS  creates TABLE (flavour vfp or db3,
                                           FIELDS as python3-dbf takes it) with
                                            one record whose field texts are
                                            the line on standard input
  record_peer.py dump TABLE                 prints the record's field texts

Field texts are joined by '|'.  Each type has one text form: C as stored
without trailing blanks; N with the field's decimals; D YYYYMMDD; L T or F;
M the memo; G its bytes as Latin-1 text; I whole; Y four decimals; B '%.17g'; T
'YYYY-MM-DD HH:MM:SS.mmm'.  No value is the empty text, and a field this
reader refuses is '!'.
"""
import datetime
import decimal
import sys

import dbf


def kind_of(info):
    return chr(info.field_type) if isinstance(info.field_type, int) else str(info.field_type)


def value_of(kind, decimals, text):
    if text == '<null>':
        return dbf.Null
    if text == '':
        return None if kind not in 'CMG' else ('' if kind != 'G' else b'')
    if kind in 'CM':
        return text
    if kind == 'G':
        return text.encode('latin-1')
    if kind in 'NF':
        return int(text) if kind == 'N' and decimals == 0 else float(text)
    if kind == 'D':
        return datetime.date(int(text[0:4]), int(text[4:6]), int(text[6:8]))
    if kind == 'L':
        return text == 'T'
    if kind == 'I':
        return int(text)
    if kind == 'Y':
        return decimal.Decimal(text)
    if kind == 'B':
        return float(text)
    if kind == 'T':
        moment = datetime.datetime.strptime(text[:19], '%Y-%m-%d %H:%M:%S')
        return moment.replace(microsecond=int(text[20:23]) * 1000)
    raise ValueError('type %s' % kind)


def text_of(kind, decimals, value):
    if value is dbf.Null:
        return '<null>'
    if value is None:
        return ''
    if kind == 'C':
        return value.rstrip()
    if kind == 'M':
        return value
    if kind == 'G':
        return value.decode('latin-1')
    if kind in 'NF':
        return str(value) if kind == 'N' and decimals == 0 else '%.*f' % (decimals, value)
    if kind == 'D':
        return '%04d%02d%02d' % (value.year, value.month, value.day) if value else ''
    if kind == 'L':
        return 'T' if value else 'F'
    if kind == 'I':
        return str(value)
    if kind == 'Y':
        return format(value, '.4f')
    if kind == 'B':
        return '%.17g' % value
    if kind == 'T':
        if not value:
            return ''
        return '%04d-%02d-%02d %02d:%02d:%02d.%03d' % (value.year, value.month, value.day, value.hour,
                                                      value.minute, value.second, value.microsecond // 1000)
    raise ValueError('type %s' % kind)


def main():
    if sys.argv[1] == 'write':
        table = dbf.Table(sys.argv[2], sys.argv[4], dbf_type=sys.argv[3])
        table.open(dbf.READ_WRITE)
        texts = sys.stdin.read().rstrip('\n').split('|')
        values = []
        for name, text in zip(table.field_names, texts):
            info = table.field_info(name)
            values.append(value_of(kind_of(info), info.decimal, text))
        table.append(tuple(values))
        table.close()
        return
    table = dbf.Table(sys.argv[2])
    table.open(dbf.READ_ONLY)
    for record in table:
        out = []
        for name in table.field_names:
            info = table.field_info(name)
            try:
                out.append(text_of(kind_of(info), info.decimal, record[name]))
            except Exception:
                out.append('!')
        print('|'.join(out))
    table.close()


main()
