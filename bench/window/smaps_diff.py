#!/usr/bin/env python3
"""Which mappings of a process grew between two /proc/PID/smaps copies (soak.mjs's SOAK_SMAPS).

    bench/window/smaps_diff.py before.smaps after.smaps [FIELD]

Mappings are grouped by what backs them (a file, [heap], [stack], or anonymous memory by its size class,
since an allocator's regions keep their size but not their address); FIELD is Anonymous by default.
"""
import collections
import re
import sys

HEADER = re.compile(r'^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$')


def groups(path, field):
    sizes = collections.Counter()
    counts = collections.Counter()
    key = None
    with open(path) as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                start, end, perms, name = int(m[1], 16), int(m[2], 16), m[3], m[4].strip()
                length = (end - start) // 1024
                if not name:
                    # Size classes: an allocator maps regions of a few fixed sizes.
                    bucket = 1 << max(0, (length - 1).bit_length())
                    name = f'[anon {perms} <= {bucket} kB]'
                key = name
                counts[key] += 1
                continue
            if line.startswith(field + ':'):
                sizes[key] += int(line.split()[1])
    return sizes, counts


def main():
    before, after = sys.argv[1], sys.argv[2]
    field = sys.argv[3] if len(sys.argv) > 3 else 'Anonymous'
    a, ac = groups(before, field)
    b, bc = groups(after, field)
    rows = sorted(set(a) | set(b), key=lambda k: b[k] - a[k], reverse=True)
    print(f'{field} in kB: before, after, change, mappings before -> after')
    for k in rows:
        if a[k] or b[k]:
            print(f'{a[k]:>9} {b[k]:>9} {b[k] - a[k]:>+9}  {ac[k]:>4} -> {bc[k]:<4} {k}')
    print(f'{sum(a.values()):>9} {sum(b.values()):>9} {sum(b.values()) - sum(a.values()):>+9}  total')


if __name__ == '__main__':
    main()
