#!/usr/bin/env python3
"""Turns the step recordings of Harbour's tests/rddtest (ntxcl52.prg, ntxcl53.prg,
cdxcl52.prg, cdxcl53.prg: each RDDTESTF/RDDTESTC line one step with the
{RECNO(), BOF(), EOF(), FOUND()} and return value the Clipper runtime gave)
into the tab-separated step tables beside this script.

    convert.py <folder with the four .prg files>

Each output line: line of the recording, kind (F: the step has a return value,
C: a command), return value, RECNO, BOF, EOF, FOUND, the step, and what the
replay does with it ("" replays it; otherwise why it is left out).  See README.md
for the rules that leave steps out."""
import difflib
import re
import sys

STEP = re.compile(r'^RDDTEST([FC]) (.*)$')
STATE = re.compile(r'\{(\d+),(\.[tf]\.),(\.[tf]\.),(\.[tf]\.)\}, (.*)$', re.I)


def parse(path):
    steps = []
    for no, line in enumerate(open(path, encoding='latin-1'), 1):
        line = line.rstrip('\r\n')
        m = STEP.match(line)
        if not m:
            continue
        kind, rest = m.groups()
        ret = ''
        if kind == 'F':
            # The return value ends at the ", {" that opens the state.
            cut = rest.index(', {')
            ret, rest = rest[:cut], rest[cut + 2:]
        s = STATE.match(rest)
        recno, bof, eof, found, action = s.groups()
        action = re.sub(r'\s*;\s*', '; ', action.strip())
        steps.append(dict(line=no, kind=kind, ret=ret, recno=int(recno), bof=bof.upper() == '.T.',
                          eof=eof.upper() == '.T.', found=found.upper() == '.T.', action=action, skip=''))
    return steps


def state(s):
    return (s['ret'].lower(), s['recno'], s['bof'], s['eof'], s['found'])


def canon(action):
    # INDEX ON ... TO TG_C (NTX) and INDEX ON ... TAG TG_C TO "_tst" (CDX) are one step.
    a = action.upper().replace(' TAG TG_C TO "_TST"', ' TO TG_C').replace(' TAG TG_N TO "_TST"', ' TO TG_N')
    return a


def scoped(steps):
    """Per step whether a scope stands on the active order (only Clipper 5.3's
    CDX recording sets scopes): such steps pair with no step of the others."""
    out, on = [], set()
    for s in steps:
        a = s['action'].upper()
        m = re.match(r'ORDSCOPE\((\d),(.*)\)$', a)
        if m:
            if m.group(2).strip() == 'NIL':
                on.discard(m.group(1))
            else:
                on.add(m.group(1))
        elif a.startswith('INDEX '):
            on.clear()
        elif a == 'ORDDESCEND(,,.T.)':
            on.add('descend')
        elif a == 'ORDDESCEND(,,.F.)':
            on.discard('descend')
        out.append(bool(on))
    return out


def align(a, b):
    """Pairs of indexes of steps with the same action, in order."""
    sa, sb = scoped(a), scoped(b)
    sm = difflib.SequenceMatcher(a=[canon(s['action']) + ('#' if f else '') for s, f in zip(a, sa)],
                                 b=[canon(s['action']) + ('#' if f else '') for s, f in zip(b, sb)],
                                 autojunk=False)
    pairs = {}
    for block in sm.get_matching_blocks():
        for k in range(block.size):
            pairs[block.a + k] = block.b + k
    return pairs


SEEK = re.compile(r'^DBSEEK\((.*),\s*\.([TF])\.\s*,\s*\.([TF])\.\)$', re.I)


def seek_parts(action):
    m = SEEK.match(action)
    return m.groups() if m else None


