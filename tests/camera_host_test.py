#!/usr/bin/env python3
"""Runs the host camera process and checks its exit status, summary and output file.

usage: camera_host_test.py SCRATCH_DIR COMMAND...   (COMMAND: an emulator, if any, then the program)
"""
import os
import random
import re
import subprocess
import sys
import tempfile

SMALL = ["--width", "4080", "--height", "3072"]
SMALL_BYTES = 4080 * 3072 * 5 // 4


def run(command, args, env=None):
    clean = {k: v for k, v in os.environ.items() if not k.startswith("vendor.remosaic.")}
    clean.update(env or {})
    return subprocess.run(command + args, capture_output=True, text=True, env=clean, timeout=600)


def swap_quad_to_bayer(data, width, height):
    """The pixel swap on packed RAW10 bytes: rows 1 and 2 of every four change places; in every
    5-byte group bytes 1 and 2 do, and in byte 4 bits 2-3 with bits 4-5."""
    row = width * 5 // 4
    out = bytearray(len(data))
    for y in range(height):
        source = y ^ 3 if y % 4 in (1, 2) else y
        line = data[source * row:(source + 1) * row]
        for g in range(0, row, 5):
            b4 = line[g + 4]
            low = (b4 & 0xC3) | ((b4 & 0x0C) << 2) | ((b4 >> 2) & 0x0C)
            out[y * row + g:y * row + g + 5] = bytes(
                (line[g], line[g + 2], line[g + 1], line[g + 3], low))
    return bytes(out)


class Checks:
    def __init__(self):
        self.failures = 0

    def expect(self, case, condition, what, result=None):
        if condition:
            return
        self.failures += 1
        print(f"FAIL {case}: {what}")
        if result is not None:
            print(f"  exit {result.returncode}\n  stdout:\n{result.stdout}\n  stderr:\n{result.stderr}")


def summary_rows(stdout):
    """call name -> (result text, seconds text) from the summary table."""
    rows = {}
    for line in stdout.splitlines():
        m = re.match(r"^  (remosaic_\w+)\s+(-|0|-?\d+ \(\d+ of \d+\))\s+(\d+\.\d{4})(\s+\d+\.\d{4})?$",
                     line)
        if m:
            rows[m.group(1)] = (m.group(2), m.group(3))
    return rows


CALLS = ["remosaic_init", "remosaic_gainmap_gen", "remosaic_process_param_set",
         "remosaic_process_gain_set", "remosaic_process", "remosaic_deinit"]


