#!/usr/bin/env python3
"""Fails when a shared library needs a symbol through which it could throw or use the heap-based
parts of the C++ library: a throwing operator new, the exception runtime, std::__throw_*,
std::basic_string, streams or std::locale (libstdc++ or libc++ names).

usage: no_throw_symbols.py NM LIBRARY
"""
import re
import sys

from symbols_test import read_dynamic_symbols

# Demangled names of undefined symbols, version suffix dropped.
FORBIDDEN = [
    ("throwing allocation", re.compile(r"^operator new(\[\])?\((?!.*std::nothrow_t).*\)$")),
    ("exception runtime",
     re.compile(r"^__cxa_(throw|rethrow|allocate_exception|begin_catch|end_catch)$")),
    ("throw helper", re.compile(r"^std::(__1::)?__throw_")),
    ("std::basic_string", re.compile(r"\bstd::(__cxx11::|__1::)?basic_string\b")),
    ("stream", re.compile(r"\bstd::(__cxx11::|__1::)?(basic_(o|i|io)?(string)?stream|"
                          r"basic_(stringbuf|streambuf|filebuf|[io]?fstream|ios)|ios_base)\b")),
    ("std::locale", re.compile(r"\bstd::(__1::)?locale\b")),
]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    nm, library = sys.argv[1:]
    symbols = read_dynamic_symbols(nm, library, "--undefined-only")
    if not symbols:
        print(f"FAIL {library}: no undefined dynamic symbols read")
        return 1
    problems = [(what, s) for s in symbols for what, pattern in FORBIDDEN if pattern.search(s)]
    for what, s in problems:
        print(f"FAIL {what}: {s}")
    print(f"{len(symbols)} undefined symbols read, {len(problems)} forbidden")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
