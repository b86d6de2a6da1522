#!/usr/bin/env python3
"""Writes one unity batch of test sources: a C++ file that includes each
source in a namespace of its own, so that the helpers each test file keeps in
an anonymous namespace or as static functions cannot collide with another
file's.

Each source's leading preprocessor lines (its includes with the conditions
around them) come first at global scope, so that the headers are read there
once; the source itself is then included inside `namespace qmu_<name> { }`,
where its own includes find their guards already set.

A source that opens a named namespace at file level (`namespace qmtest {`)
shares a batch only when each such namespace holds nothing but anonymous
namespaces: then it defines nothing that another file declares. Its named
namespace becomes `qmu_<name>::qmtest`, which sees the global one's names
through a using-directive written before the source.

usage: unity_batch.py OUTPUT SOURCE...
       unity_batch.py --alone SOURCE...
       unity_batch.py --self-test
The output is rewritten only when its text changes. With --alone, the
sources that must compile on their own (a named namespace at file level that
holds more than anonymous namespaces) are printed, one a line.
"""
import os
import re
import sys

DIRECTIVE = re.compile(r'\s*#\s*(include|if|ifdef|ifndef|elif|else|endif|define|undef)\b')


def preamble(path):
    """The preprocessor lines before the first line of code, with comments
    and blank lines skipped."""
    lines = []
    in_comment = False
    continued = False
    with open(path, encoding='utf-8') as f:
        for line in f:
            text = line.rstrip('\n')
            if continued:
                lines.append(text)
                continued = text.endswith('\\')
                continue
            stripped = text.strip()
            if in_comment:
                if '*/' in stripped:
                    in_comment = False
                    rest = stripped.split('*/', 1)[1].strip()
                    if rest:
                        break
                continue
            if not stripped or stripped.startswith('//'):
                continue
            if stripped.startswith('/*'):
                if '*/' not in stripped:
                    in_comment = True
                continue
            if stripped.startswith('#'):
                if DIRECTIVE.match(text):
                    lines.append(text)
                    continued = text.endswith('\\')
                continue
            break
    return lines


HEADER = re.compile(r'\s*#\s*include\s*(<[^>]+>|"[^"]+\.(h|hpp)")')


def later_headers(path, skip):
    """Header includes after the first line of code (a file may include one
    just before the tests that need it): they are read at global scope too."""
    found = []
    with open(path, encoding='utf-8') as f:
        for line in f.read().splitlines()[skip:]:
            if HEADER.match(line) and not line.startswith((' ', '\t')):
                found.append(line)
    return found


