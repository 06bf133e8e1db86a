#!/usr/bin/env python3
"""Checks a shared library's dynamic symbol table against tests/exported_symbols.txt.

usage: symbols_test.py NM LIBRARY TABLE
"""
import re
import subprocess
import sys

ANONYMOUS = "(anonymous namespace)"
QUALIFIERS = re.compile(r"^(\s*(const|volatile|&&|&|noexcept))*")


def strip_parameters(name):
    """Drops every parameter list (and cv/ref qualifiers after it) outside template arguments,
    so "ns::f(int)::x" becomes "ns::f::x"."""
    out = []
    depth_angle = 0
    i = 0
    while i < len(name):
        c = name[i]
        if name.startswith(ANONYMOUS, i):
            out.append(ANONYMOUS)
            i += len(ANONYMOUS)
            continue
        if c == "<":
            depth_angle += 1
        elif c == ">":
            depth_angle = max(0, depth_angle - 1)
        elif c == "(" and depth_angle == 0:
            depth = 0
            while i < len(name):
                if name[i] == "(":
                    depth += 1
                elif name[i] == ")":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            i += 1
            i += QUALIFIERS.match(name[i:]).end()
            continue
        out.append(c)
        i += 1
    return "".join(out).strip()


def normalize_space(text):
    return re.sub(r"\s+", " ", text).strip()


def has_concrete_parameters(entry):
    """True for "f(int)" or "f()", false for "f" and "f(...)"."""
    m = re.search(r"\(([^()]*)\)\s*$", entry)
    return m is not None and m.group(1).strip() != "..."


def read_table(path):
    exported, hidden, errors = [], [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            kind, _, name = line.partition(" ")
            name = name.strip()
            if kind == "export" and name:
                exported.append(name)
            elif kind == "hidden" and name:
                hidden.append(name)
            else:
                errors.append(f"{path}:{number}: expected 'export NAME' or 'hidden NAME'")
    return exported, hidden, errors


def read_dynamic_symbols(nm, library, which="--defined-only"):
    """Demangled names of the library's dynamic symbols, version suffixes dropped; `which` is
    nm's --defined-only or --undefined-only."""
    result = subprocess.run([nm, "-D", which, "-C", library], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{nm} failed on {library}: {result.stderr.strip()}")
    symbols = []
    for line in result.stdout.splitlines():
        # Undefined symbols have no address column.
        m = re.match(r"^\s*(?:\S+\s+)?\S\s+(.*)$", line)
        if m:
            symbols.append(re.sub(r"@.*$", "", m.group(1)).strip())
    return symbols


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip())
    nm, library, table = sys.argv[1:]
    exported, hidden, errors = read_table(table)
    symbols = read_dynamic_symbols(nm, library)
    if not symbols:
        errors.append(f"{library}: no defined dynamic symbols read")
    bare = [strip_parameters(s) for s in symbols]
    full = [normalize_space(s) for s in symbols]

    for entry in exported:
        if has_concrete_parameters(entry):
            found = normalize_space(entry) in full
        else:
            found = strip_parameters(entry) in bare
        if not found:
            errors.append(f"not exported: {entry}")

    for entry in hidden:
        name = strip_parameters(entry)
        hits = [s for s, b in zip(symbols, bare) if b == name or b.endswith("::" + name)]
        for hit in hits:
            errors.append(f"exported but must stay local: {hit}")

    listed = {strip_parameters(e) for e in exported}
    unlisted = sorted({s for s, b in zip(symbols, bare) if b.startswith("remosaic::")
                       and b not in listed})
    if unlisted:
        print(f"note: {len(unlisted)} other remosaic:: symbols are exported (not checked):")
        for s in unlisted:
            print(f"  {s}")

    for e in errors:
        print(f"FAIL {e}")
    print(f"{len(exported)} exported and {len(hidden)} hidden names checked, "
          f"{len(errors)} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
