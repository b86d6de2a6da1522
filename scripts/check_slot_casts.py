#!/usr/bin/env python3
"""Fails when a device slot is cast.

Device slots (the GLDeviceTable, the software set, the set in use) and the
callback words of the GLImports record are typed: a slot is stored and called
through its own function type, never through a cast. The one slot that holds
no function, kDevHwContext, is read and written as a pointer and may be cast.

Usage: check_slot_casts.py --root DIR   (scans the module, tests and benches)
       check_slot_casts.py --self-test  (tries the matcher on known lines)
"""
import argparse
import pathlib
import re
import sys

FOLDERS = ["api", "driver", "gl", "device", "hwlayer", "softrender", "platform",
           "shaderbackend", "RUZODoruzavi", "scaffold", "tests", "bench", "examples"]
SKIP = ["tests/layering/fixture"]

CAST = re.compile(r"\b(?:reinterpret_cast|static_cast|const_cast|std::bit_cast|bit_cast)\s*<"
                  r"|\(\s*[A-Za-z_][\w:]*(?:Fn|Function|Proc)\s*\)"
                  r"|\(\s*[\w:]+\s*\(\s*\*\s*\)\s*\(")
SLOT = re.compile(r"(?:deviceTable|swDeviceFunctions)\s*\.\s*slots\s*\[\s*(\w+)"
                  r"|\bdeviceFunctions\s*\[\s*(\w+)"
                  r"|\bslots\s*\[\s*(kDev\w+)"
                  r"|\bimports\s*(?:\.|->)\s*(word\d+)"
                  r"|<\s*(GLDeviceFn|GLImportFn)\s*>")
ALLOWED_SLOTS = {"kDevHwContext"}


def offending(line):
    """True when the line casts a device slot or an imports word."""
    code = line.split("//", 1)[0]
    if not CAST.search(code):
        return False
    names = [next(g for g in m.groups() if g) for m in SLOT.finditer(code)]
    # A cast to the slot type is the store of the pointer slot when that slot is named.
    if any(n in ALLOWED_SLOTS for n in names):
        names = [n for n in names if n not in ALLOWED_SLOTS and n not in ("GLDeviceFn", "GLImportFn")]
    return bool(names)


SELF_TEST = [
    ("auto f = reinterpret_cast<ImportsKernelDeviceFn>(hwc->imports.word34);", True),
    ("reinterpret_cast<uint32_t (*)(GLContext*)>(gc->deviceTable.slots[12])(gc);", True),
    ("((SlotFn)gc->deviceFunctions[kDevFinish])(gc);", True),
    ("gc->imports.word18 = reinterpret_cast<GLImportFn>(&mapIndex);", True),
    ("table.slots[kDevFinish] = reinterpret_cast<GLDeviceFn>(&finish);", True),
    ("auto s = std::bit_cast<SlotFn>(gc->swDeviceFunctions.slots[3]);", True),
    ("return reinterpret_cast<SwRasterStateRecord*>(gc->swDeviceFunctions.slots[kDevHwContext]);", False),
    ("s.slots[kDevHwContext] = reinterpret_cast<GLDeviceFn>(rs);", False),
    ("GLDeviceFn saved = gc->deviceTable.slots[6];", False),
    ("__glDeviceCall<kDevFinish>(gc);", False),
    ("reinterpret_cast<const uint32_t*>(hwc->fragmentConstantFile.slots[kFfSlot]);", False),
    ("// reinterpret_cast<F>(gc->deviceTable.slots[1]) in a comment", False),
]


def self_test():
    bad = [(line, want) for line, want in SELF_TEST if offending(line) != want]
    for line, want in bad:
        print(f"self-test: {'missed' if want else 'wrongly flagged'}: {line}")
    return 1 if bad else 0


def scan(root):
    found = []
    for folder in FOLDERS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".cpp", ".h", ".hpp", ".inc"):
                continue
            rel = path.relative_to(root).as_posix()
            if any(rel.startswith(s) for s in SKIP):
                continue
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if offending(line):
                    found.append(f"{rel}:{n}: a device slot is cast: {line.strip()}")
    for f in found:
        print(f)
    return 1 if found else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root")
    ap.add_argument("--self-test", action="store_true")
    a = ap.parse_args()
    if a.self_test:
        return self_test()
    if not a.root:
        ap.error("--root or --self-test")
    return scan(pathlib.Path(a.root))


if __name__ == "__main__":
    sys.exit(main())
