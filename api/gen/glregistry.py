"""Reading the project's TSV tables and the GL prototypes of the Khronos
registry (gl.xml), shared by the generators of the dispatch code."""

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
