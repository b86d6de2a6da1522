#!/usr/bin/env python3
"""Fails when a test source in a unity batch defines a function that the
module's libraries define too.

Such a source means to take the library's place at link time (a link seam).
In a batch its definition sits in the source's own namespace and the
library's function is linked instead, silently, so these sources must
compile on their own (QM_TEST_SEAM_SOURCES in tests/CMakeLists.txt).

usage: check_unity_seams.py BUILD_DIR
"""
import glob
import os
import re
import subprocess
import sys


def defined(paths):
    """Demangled names of the global functions and objects defined in paths,
    each with the file that defines it."""
    out = subprocess.run(['nm', '-A', '-C', '-g', '--defined-only'] + paths,
                         capture_output=True, text=True, check=False).stdout
    names = {}
    for line in out.splitlines():
        m = re.match(r'(.*?):[0-9a-f]+ ([TDBR]) (.*)$', line)
        if m:
            names.setdefault(m.group(3), m.group(1))
    return names


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    build = argv[1]
    libs = [p for p in glob.glob(os.path.join(build, '**', 'libqm_*.a'), recursive=True)]
    batches = glob.glob(os.path.join(build, 'tests', 'CMakeFiles', '*', 'unity', '*.cpp.o'))
    if not libs or not batches:
        print('nothing to check: no module libraries or no unity batches in %s' % build)
        return 0
    library = set(defined(libs))
    faults = []
    for name, obj in defined(batches).items():
        m = re.match(r'qmu_\w+::(.*)$', name)
        if m and m.group(1) in library:
            faults.append('%s: %s' % (os.path.relpath(obj, build), m.group(1)))
    if faults:
        print('test sources in unity batches define module functions (add them to '
              'QM_TEST_SEAM_SOURCES in tests/CMakeLists.txt):')
        print('\n'.join(sorted(faults)))
        return 1
    print('%d batch objects, no module function redefined in a batch' % len(batches))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