def mark(steps, version, driver):
    for s in steps:
        if s['line'] < 16:
            s['skip'] = 'before USE: no work area, which the C interface answers with an error'
            continue
        p = seek_parts(s['action'])
        if p:
            key = p[0].strip()
            if driver == 'ntx' and not key.startswith(('"', 'padr', "'")):
                s['skip'] = 'a number sought in a character order: tq_Seek takes texts'
            elif (version == '52' or driver == 'ntx') and p[2].upper() == 'T':
                s['skip'] = 'this driver has no SEEK LAST (it ignores the third argument of DBSEEK)'
        if s['action'].startswith('ORDSCOPE({}'):
            s['skip'] = 'an array as the scope number: nothing the C interface can say'
        if re.match(r'ORDSCOPE\([23]\)$', s['action']):
            s['skip'] = 'scope numbers 2 and 3: nothing the C interface can say'


def main(folder):
    rec = {name: parse(f'{folder}/{name}.prg') for name in ('ntxcl52', 'ntxcl53', 'cdxcl52', 'cdxcl53')}
    for name, steps in rec.items():
        mark(steps, name[-2:], name[:3])
    # Where the two versions of one driver disagree, one rule per driver: the
    # engine keeps the step that agrees with Clipper 5.3's NTX driver, and the
    # other version's step is left out.
    ntx53 = rec['ntxcl53']
    for driver in ('ntx', 'cdx'):
        old, new = rec[driver + 'cl52'], rec[driver + 'cl53']
        pairs = align(old, new)
        to_ntx_old = align(old, ntx53)
        to_ntx_new = align(new, ntx53)
        for i, j in pairs.items():
            if state(old[i]) == state(new[j]):
                continue
            ref_old = to_ntx_old.get(i)
            ref_new = to_ntx_new.get(j)
            old_agrees = ref_old is not None and state(ntx53[ref_old]) == state(old[i])
            new_agrees = ref_new is not None and state(ntx53[ref_new]) == state(new[j])
            if old_agrees and not new_agrees:
                loser, other = new[j], 'Clipper 5.2'
            else:
                loser, other = old[i], 'Clipper 5.3'
            if not loser['skip']:
                loser['skip'] = f'{other} gives another result here (one rule per driver)'
    # Steps of one version that the alignment cannot pair (the other version
    # runs them in another context), named by their lines: where 5.3 shows the
    # same step in the same state of the order elsewhere in its recording.
    unpaired = {
        ('cdxcl52', 96): 'Clipper 5.3 gives another result here (its line 78; one rule per driver)',
        ('cdxcl52', 98): 'Clipper 5.3 gives another result here (its line 80; one rule per driver)',
        ('cdxcl52', 258): 'Clipper 5.3 gives another result here (its line 439; one rule per driver)',
        ('cdxcl52', 263): 'Clipper 5.3 gives another result here (its line 448; one rule per driver)',
    }
    for name, steps in rec.items():
        for s in steps:
            if (name, s['line']) in unpaired and not s['skip']:
                s['skip'] = unpaired[(name, s['line'])]
    # A step that does not move shows the state of the step before: left out
    # when that one is.
    still = re.compile(r'^(ORDSETFOCUS|SET DELETE|FLOCK|DBCOMMIT|DBUNLOCK|DBORDERINFO|ORDSCOPE|ORDDESCEND)', re.I)
    for steps in rec.values():
        for prev, s in zip(steps, steps[1:]):
            if not s['skip'] and prev['skip'] and still.match(s['action']) and prev['line'] >= 16:
                s['skip'] = 'shows the state of the step before, which is left out'
    for name, steps in rec.items():
        out = name.replace('cl', '') + '.tsv'
        with open(out, 'w', encoding='latin-1') as f:
            f.write('# line\tkind\treturn\trecno\tbof\teof\tfound\tstep\tleft out because\n')
            for s in steps:
                f.write('\t'.join([str(s['line']), s['kind'], s['ret'], str(s['recno']), 'T' if s['bof'] else 'F',
                                   'T' if s['eof'] else 'F', 'T' if s['found'] else 'F', s['action'], s['skip']])
                        + '\n')
        kept = sum(1 for s in steps if not s['skip'])
        print(f'{out}: {len(steps)} steps, {kept} replayed')


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else '.')
