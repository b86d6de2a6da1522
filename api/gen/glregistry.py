"""Reading the project's TSV tables and the GL prototypes of the Khronos
registry (gl.xml), shared by the generators of the dispatch code."""

import os
import xml.etree.ElementTree as ET


def read_tsv(path):
    """The rows of a tab-separated table, without blank and comment lines."""
    out = []
    with open(path) as f:
        for line in f:
            line = line.rstrip('\n')
            if line and not line.startswith('#'):
                out.append(line.split('\t'))
    return out


def read_columns(path, needed):
    """The rows of a table whose last comment line before the first row names
    its columns (tab-separated, after '# '), each row as a dict by column name.
    Columns the reader does not need are carried along unread, so a column
    added to the table changes nothing for it."""
    header, rows = None, []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line:
                continue
            if line.startswith('#'):
                if not rows and '\t' in line:
                    header = line[1:].strip().split('\t')
                continue
            if header is None:
                raise SystemExit('%s: no header line names the columns' % path)
            fields = line.split('\t')
            if len(fields) != len(header):
                raise SystemExit('%s:%d: %d fields, the header names %d'
                                 % (path, n, len(fields), len(header)))
            rows.append(dict(zip(header, fields)))
    missing = [c for c in needed if header is None or c not in header]
    if missing:
        raise SystemExit('%s: no column %s' % (path, ', '.join(missing)))
    return rows


class Proto:
    """A prototype: result type and parameter types, as C text."""

    def __init__(self, result, params):
        self.result = ' '.join(result.split())
        self.params = [' '.join(p.split()) for p in params]

    def void(self):
        return self.result == 'void'

    def fn_type(self):
        return '%s (*)(%s)' % (self.result, ', '.join(self.params))

    def decl(self, name, named=True):
        ps = ', '.join('%s a%d' % (t, i) if named else t for i, t in enumerate(self.params))
        return '%s %s(%s)' % (self.result, name, ps)

    def args(self):
        return ', '.join('a%d' % i for i in range(len(self.params)))


def _text_before_name(elem):
    parts = [elem.text or '']
    for child in elem:
        if child.tag == 'name':
            break
        parts.append(child.text or '')
        parts.append(child.tail or '')
    return ''.join(parts)


def load_registry(path, proto_class=Proto):
    """Every command of gl.xml by name, as a prototype."""
    protos = {}
    root = ET.parse(path).getroot()
    for c in root.find('commands').findall('command'):
        proto = c.find('proto')
        protos[proto.find('name').text] = proto_class(
            _text_before_name(proto), [_text_before_name(p) for p in c.findall('param')])
    return protos


def load_listed(path, proto_class=Proto):
    """Prototypes of a table of commands gl.xml does not have: name, slot,
    result, parameters separated by ', ' (or '-' for none)."""
    return {name: proto_class(result, [] if params == '-' else params.split(', '))
            for name, _slot, result, params in read_tsv(path)}


def write_if_changed(path, text):
    """Writes text to path (through a temporary file, creating its folder)
    unless the file already holds it, so that nothing built from it is
    rebuilt for an unchanged regeneration."""
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path + '.tmp', 'w') as f:
        f.write(text)
    os.replace(path + '.tmp', path)
