"""Shared by the back end's table generators: reading the tab-separated data
files and writing a generated file only when its text changes, so that an
unchanged table does not rebuild what includes it."""
import argparse
import os
import sys


def data_lines(path):
    """Yields (line number, cells) for each line that is neither blank nor a
    '#' comment; the first one is the header."""
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            yield number, line.split('\t')


def checked_rows(path, header):
    """Yields (line number, cells) for each data row after a header that must
    read exactly `header`."""
    lines = data_lines(path)
    for number, cells in lines:
        if cells != header:
            sys.exit('%s:%d: unexpected header' % (path, number))
        break
    yield from lines


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def table_main(read_rows, render, check=None):
    """The command line of a generator with one data file and one header:
    --table TSV --out HEADER."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--table', required=True)
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    rows = read_rows(args.table)
    if check:
        check(args.table, rows)
    write_if_changed(args.out, render(rows))