def check_passing_run(checks, case, result, extra_lines=()):
    checks.expect(case, result.returncode == 0, "exit status 0", result)
    rows = summary_rows(result.stdout)
    checks.expect(case, list(rows) == CALLS, f"one summary row per call, got {list(rows)}", result)
    for name, (value, _) in rows.items():
        expected = "-" if name == "remosaic_deinit" else "0"
        checks.expect(case, value == expected, f"{name} result {value}, expected {expected}")
    lines = result.stdout.splitlines()
    checks.expect(case, lines and lines[-1] == "PASS", "last line PASS", result)
    for line in extra_lines:
        checks.expect(case, line in lines, f"summary line {line!r}", result)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    os.makedirs(sys.argv[1], exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="camera_host.", dir=sys.argv[1])
    command = sys.argv[2:]
    checks = Checks()

    # The default scene at a small size: every call 0, the output written and matching.
    out = os.path.join(scratch, "out.raw")
    result = run(command, SMALL + ["--output", out])
    check_passing_run(checks, "small", result, [
        "  frame     4080x3072 quad-pixel RAW10, 15667200 bytes, Bayer order 0 (RGGB), pedestal 64",
        "  input     synthetic scene: colour patches and a grey ramp",
        "  eeprom    synthetic, 8006 bytes",
        "  frames    1",
        "  dumps     off (vendor.remosaic.debug.dump=16)",
        f"  output    {out} ({SMALL_BYTES} bytes)",
        "  check     output matches the Bayer mosaic of the scene",
    ])
    checks.expect("small", result.stderr == "", "nothing on stderr at the default level", result)
    checks.expect("small", os.path.getsize(out) == SMALL_BYTES, "output file size")

    # Other sizes, orders and black levels, several frames, a calibration file.
    eeprom = os.path.join(scratch, "eeprom.bin")
    with open(eeprom, "wb") as f:
        f.write(bytes(random.Random(1).randrange(256) for _ in range(8006)))
    result = run(command, ["--width", "4096", "--height", "3072", "--bayer-order", "3",
                           "--pedestal", "0", "--frames", "3", "--eeprom", eeprom,
                           "--output", out])
    check_passing_run(checks, "frames", result, [
        "  frame     4096x3072 quad-pixel RAW10, 15728640 bytes, Bayer order 3 (BGGR), pedestal 0",
        f"  eeprom    {eeprom}, 8006 bytes",
        "  frames    3",
    ])

    # A quad frame from a file: the output file holds its pixel swap, computed here on the bytes.
    width, height = 64, 32
    source = bytes(random.Random(2).randrange(256) for _ in range(width * height * 5 // 4))
    frame = os.path.join(scratch, "quad.raw")
    with open(frame, "wb") as f:
        f.write(source)
    result = run(command, ["--input", frame, "--width", str(width), "--height", str(height),
                           "--output", out])
    check_passing_run(checks, "input", result,
                      ["  check     output matches the Bayer mosaic of the pixel-swapped input"])
    with open(out, "rb") as f:
        checks.expect("input", f.read() == swap_quad_to_bayer(source, width, height),
                      "output file is the pixel swap of the input")

    # The library's own log on stderr at level 3, debug lines included.
    result = run(command, SMALL + ["--output", out], {"vendor.remosaic.debug.loglevel": "3"})
    checks.expect("loglevel", result.returncode == 0, "exit status 0", result)
    for pattern in [r"\(RemosaicClient\) <printVersion:\d+> version : v1\.0\.0_packed_64",
                    r"\(RemosaicServer\) <receive:\d+> REQUEST num : 6 E",
                    r"\(RemosaicClient\) <operator\(\):\d+> remosaic_process : \d+\.\d{4}"]:
        checks.expect("loglevel", re.search(pattern, result.stderr), f"stderr has {pattern}",
                      result)

    # Every dump fails for a dump property out of range: the frame fails, the run says FAIL.
    result = run(command, SMALL + ["--output", out], {"vendor.remosaic.debug.dump": "17"})
    checks.expect("dump17", result.returncode == 1, "exit status 1", result)
    checks.expect("dump17", summary_rows(result.stdout).get("remosaic_process", ("",))[0] ==
                  "-1 (1 of 1)", "remosaic_process -1", result)
    checks.expect("dump17", "is outside 0..16" in result.stdout, "the property named", result)
    checks.expect("dump17", "  check     MISMATCH: " in result.stdout, "the mismatch reported",
                  result)
    checks.expect("dump17", result.stdout.splitlines()[-1:] == ["FAIL"], "last line FAIL",
                  result)

    result = run(command, ["--help"])
    checks.expect("help", result.returncode == 0 and result.stdout.startswith("usage: camera_host"),
                  "usage on stdout, exit 0", result)

    # Bad options: a message naming the problem, exit status 2, nothing driven.
    wrong_size = os.path.join(scratch, "short.raw")
    with open(wrong_size, "wb") as f:
        f.write(b"\0" * 100)
    missing = os.path.join(scratch, "missing.raw")
    bad = [
        (["--foo"], "error: unknown option '--foo'"),
        (["stray"], "error: unexpected argument 'stray'"),
        (["--width"], "error: --width needs a value"),
        (["--width", "abc"], "error: --width needs a number, not 'abc'"),
        (["--frames", "2x"], "error: --frames needs a number, not '2x'"),
        (["--width", "8192"], "error: --width 8192 is out of range (1..8160)"),
        (["--height", "99999999999999999999"], "error: --height 99999999999999999999 is out of range"),
        (["--width", "4000", "--height", "3000"],
         "error: 4000x3000 is not a size the sensor crop accepts"),
        (["--width", "4080", "--height", "3000"],
         "error: 4080x3000 is not a size the sensor crop accepts"),
        (["--bayer-order", "4"], "error: --bayer-order 4 is out of range (0..3)"),
        (["--pedestal", "-1"], "error: --pedestal -1 is out of range (0..1023)"),
        (["--frames", "0"], "error: --frames 0 is out of range (1..10000)"),
        (["--input", missing], f"error: --input {missing}: No such file or directory"),
        (["--input", wrong_size] + SMALL,
         f"error: --input {wrong_size}: 100 bytes, expected {SMALL_BYTES}"),
        (["--input", scratch], f"error: --input {scratch}: not a regular file"),
        (["--eeprom", wrong_size], f"error: --eeprom {wrong_size}: 100 bytes, expected 8006"),
        (["--output", os.path.join(missing, "x.raw")] + SMALL, "No such file or directory"),
        (["--output="], "error: --output needs a file name"),
        (["--no-verify=1"], "error: --no-verify takes no value"),
    ]
    if os.geteuid() != 0:
        unreadable = os.path.join(scratch, "unreadable.bin")
        with open(unreadable, "wb") as f:
            f.write(b"\0" * 8006)
        os.chmod(unreadable, 0)
        bad.append((["--eeprom", unreadable], f"error: --eeprom {unreadable}: Permission denied"))
    for args, message in bad:
        case = "bad " + " ".join(args)
        result = run(command, args)
        checks.expect(case, result.returncode == 2, "exit status 2", result)
        checks.expect(case, message in result.stderr, f"stderr has {message!r}", result)
        checks.expect(case, "PASS" not in result.stdout, "nothing driven", result)

    print(f"camera_host: {checks.failures} problems")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
