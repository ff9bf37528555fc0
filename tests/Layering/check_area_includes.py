#!/usr/bin/env python3
"""Fails when an area includes a header of an area it does not depend on.

Reads the area map CMake writes (mirel_write_area_map: one line per area,
"<target>\t<source folder>\t<linked areas>"), gives every source and header
file to the area whose folder holds it most closely (a header folder is the
source folder with "Source" replaced by "Include", when it exists), maps each
quoted include to the area whose include prefix ("Core/", "Engine/",
"Protocols/Model/", ...) it starts with most closely, and reports every
include of an area that is not among the including area's dependencies,
followed transitively.

    check_area_includes.py <area map> <source tree>
    check_area_includes.py --self-test
"""

import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
EXTENSIONS = ('.h', '.hpp', '.inl', '.c', '.cc', '.cpp')


def read_map(path):
    areas = []  # (target, source folder, direct deps), lowest first
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line:
                continue
            fields = line.split('\t')
            if len(fields) != 3:
                sys.exit(f'{path}:{number}: expected "<target>\\t<folder>\\t<deps>", got {line!r}')
            areas.append((fields[0], fields[1], fields[2].split()))
    return areas


def closure(areas):
    # Areas come lowest first, so each dependency's closure is complete when needed.
    reach = {}
    for target, _, deps in areas:
        seen = set()
        for dep in deps:
            seen.add(dep)
            seen |= reach.get(dep, set())
        reach[target] = seen
    return reach


def include_prefix(folder):
    # "Tamarind/Source/Engine/TextureCache" -> "Engine/TextureCache/"
    parts = folder.split('/')
    if 'Source' not in parts:
        return None
    rest = parts[parts.index('Source') + 1:]
    return '/'.join(rest) + '/' if rest else None


def owner(path, folders):
    best = None
    for folder, target in folders:
        if (path == folder or path.startswith(folder + '/')) and (best is None or len(folder) > len(best[0])):
            best = (folder, target)
    return best[1] if best else None


def check(map_path, root):
    areas = read_map(map_path)
    reach = closure(areas)
    folders = []   # (folder relative to root, target): sources and headers
    prefixes = []  # (include prefix, target)
    for target, folder, _ in areas:
        folders.append((folder, target))
        prefix = include_prefix(folder)
        if prefix:
            prefixes.append((prefix, target))
            parts = folder.split('/')
            parts[parts.index('Source')] = 'Include'
            headers = '/'.join(parts)
            if os.path.isdir(os.path.join(root, headers)):
                folders.append((headers, target))
    prefixes.sort(key=lambda p: len(p[0]), reverse=True)

    problems = []
    scanned = set()
    for folder, _ in folders:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(EXTENSIONS):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                if path in scanned:
                    continue
                scanned.add(path)
                area = owner(path, folders)
                with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    header = match.group(1)
                    used = next((t for p, t in prefixes if header.startswith(p)), None)
                    if used and used != area and used not in reach[area]:
                        line = text.count('\n', 0, match.start()) + 1
                        problems.append(f'{path}:{line}: {area} includes "{header}" of {used}, '
                                        f'which is not among its dependencies')
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} include(s) reach an area that is not a dependency: declare the '
              'dependency (lower areas only) or cut the edge with an interface the lower area owns')
    return 1 if problems else 0


def self_test():
    # Two areas, Low below High: High may include Low, Low may not include High.
    with tempfile.TemporaryDirectory() as root:
        files = {
            'L/Source/Low/Low.cpp': '#include "Low/Low.h"\n',
            'L/Include/Low/Low.h': '#pragma once\n#include <vector>\n#include "Local.h"\n',
            'L/Source/High/High.cpp': '#include "High/High.h"\n#include "Low/Low.h"\n',
            'L/Include/High/High.h': '#pragma once\n',
        }
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        area_map = os.path.join(root, 'areas.txt')
        with open(area_map, 'w') as f:
            f.write('Low\tL/Source/Low\t\nHigh\tL/Source/High\tLow\n')
        if check(area_map, root) != 0:
            print('self-test: a clean tree failed')
            return 1
        with open(os.path.join(root, 'L/Include/Low/Low.h'), 'a') as f:
            f.write('#include "High/High.h"\n')
        print('self-test: an upward include must be reported:')
        if check(area_map, root) != 1:
            print('self-test: an upward include passed')
            return 1
    return 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(check(sys.argv[1], sys.argv[2]))
