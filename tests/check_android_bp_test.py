#!/usr/bin/env python3
"""Runs check_android_bp.py on broken copies of Android.bp: each dropped property fails by name.

usage: check_android_bp_test.py CHECKER ANDROID_BP SCRATCH_DIR EXPORT_DIR SOURCE_DIR SOURCE...
"""
import os
import subprocess
import sys
import tempfile

NAME = '    name: "libremosaic_wrapper",\n'
EXPORT = '    export_include_dirs: ["include"],\n'
MULTILIB = '    compile_multilib: "64",\n'
SOURCE = '        "libs/configure_quad50.cpp",\n'

FAIL_NAME = ('FAIL module "remosaic_wrapper" is not named "libremosaic_wrapper": '
             'the device would get remosaic_wrapper.so')
FAIL_EXPORT = ('FAIL module "{name}" has no export_include_dirs: ["include"], '
               "the public header's folder")
FAIL_MULTILIB = ('FAIL module "{name}" has no compile_multilib: "64"; '
                 "the algorithm library is 64-bit only")

# (case, [(text in Android.bp, replacement)], FAIL lines expected, in order)
CASES = [
    ("old name", [(NAME, NAME.replace("libremosaic", "remosaic"))], [FAIL_NAME]),
    ("no export", [(EXPORT, "")], [FAIL_EXPORT]),
    ("export of the root", [(EXPORT, EXPORT.replace('"include"', '"."'))], [FAIL_EXPORT]),
    ("no multilib", [(MULTILIB, "")], [FAIL_MULTILIB]),
    ("multilib both", [(MULTILIB, MULTILIB.replace('"64"', '"both"'))], [FAIL_MULTILIB]),
    ("multilib commented out", [(MULTILIB, "    // " + MULTILIB.lstrip())], [FAIL_MULTILIB]),
    ("multilib in a nested block",
     [(MULTILIB, '    arch: {\n        arm64: {\n            compile_multilib: "64",\n'
                 "        },\n    },\n")], [FAIL_MULTILIB]),
    ("all three dropped",
     [(NAME, NAME.replace("libremosaic", "remosaic")), (EXPORT, ""), (MULTILIB, "")],
     [FAIL_NAME, FAIL_EXPORT.format(name="remosaic_wrapper"),
      FAIL_MULTILIB.format(name="remosaic_wrapper")]),
    ("source dropped", [(SOURCE, "")],
     ["FAIL missing from Android.bp: libs/configure_quad50.cpp"]),
]


def run(checker, android_bp, args):
    return subprocess.run([sys.executable, checker, "sources", android_bp, "libremosaic_wrapper"]
                          + args, capture_output=True, text=True)


def main():
    if len(sys.argv) < 7:
        sys.exit(__doc__.strip())
    checker, android_bp, scratch = sys.argv[1:4]
    args = sys.argv[4:]
    with open(android_bp, encoding="utf-8") as f:
        original = f.read()
    os.makedirs(scratch, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="android_bp.", dir=scratch)
    failures = 0

    result = run(checker, android_bp, args)
    if result.returncode != 0 or "FAIL" in result.stdout:
        failures += 1
        print(f"FAIL as is: exit {result.returncode}\n{result.stdout}{result.stderr}")

    for case, edits, expected in CASES:
        text = original
        for old, new in edits:
            if old not in text:
                sys.exit(f"{case}: Android.bp no longer holds {old!r}; update this test")
            text = text.replace(old, new)
        copy = os.path.join(scratch, case.replace(" ", "_") + ".bp")
        with open(copy, "w", encoding="utf-8") as f:
            f.write(text)
        result = run(checker, copy, args)
        got = [line for line in result.stdout.splitlines() if line.startswith("FAIL")]
        expected = [line.format(name="libremosaic_wrapper") for line in expected]
        if result.returncode != 1 or got != expected:
            failures += 1
            print(f"FAIL {case}: exit {result.returncode}, expected 1\n  expected: {expected}\n"
                  f"  got:      {got}\n{result.stderr}")

    print(f"check_android_bp: {failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