def tokens(text):
    """The identifiers and punctuation of a C++ text, with comments, string
    and character literals and preprocessor lines left out."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if c == '\n':
            line_start = True
            i += 1
            continue
        if c in ' \t\r\f\v':
            i += 1
            continue
        if line_start and c == '#':
            # A preprocessor line, with its continuations.
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    i += 1
                i += 1
            continue
        line_start = False
        if text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
            continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2)
            i = n if j < 0 else j + 2
            continue
        if c.isalpha() or c == '_':
            j = i
            while j < n and (text[j].isalnum() or text[j] == '_'):
                j += 1
            word = text[i:j]
            if j < n and text[j] == '"' and word in ('R', 'LR', 'uR', 'UR', 'u8R'):
                m = re.match(r'"([^ ()\\\t\n]*)\(', text[j:])
                if m:
                    end = text.find(')' + m.group(1) + '"', j + m.end())
                    i = n if end < 0 else end + len(m.group(1)) + 2
                    continue
            if j < n and text[j] in '"\'' and word in ('L', 'u', 'U', 'u8'):
                i = j
                continue
            out.append(word)
            i = j
            continue
        if c.isdigit():
            # A number, with its digit separators.
            j = i
            while j < n and (text[j].isalnum() or text[j] in "._'"):
                j += 1
            i = j
            continue
        if c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            i = j + 1
            continue
        out.append(c)
        i += 1
    return out


def named_namespaces(path):
    """The named namespaces the source opens at file level, and whether each
    of them holds nothing but anonymous namespaces."""
    with open(path, encoding='utf-8') as f:
        return text_namespaces(f.read())


def text_namespaces(text):
    toks = tokens(text)
    names = []
    only_anonymous = True
    stack = []  # 'named', 'anonymous' or 'other' per open brace
    i = 0
    while i < len(toks):
        t = toks[i]
        inside_named = bool(stack) and stack[-1] == 'named'
        if t == 'namespace' and i + 1 < len(toks):
            if toks[i + 1] == '{':
                stack.append('anonymous')
                i += 2
                continue
            j = i + 1
            name = []
            while j < len(toks) and (toks[j] == ':' or re.match(r'\w+$', toks[j])):
                name.append(toks[j])
                j += 1
            if j < len(toks) and toks[j] == '{':
                if not stack:
                    names.append(''.join(name))
                else:
                    only_anonymous = False
                stack.append('named' if not stack else 'other')
                i = j + 1
                continue
        if t == '}':
            if stack:
                stack.pop()
            i += 1
            continue
        if inside_named:
            only_anonymous = False
        if t == '{':
            stack.append('other')
        i += 1
    return list(dict.fromkeys(names)), only_anonymous


# Texts with the named namespaces they open at file level and whether those
# hold only anonymous namespaces.
SELF_TEST = [
    ('namespace qmtest {\nnamespace {\nint f() { return 1; }\n}  // namespace\n}  // namespace qmtest\n',
     ['qmtest'], True),
    ('namespace qmtest {\nint f();\n}\n', ['qmtest'], False),
    ('namespace qmtest {\nTEST(A, B) {}\n}\n', ['qmtest'], False),
    ('namespace a {\nnamespace b {\n}\n}\n', ['a'], False),
    ('namespace a::b {\nnamespace {\n}\n}\n', ['a::b'], True),
    ('namespace {\nint f() { return 0; }\n}\n', [], True),
    ('namespace a {\nnamespace {\n}\n}\nnamespace b {\nnamespace {\n}\n}\nnamespace a {\nnamespace {\n}\n}\n',
     ['a', 'b'], True),
    ('namespace a {\nnamespace {\n}\n}\nnamespace b {\nvoid g() {}\n}\n', ['a', 'b'], False),
    # Braces in literals, comments and preprocessor lines do not count.
    ('namespace a {\nnamespace {\nconst char* k = R"glsl(void main() { } })glsl";\n'
     'char c = \'}\'; const char* s = "}\\"{";\n/* } */ // }\n#define OPEN {\nint n = 1\'000;\n}\n}\n',
     ['a'], True),
    ('namespace a {\nnamespace {\nconst char* k = u8R"(})";\nconst wchar_t* w = L"}";\n}\n}\nint x;\n',
     ['a'], True),
    ('namespace a {\nnamespace {\nconst char* k = R"(say "}" here)";\n}\n}\n', ['a'], True),
    ('namespace a {\nnamespace {\nint n[] = {1\'000};\n}\nint x;\n}\n', ['a'], False),
    ('namespace a {\nnamespace {\n#define CLOSE }\n}\nint x;\n}\n', ['a'], False),
    # A block after the anonymous namespace, in the named one.
    ('namespace a {\nnamespace {\n}\nstruct S {};\n}\n', ['a'], False),
]


def self_test():
    faults = 0
    for text, names, only_anonymous in SELF_TEST:
        got = text_namespaces(text)
        if got != (names, only_anonymous):
            faults += 1
            print('%r: %r, expected %r' % (text, got, (names, only_anonymous)))
    print('%d of %d texts classified as expected' % (len(SELF_TEST) - faults, len(SELF_TEST)))
    return 1 if faults else 0


def namespace_id(path):
    base = os.path.splitext(os.path.basename(path))[0]
    parent = os.path.basename(os.path.dirname(path))
    return 'qmu_' + re.sub(r'\W', '_', parent + '_' + base)


def main(argv):
    if len(argv) < 3 and argv[1:] != ['--self-test']:
        sys.stderr.write(__doc__)
        return 2
    if argv[1] == '--self-test':
        return self_test()
    if argv[1] == '--alone':
        for src in argv[2:]:
            names, only_anonymous = named_namespaces(src)
            if names and not only_anonymous:
                print(src)
        return 0
    out, sources = argv[1], argv[2:]
    parts = ['// Generated by scripts/unity_batch.py: a batch of test sources.\n']
    for src in sources:
        src = os.path.abspath(src)
        parts.append('\n// %s\n' % src)
        here = os.path.dirname(src)
        lines = preamble(src)
        with open(src, encoding='utf-8') as f:
            total = f.read().splitlines()
        # The preamble ends at the first line of code; later headers follow it.
        first_code = 0
        for i, text in enumerate(total):
            if lines and text == lines[-1]:
                first_code = i + 1
        lines += [l for l in later_headers(src, first_code) if l not in lines]
        for line in lines:
            # A quoted include relative to the source's folder is written with
            # its full path, since the batch lives elsewhere.
            m = re.match(r'(\s*#\s*include\s*)"([^"]+)"(.*)', line)
            if m and os.path.exists(os.path.join(here, m.group(2))):
                line = '%s"%s"%s' % (m.group(1), os.path.join(here, m.group(2)), m.group(3))
            parts.append(line + '\n')
        ns = namespace_id(src)
        names, only_anonymous = named_namespaces(src)
        if names and not only_anonymous:
            sys.stderr.write('%s: its named namespaces hold more than anonymous ones, so it must '
                             'compile on its own: run cmake again\n' % src)
            return 1
        # The source's own named namespaces sit inside its namespace; they
        # see the global ones of the same name (declared here if no header did).
        for name in names:
            parts.append('namespace %s {}\nnamespace %s::%s {\nusing namespace ::%s;\n}\n' %
                         (name, ns, name, name))
        parts.append('namespace %s {\n#include "%s"\n}  // namespace %s\n' % (ns, src, ns))
    text = ''.join(parts)
    try:
        with open(out, encoding='utf-8') as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    tmp = out + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
