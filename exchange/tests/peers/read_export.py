#!/usr/bin/python3
"""Reads an export file with an independent reader and prints one line per
row, each value as the hex of its bytes (Latin-1), values joined by '|'.

  read_export.py csv FILE        python's csv module (RFC 4180 quoting)
  read_export.py tab FILE        python's csv module, tab separated, no quoting
  read_export.py csv-tab FILE    python's csv module, tab separated, quoted values
  read_export.py html FILE       html.parser: the cells of every table row, the
                                 file decoded by its meta charset, each value
                                 as the hex of its Windows-1252
  read_export.py html-utf8 FILE  the same, each value as the hex of its UTF-8
"""
import csv
import re
import sys
from html.parser import HTMLParser


def ansi(value):
    """Windows-1252 bytes of a text; the page's five undefined bytes stand
    for the C1 controls of the same number."""
    out = b''
    for ch in value:
        try:
            out += ch.encode('cp1252')
        except UnicodeEncodeError:
            out += ch.encode('latin-1')
    return out


def emit(rows, encode=lambda value: value.encode('latin-1')):
    for row in rows:
        print('|'.join(encode(value).hex() for value in row))


def read_csv(path, **options):
    with open(path, newline='', encoding='latin-1') as f:
        emit(csv.reader(f, **options))


class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.row, self.cell = [], None, None

    def handle_starttag(self, tag, attrs):
        if tag == 'tr':
            self.row = []
        elif tag in ('td', 'th'):
            self.cell = ''
        elif tag == 'br' and self.cell is not None:
            self.cell += '\n'
        elif tag == 'input' and self.cell is not None:
            self.cell += 'T' if any(name == 'checked' for name, _ in attrs) else 'F'

    def handle_endtag(self, tag):
        if tag in ('td', 'th') and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == 'tr' and self.row is not None:
            self.rows.append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


kind, path = sys.argv[1], sys.argv[2]
if kind == 'csv':
    read_csv(path)
elif kind == 'csv-tab':
    read_csv(path, delimiter='\t')
elif kind == 'tab':
    read_csv(path, delimiter='\t', quoting=csv.QUOTE_NONE)
elif kind in ('html', 'html-utf8'):
    with open(path, 'rb') as f:
        raw = f.read()
    # As a browser does: the page's own charset label decides.
    label = re.search(rb'<meta charset="([^"]+)"', raw)
    charset = label.group(1).decode('ascii') if label else 'latin-1'
    parser = Cells()
    parser.feed(raw.decode(charset))
    parser.close()
    emit(parser.rows, (lambda value: value.encode('utf-8')) if kind == 'html-utf8' else ansi)
