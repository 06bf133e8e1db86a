#!/usr/bin/env python3
"""Runs the end-to-end tests and the host camera process of a build under valgrind's memcheck.

Each gtest case of the end-to-end binaries runs as ctest would run it (its own process, its
environment and working directory), with memcheck in front; then the camera process runs a few
small frames. Any memcheck error, or a definite or indirect leak, fails.

usage: scripts/valgrind_tests.py BUILD_DIR [JOBS]
"""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

END_TO_END = {"client_test", "c_header_test"}  # executables whose ctest cases run here
CAMERA_HOST = "platform/camera_host/camera_host"
CAMERA_ARGS = ["--width", "64", "--height", "64", "--frames", "3"]
MEMCHECK = ["valgrind", "--error-exitcode=99", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--show-leak-kinds=definite,indirect",
            "--track-origins=yes", "-q",
            # The tests' own allocation hooks stay in place; memcheck takes the allocator below.
            "--soname-synonyms=somalloc=nouserintercepts"]
TIMEOUT = 600


def end_to_end_cases(build_dir):
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             capture_output=True, text=True, check=True)
    cases = []
    for test in json.loads(listing.stdout)["tests"]:
        command = test.get("command") or []
        if not command or os.path.basename(command[0]) not in END_TO_END:
            continue
        env = dict(os.environ)
        cwd = None
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env.update(item.split("=", 1) for item in prop["value"])
            elif prop["name"] == "WORKING_DIRECTORY":
                cwd = prop["value"]
        cases.append((test["name"], command, env, cwd))
    return cases


def run(case):
    name, command, env, cwd = case
    try:
        result = subprocess.run(MEMCHECK + command, env=env, cwd=cwd, capture_output=True,
                                text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return name, False, f"timed out after {TIMEOUT} s"
    return name, result.returncode == 0, f"exit {result.returncode}\n{result.stdout}{result.stderr}"


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 4

    cases = end_to_end_cases(build_dir)
    if not cases:
        print(f"no end-to-end tests found in {build_dir}", file=sys.stderr)
        return 1
    scratch = tempfile.mkdtemp(prefix="remosaic_valgrind.")
    camera = os.path.join(build_dir, CAMERA_HOST)
    output = os.path.join(scratch, "output.raw")
    cases.append(("camera_host " + " ".join(CAMERA_ARGS), [camera] + CAMERA_ARGS +
                  ["--output", output], dict(os.environ), scratch))

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, ok, detail in pool.map(run, cases):
            print(f"{'ok  ' if ok else 'FAIL'}  {name}", flush=True)
            if not ok:
                failed.append((name, detail))
    for name, detail in failed:
        print(f"\n==== {name}\n{detail}")
    print(f"\nmemcheck: {len(cases) - len(failed)} of {len(cases)} clean")
    if not failed:
        for entry in os.listdir(scratch):
            os.remove(os.path.join(scratch, entry))
        os.rmdir(scratch)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
