#!/usr/bin/python3
"""Makes a FoxPro table of the later kind (4-byte memo references) through
python3-dbf, then lays its memos out at chosen blocks of the FPT file.

  memo_blocks.py TABLE COUNT BLOCK...

TABLE gets COUNT records (NAME C(10) "recN", NOTE M "needle N").  Record N's
memo goes to block BLOCK[N-1] when that many blocks are given, else to the
next free block after the ones named; every memo takes one block.
"""
import struct
import sys

import dbf

path, count, chosen = sys.argv[1], int(sys.argv[2]), [int(b) for b in sys.argv[3:]]
table = dbf.Table(path, 'NAME C(10); NOTE M', dbf_type='vfp')
table.open(dbf.READ_WRITE)
for n in range(1, count + 1):
    table.append(('rec%d' % n, 'needle %d' % n))
table.close()

fpt_path = path[:-4] + '.fpt'
fpt = bytearray(open(fpt_path, 'rb').read())
block_size = struct.unpack('>H', fpt[6:8])[0]
first = (512 + block_size - 1) // block_size
table_bytes = bytearray(open(path, 'rb').read())
header_size, record_size = struct.unpack('<HH', table_bytes[8:12])
note_offset = 1 + 10

used = set(chosen)
blocks = []
free = first
for n in range(1, count + 1):
    if n <= len(chosen):
        blocks.append(chosen[n - 1])
        continue
    while free in used:
        free += 1
    blocks.append(free)
    used.add(free)

memo = bytearray(fpt[:512])
memo.extend(b'\0' * ((max(blocks) + 1) * block_size - len(memo)))
for n, block in enumerate(blocks, 1):
    text = b'needle %d' % n
    assert len(text) + 8 <= block_size
    at = block * block_size
    memo[at:at + 8 + len(text)] = struct.pack('>II', 1, len(text)) + text
    ref = header_size + (n - 1) * record_size + note_offset
    table_bytes[ref:ref + 4] = struct.pack('<I', block)
memo[0:4] = struct.pack('>I', max(blocks) + 1)
open(fpt_path, 'wb').write(memo)
open(path, 'wb').write(table_bytes)
