#!/usr/bin/env python3
"""Checks Android.bp against the CMake build.

usage: check_android_bp.py sources ANDROID_BP MODULE SOURCE_DIR SOURCE...
         the srcs of module MODULE hold the same files as the CMake source list
       check_android_bp.py format BPFMT ANDROID_BP
         the file parses and is formatted (bpfmt -l prints nothing)
"""
import os
import re
import subprocess
import sys

SKIP = 77  # ctest SKIP_RETURN_CODE


def strip_comments(text):
    # Blueprint strings hold no escaped quotes in our file; keep "//" inside strings intact.
    out = re.sub(r'("(?:[^"\\]|\\.)*")|//[^\n]*|/\*.*?\*/', lambda m: m.group(1) or "", text,
                 flags=re.S)
    return out


def module_body(text, module):
    for m in re.finditer(r"\b\w+\s*\{", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        body = text[m.end():i - 1]
        if re.search(r'^\s*name\s*:\s*"' + re.escape(module) + r'"', body, re.M):
            return body
    return None


def check_sources(android_bp, module, source_dir, cmake_sources):
    with open(android_bp, encoding="utf-8") as f:
        text = strip_comments(f.read())
    body = module_body(text, module)
    if body is None:
        print(f"FAIL {android_bp}: no module named \"{module}\"")
        return 1
    m = re.search(r"^\s*srcs\s*:\s*\[(.*?)\]\s*,?\s*$", body, re.M | re.S)
    if m is None:
        print(f"FAIL {android_bp}: module \"{module}\" has no plain srcs: [...] list")
        return 1
    bp = re.findall(r'"([^"]*)"', m.group(1))
    cmake = [os.path.relpath(s, source_dir) if os.path.isabs(s) else s for s in cmake_sources]
    if sorted(bp) == sorted(cmake):
        print(f"Android.bp srcs match REMOSAIC_SOURCES ({len(bp)} files)")
        return 0
    for s in cmake:
        if s not in bp:
            print(f"FAIL missing from Android.bp: {s}")
    for s in bp:
        if s not in cmake:
            print(f"FAIL missing from REMOSAIC_SOURCES: {s}")
    for name, files in (("Android.bp", bp), ("REMOSAIC_SOURCES", cmake)):
        for s in sorted({s for s in files if files.count(s) > 1}):
            print(f"FAIL listed twice in {name}: {s}")
    print("Android.bp:       " + " ".join(bp))
    print("REMOSAIC_SOURCES: " + " ".join(cmake))
    return 1


def check_format(bpfmt, android_bp):
    if not bpfmt or bpfmt.endswith("-NOTFOUND"):
        print("bpfmt not found (Debian package blueprint-tools); skipped")
        return SKIP
    result = subprocess.run([bpfmt, "-l", android_bp], capture_output=True, text=True)
    if result.returncode != 0:
        print(f"FAIL {android_bp} does not parse:\n{result.stderr}{result.stdout}")
        return 1
    if result.stdout.strip():
        diff = subprocess.run([bpfmt, "-d", android_bp], capture_output=True, text=True)
        print(f"FAIL {android_bp} is not formatted; bpfmt -w fixes it:\n{diff.stdout}")
        return 1
    print(f"{android_bp} parses and is formatted")
    return 0


def main():
    args = sys.argv[1:]
    if len(args) >= 4 and args[0] == "sources":
        return check_sources(args[1], args[2], args[3], args[4:])
    if len(args) == 3 and args[0] == "format":
        return check_format(args[1], args[2])
    print(__doc__.strip())
    return 2


if __name__ == "__main__":
    sys.exit(main())
