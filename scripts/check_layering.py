#!/usr/bin/env python3
"""Holds the module's folders to their floors.

Reads the floors (cmake/floors.tsv), scans every #include "..." of every
.cpp/.h/.c/.inc file of each module folder and fails, with file:line and
the rule broken, when a folder includes a header of a higher floor, of a
folder its `sees` list leaves out, or a header that is neither a face's nor
its own. It also checks that each folder's qm_folder_library DEPS name only
folders it may see. Crossings listed in cmake/layering_exceptions.tsv (file
and included header) are reported as allowed for now and do not fail.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDER_LIBRARY = re.compile(r'qm_folder_library\s*\(([^)]*)\)', re.S)
SOURCE_SUFFIXES = ('.cpp', '.h', '.c', '.inc')


def read_tsv(path):
    rows = []
    if not os.path.exists(path):
        return rows
    header = None
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            cells = line.split('\t')
            if header is None:
                header = cells
                continue
            row = dict(zip(header, cells))
            row['_line'] = number
            rows.append(row)
    return rows


class Floors:
    def __init__(self, path):
        self.floor = {}      # folder -> int, or None outside the floors
        self.sees = {}       # folder -> set of folders, or None for no limit
        self.prefix = {}     # include prefix -> folder
        for row in read_tsv(path):
            folder = row['folder'].strip('/')
            floor = row['floor']
            self.floor[folder] = None if floor == '-' else int(floor)
            sees = row.get('sees', '-')
            self.sees[folder] = None if sees == '-' else set(sees.split(','))
            for p in row.get('prefixes', '-').split(','):
                if p != '-':
                    self.prefix[p] = folder

    def modules(self):
        return [f for f, n in self.floor.items() if n is not None]

    def owner(self, relpath):
        """The folder a file belongs to: the longest listed folder above it."""
        best = None
        for folder in self.floor:
            if relpath.startswith(folder + '/') and (best is None or len(folder) > len(best)):
                best = folder
        return best

    def broken_rule(self, src, dst):
        """Why `src` may not see `dst`, or None when it may."""
        if src == dst:
            return None
        if self.floor.get(dst) is None:
            return '%s/ is outside the floors and is included by no module folder' % dst
        if self.sees[src] is not None and dst not in self.sees[src]:
            return '%s/ sees only %s and itself' % (
                src, ', '.join(sorted(s + '/' for s in self.sees[src])))
        if self.floor[dst] > self.floor[src]:
            return '%s/ (floor %d) includes only its own floor or lower, not %s/ (floor %d)' % (
                src, self.floor[src], dst, self.floor[dst])
        return None


def scan_includes(root, floors):
    """Yields (file, line, header, rule broken) for every crossing."""
    modules = floors.modules()
    for folder in modules:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            rel_dir = os.path.relpath(dirpath, root).replace(os.sep, '/')
            # Subfolders that are folders of their own are scanned as such.
            dirnames[:] = sorted(d for d in dirnames
                                 if floors.owner(rel_dir + '/' + d + '/x') == folder)
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                rel = rel_dir + '/' + name
                with open(os.path.join(dirpath, name), encoding='utf-8', errors='replace') as f:
                    for number, text in enumerate(f, 1):
                        m = INCLUDE.match(text)
                        if not m:
                            continue
                        header = m.group(1)
                        rule = check_include(root, floors, folder, dirpath, header)
                        if rule:
                            yield rel, number, header, rule


def check_include(root, floors, folder, dirpath, header):
    first = header.split('/', 1)[0]
    if '/' in header and first in floors.prefix:
        return floors.broken_rule(folder, floors.prefix[first])
    # Otherwise a header of the folder's own, next to the file.
    target = os.path.normpath(os.path.join(dirpath, header))
    rel = os.path.relpath(target, root).replace(os.sep, '/')
    if os.path.exists(target) and floors.owner(rel) == folder:
        return None
    return '"%s" is neither a face header nor a file of %s/' % (header, folder)


def scan_deps(root, floors):
    """Yields (file, line, dependency, rule broken) for DEPS that cross a floor."""
    libraries = {}  # library -> (folder, file, line, deps)
    for folder in floors.floor:
        path = os.path.join(root, folder, 'CMakeLists.txt')
        if not os.path.exists(path):
            continue
        with open(path, encoding='utf-8') as f:
            text = f.read()
        for m in FOLDER_LIBRARY.finditer(text):
            words = re.sub(r'#[^\n]*', '', m.group(1)).split()
            if not words:
                continue
            deps = words[words.index('DEPS') + 1:] if 'DEPS' in words else []
            line = text.count('\n', 0, m.start()) + 1
            libraries[words[0]] = (folder, folder + '/CMakeLists.txt', line, deps)
    for name, (folder, rel, line, deps) in sorted(libraries.items()):
        if floors.floor.get(folder) is None:
            continue
        for dep in deps:
            if dep not in libraries:
                continue  # not a folder library
            rule = floors.broken_rule(folder, libraries[dep][0])
            if rule:
                yield rel, line, dep, rule


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(here), help='source tree')
    parser.add_argument('--floors', help='floors file (default: ROOT/cmake/floors.tsv)')
    parser.add_argument('--exceptions',
                        help='allow-list (default: ROOT/cmake/layering_exceptions.tsv)')
    parser.add_argument('--no-deps', action='store_true', help='skip the CMake DEPS check')
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    floors = Floors(args.floors or os.path.join(root, 'cmake', 'floors.tsv'))
    if not floors.floor:
        print('check_layering: no floors read', file=sys.stderr)
        return 2
    allowed = {}
    for row in read_tsv(args.exceptions or os.path.join(root, 'cmake', 'layering_exceptions.tsv')):
        allowed[(row['file'], row['header'])] = False

    failures = 0
    for rel, line, header, rule in scan_includes(root, floors):
        if (rel, header) in allowed:
            allowed[(rel, header)] = True
            print('%s:%d: allowed for now: includes "%s": %s' % (rel, line, header, rule))
            continue
        failures += 1
        print('%s:%d: error: includes "%s": %s' % (rel, line, header, rule))
    if not args.no_deps:
        for rel, line, dep, rule in scan_deps(root, floors):
            failures += 1
            print('%s:%d: error: DEPS names %s: %s' % (rel, line, dep, rule))
    for (rel, header), used in sorted(allowed.items()):
        if not used:
            print('%s: note: the exception for "%s" no longer crosses a floor; drop its row'
                  % (rel, header))
    used = sum(allowed.values())
    print('check_layering: %d crossing(s), %d allowed for now' % (failures, used))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
