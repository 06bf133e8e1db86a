#!/usr/bin/env python3
"""Checks Android.bp against the CMake build.

usage: check_android_bp.py sources ANDROID_BP MODULE EXPORT_DIR SOURCE_DIR SOURCE...
         module MODULE exists under that name, exports EXPORT_DIR (export_include_dirs), is
         64-bit only (compile_multilib: "64"), and its srcs hold the same files as the CMake list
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


def modules(text):
    """(module type, body text) of every module in the file."""
    found = []
    for m in re.finditer(r"\b(\w+)\s*\{", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        found.append((m.group(1), text[m.end():i - 1]))
    return found


def properties(body):
    """name -> value text of the properties at the top level of a module body; a property of a
    nested block (arch: {...}, target: {...}) is not the module's own."""
    props, depth, quoted, start = {}, 0, False, 0
    for i, c in enumerate(body + ","):
        if c == '"':
            quoted = not quoted
        elif quoted:
            continue
        elif c in "{[":
            depth += 1
        elif c in "}]":
            depth -= 1
        elif c == "," and depth == 0:
            m = re.match(r"\s*(\w+)\s*:\s*(.*?)\s*$", body[start:i], re.S)
            if m:
                props[m.group(1)] = m.group(2)
            start = i + 1
    return props


def string_value(value):
    m = re.fullmatch(r'"([^"]*)"', value or "")
    return m.group(1) if m else None


def string_list(value):
    """The strings of a plain ["a", "b"] list, or None for anything else."""
    m = re.fullmatch(r"\[((?:\s*\"[^\"]*\"\s*,?)*)\s*\]", value or "", re.S)
    return re.findall(r'"([^"]*)"', m.group(1)) if m else None


def relative(path, source_dir):
    return os.path.relpath(path, source_dir) if os.path.isabs(path) else path


def check_sources(android_bp, module, export_dir, source_dir, cmake_sources):
    with open(android_bp, encoding="utf-8") as f:
        text = strip_comments(f.read())
    found = [(t, properties(b)) for t, b in modules(text)]
    named = [props for _, props in found if string_value(props.get("name")) == module]
    libraries = [props for t, props in found if t == "cc_library_shared"]
    if named:
        props = named[0]
    elif len(libraries) == 1:
        props = libraries[0]  # checked all the same, under its wrong name
    else:
        print(f"FAIL {android_bp}: no module named \"{module}\"")
        return 1
    name = string_value(props.get("name"))
    label = f"module \"{name}\""
    failures = []
    if name != module:
        failures.append(f"{label} is not named \"{module}\": the device would get {name}.so")

    export_dir = relative(export_dir, source_dir)
    if export_dir not in (string_list(props.get("export_include_dirs")) or []):
        failures.append(f"{label} has no export_include_dirs: [\"{export_dir}\"], "
                        "the public header's folder")
    if string_value(props.get("compile_multilib")) != "64":
        failures.append(f"{label} has no compile_multilib: \"64\"; the algorithm library is "
                        "64-bit only")

    bp = string_list(props.get("srcs"))
    cmake = [relative(s, source_dir) for s in cmake_sources]
    lists = []
    if bp is None:
        failures.append(f"{label} has no plain srcs: [...] list")
    elif sorted(bp) != sorted(cmake):
        failures += [f"missing from Android.bp: {s}" for s in cmake if s not in bp]
        failures += [f"missing from REMOSAIC_SOURCES: {s}" for s in bp if s not in cmake]
        for where, files in (("Android.bp", bp), ("REMOSAIC_SOURCES", cmake)):
            failures += [f"listed twice in {where}: {s}"
                         for s in sorted({s for s in files if files.count(s) > 1})]
        lists = ["Android.bp:       " + " ".join(bp), "REMOSAIC_SOURCES: " + " ".join(cmake)]

    if failures:
        print("\n".join(["FAIL " + f for f in failures] + lists))
        return 1
    print(f"Android.bp {label}: srcs match REMOSAIC_SOURCES ({len(bp)} files), "
          f"exports {export_dir}, 64-bit only")
    return 0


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
    if len(args) >= 5 and args[0] == "sources":
        return check_sources(args[1], args[2], args[3], args[4], args[5:])
    if len(args) == 3 and args[0] == "format":
        return check_format(args[1], args[2])
    print(__doc__.strip())
    return 2


if __name__ == "__main__":
    sys.exit(main())
