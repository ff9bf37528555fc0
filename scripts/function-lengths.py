#!/usr/bin/env python3
"""The longest functions of our own code, from universal-ctags' start and end lines.

    scripts/function-lengths.py            # the top 20 under Tamarind, SDK, ZEMO, Host, StandIn
    scripts/function-lengths.py 50 ZEMO    # the top 50 under ZEMO

Each row: lines from the signature to the closing brace (blank lines included),
the same without blank lines, the qualified name, file:line. Tests, benchmarks
and fuzz targets are left out; so are C files (ctags' C++ parser only).
"""
import json
import os
import subprocess
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 20
folders = sys.argv[2:] or ['Tamarind', 'SDK', 'ZEMO', 'Host', 'StandIn']
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
tags = subprocess.run(['ctags', '-R', '--languages=C++', '--kinds-C++=f', '--fields=+neS', '--extras=+q',
                       '--output-format=json', '-f', '-'] + folders,
                      cwd=root, capture_output=True, text=True, check=True).stdout
files = {}
rows = {}
for line in tags.splitlines():
    tag = json.loads(line)
    if 'end' not in tag:
        continue
    path = tag['path']
    if path not in files:
        with open(os.path.join(root, path), errors='replace') as f:
            files[path] = f.read().split('\n')
    body = files[path][tag['line'] - 1:tag['end']]
    name = tag['name']
    if tag.get('scope') and '::' not in name:
        name = tag['scope'] + '::' + name
    key = (path, tag['line'])
    # --extras=+q gives each function twice; keep the qualified name.
    if key not in rows or len(name) > len(rows[key][2]):
        rows[key] = (len(body), sum(1 for l in body if l.strip()), name, f'{path}:{tag["line"]}')
for total, nonblank, name, where in sorted(rows.values(), reverse=True)[:count]:
    print(f'{total:5d} {nonblank:5d}  {name.removeprefix("mirel::")}  {where}')
