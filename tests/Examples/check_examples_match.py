#!/usr/bin/env python3
"""Fails when a header's usage example and its compiled copy differ, or when
a header's example has no copy.

The examples sources (tests/Examples/*.cpp) hold each copy after a line
naming the header as it is included ("// Engine/Menus/Menu.h"). A header's
examples are the blocks of its comments indented by four spaces ("//     code";
a block starts at a line indented by exactly four), less the blocks of skin
XML (their first line starts with "<"); tables, grammars and listings are
indented by two. Each example line, trimmed, must appear in the copy in the
same order, so an edit to one side alone fails.

    check_examples_match.py <source tree>
    check_examples_match.py --self-test
"""

import os
import re
import sys
import tempfile

INCLUDE_ROOTS = ('Tamarind/Include', 'SDK/Include', 'ZEMO/Source', 'Host/Source')
MARKER = re.compile(r'^// ([\w/]+\.h)\s*$')
BLOCK_START = re.compile(r'^(\s*)//     (\S.*)$')


def example_blocks(path):
    """The code blocks of the header's comments, each a list of trimmed lines."""
    blocks, current, indent = [], [], ''
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if current:
                if line.startswith(indent + '//     '):
                    current.append(line[len(indent) + 7:].strip())
                    continue
                blocks.append(current)
                current = []
            match = BLOCK_START.match(line)
            if match:
                indent, current = match.group(1), [match.group(2).strip()]
    if current:
        blocks.append(current)
    return [b for b in blocks if not b[0].startswith('<')]


def copies(path):
    """{header: trimmed non-empty lines of its copy} of one examples source."""
    sections, header = {}, None
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            match = MARKER.match(line)
            if match:
                header = match.group(1)
                if header in sections:
                    raise ValueError(f'{path}:{number}: second copy of {header}')
                sections[header] = []
            elif header and line.strip():
                sections[header].append(line.strip())
    return sections


def find_header(tree, header):
    for root in INCLUDE_ROOTS:
        candidate = os.path.join(tree, root, header)
        if os.path.isfile(candidate):
            return candidate
    return None


def check(tree):
    errors, copied = [], set()
    folder = os.path.join(tree, 'tests', 'Examples')
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.cpp'):
            continue
        source = os.path.join(folder, name)
        try:
            sections = copies(source)
        except ValueError as error:
            errors.append(str(error))
            continue
        copied.update(sections)
        for header, copy in sections.items():
            path = find_header(tree, header)
            if not path:
                errors.append(f'{name}: {header}: no such header')
                continue
            expected = [line for block in example_blocks(path) for line in block if line]
            if not expected:
                errors.append(f'{name}: {header}: the header has no usage example')
                continue
            at = 0
            for line in expected:
                try:
                    at = copy.index(line, at) + 1
                except ValueError:
                    errors.append(f'{name}: {header}: example line not in the copy (or out of order): {line}')
                    break
    for root in INCLUDE_ROOTS:
        for folder, _, names in sorted(os.walk(os.path.join(tree, root))):
            for name in sorted(names):
                path = os.path.join(folder, name)
                header = os.path.relpath(path, os.path.join(tree, root))
                if name.endswith('.h') and header not in copied and example_blocks(path):
                    errors.append(f'{header}: its usage example has no copy in tests/Examples')
    return errors


def self_test():
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, 'Tamarind/Include/Core'))
        os.makedirs(os.path.join(tree, 'tests/Examples'))
        with open(os.path.join(tree, 'Tamarind/Include/Core/Thing.h'), 'w') as f:
            f.write('#pragma once\n// A thing:\n//\n//   "a"  a table, indented by two\n//        its second line\n//\n'
                    '//     <Thing Name="a"/>\n//\n'
                    '//     tm::Thing thing;\n//     thing.Run(2);\n//\n// Main thread.\n\n#include "x.h"\n'
                    'class Thing {\n    // Then:\n    //     thing.Stop();\n    void Stop();\n};\n')
        with open(os.path.join(tree, 'Tamarind/Include/Core/Other.h'), 'w') as f:
            f.write('#pragma once\n// Another:\n//\n//     tm::Other other;\n')
        sample = os.path.join(tree, 'tests/Examples/CoreExamples.cpp')
        good = ('// Core/Thing.h\nvoid ThingExample() {\n    tm::Thing thing;\n    thing.Run(2);\n    thing.Stop();\n}\n'
                '// Core/Other.h\nvoid OtherExample() {\n    tm::Other other;\n}\n')
        with open(sample, 'w') as f:
            f.write(good)
        if check(tree):
            sys.exit(f'self-test: a matching copy failed: {check(tree)}')
        with open(sample, 'w') as f:
            f.write(good.replace('Run(2)', 'Run(3)'))
        errors = check(tree)
        if len(errors) != 1 or 'thing.Run(2);' not in errors[0]:
            sys.exit(f'self-test: a drifted copy was not reported: {errors}')
        with open(sample, 'w') as f:
            f.write(good + '// Core/Missing.h\n')
        errors = check(tree)
        if len(errors) != 1 or 'no such header' not in errors[0]:
            sys.exit(f'self-test: a missing header was not reported: {errors}')
        with open(sample, 'w') as f:
            f.write(good.replace('    thing.Stop();\n', '').replace('// Core/Other.h', '// Core/Thing.h, again'))
        errors = check(tree)
        if len(errors) != 2 or 'thing.Stop();' not in errors[0] or 'Core/Other.h: its usage' not in errors[1]:
            sys.exit(f'self-test: a later example or a header without a copy was not reported: {errors}')
    print('self-test passed')


def main():
    if sys.argv[1:] == ['--self-test']:
        self_test()
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    errors = check(sys.argv[1])
    for error in errors:
        print(error)
    if errors:
        sys.exit(1)


if __name__ == '__main__':
    main()
