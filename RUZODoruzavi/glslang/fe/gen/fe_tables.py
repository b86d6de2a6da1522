"""Shared by the front end's table generators: reading the tab-separated data
files and writing a generated file only when its text changes, so that an
unchanged table does not rebuild what includes it."""
import os
import sys


def data_rows(path):
    """Yields (line number, cells) for each line that is neither blank nor a
    '#' comment."""
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if line.startswith('#') or not line.strip():
                continue
            yield number, line.rstrip('\n').split('\t')


def fail(path, number, why):
    sys.exit('%s:%d: %s' % (os.path.basename(path), number, why))


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w') as f:
        f.write(text)
