#!/usr/bin/env python3
"""Writes the seed corpus: call sequences encoded the way remosaic_fuzzer.cpp decodes them.

FuzzedDataProvider takes integers from the end of the input, most significant byte first, so each
seed is built as the list of bytes in the order they are taken and then reversed. Keep the
choices below in step with the fuzzer's lambdas; a seed that drifts only loses its aim.

usage: fuzz/make_corpus.py [OUT_DIR]   (default: fuzz/corpus beside this file)
"""
import os
import sys

INIT, GAINMAP, PARAM, GAIN, PROCESS, DEINIT, DEBUG, PROPERTY, DUMPDIR = 0, 1, 2, 3, 4, 6, 7, 8, 9
SMALL_SIZES = [(64, 64), (128, 32), (32, 32), (96, 64), (64, 128), (256, 32)]
CROP_SIZES = [(8160, 6144), (4080, 3072), (4096, 3072), (8160, 6112), (8160, 6120), (4080, 3000)]
BAYER_ORDERS = [0, 1, 2, 3, 4, 0xFFFFFFFF]
PEDESTALS = [0, 64, 256, 1023, -1]
GAINS = [0, 1, 256, 1024, 2048, 4095, -1, 32767, -32768]
EEPROM_SIZES = [8006, 0, 1, 8005, 8007, 2612, 16012]
PROPERTIES = ["loglevel", "info", "bypass", "dump"]
PROPERTY_VALUES = ["", "0", "1", "2", "3", "4", "7", "-1", "15", "16", "17", "64", "256", "511",
                   "512", "abc", " 2x", "99999999999"]
FRAME_KINDS = {"null": 0, "low": 1, "memory": 2}
CLAIMS = {"frame": 0, "zero": 1, "small": 2, "any": 3}
ADDRESS_FLOOR = 65536
MAX_CLAIM_EXCESS = 1 << 20


class Seed:
    def __init__(self):
        self.taken = []

    def integer(self, lo, hi, value, width):
        """ConsumeIntegralInRange over a type of `width` bytes."""
        span = (hi - lo) % (1 << 64)
        offset = 0
        count = 0
        while offset < width * 8 and (span >> offset) > 0:
            count += 1
            offset += 8
        x = (value - lo) % (1 << 64)
        assert span == (1 << 64) - 1 or x <= span
        self.taken += list(x.to_bytes(count, "big")) if count else []

    def boolean(self, value):
        self.integer(0, 255, 1 if value else 0, 1)

    def pick(self, table, value):
        self.integer(0, len(table) - 1, table.index(value), 8)

    def call(self, index):
        self.integer(0, 9, index, 4)

    def init(self, size, bayer=0, pedestal=64):
        self.call(INIT)
        self.boolean(True)
        small = size in SMALL_SIZES
        self.boolean(small)
        self.pick(SMALL_SIZES if small else CROP_SIZES, size)
        self.boolean(True)
        self.pick(BAYER_ORDERS, bayer)
        self.boolean(True)
        self.pick(PEDESTALS, pedestal)

    def gainmap(self, size=8006, seed=0):
        self.call(GAINMAP)
        if size is None:
            self.integer(0, 7, 0, 4)
            self.integer(0, (1 << 64) - 1, 0, 8)
            return
        self.integer(0, 7, 1, 4)
        self.boolean(True)
        self.pick(EEPROM_SIZES, size)
        self.integer(0, 255, seed, 1)

    def _gains(self, index, values):
        self.call(index)
        if values is None:
            self.integer(0, 7, 0, 4)
            return
        self.integer(0, 7, 1, 4)
        for value in values:
            self.boolean(value in GAINS)
            if value in GAINS:
                self.pick(GAINS, value)
            else:
                self.integer(-32768, 32767, value, 2)

    def param_set(self, values=(1024, 2048, 2048, 1024)):
        self._gains(PARAM, values)

    def gain_set(self, values=(256, 256, 1)):
        self._gains(GAIN, values)

    def _frame(self, affordable, kind, claim, claimed=0, address=4096):
        self.integer(0, 3, FRAME_KINDS[kind], 4)
        self.integer(0, 3, CLAIMS[claim], 4)
        if claim == "small":
            self.integer(1, MAX_CLAIM_EXCESS, claimed, 8)
        elif claim == "any":
            self.integer(0, (1 << 64) - 1, claimed, 8)
        if kind == "low" or (kind == "memory" and not affordable):
            self.integer(1, ADDRESS_FLOOR, address, 8)

    def process(self, src=("memory", "frame"), dst=("memory", "frame"), affordable=True):
        """`affordable` False: the fuzzer passes low addresses instead of memory."""
        self.call(PROCESS)
        self._frame(affordable, *src)
        self._frame(affordable, *dst)

    def deinit(self):
        self.call(DEINIT)

    def prop(self, name, value):
        self.call(PROPERTY)
        self.pick(PROPERTIES, name)
        self.boolean(True)
        self.pick(PROPERTY_VALUES, value)

    def dump_dir(self, usable):
        self.call(DUMPDIR)
        self.boolean(usable)

    def data(self, calls):
        count = Seed()
        count.integer(1, 48, calls, 4)
        head = count.taken
        return bytes(reversed(head + self.taken))


def camera_run():
    """The camera process's order: init, gain maps, gains and two frames, de-init."""
    s = Seed()
    s.init((64, 64))
    s.gainmap()
    s.param_set()
    s.gain_set()
    s.process()
    s.param_set()
    s.gain_set()
    s.process()
    s.deinit()
    return s.data(9)


def crop_and_properties():
    """A crop size with the status report, every dump, a bypass value and a lower log level."""
    s = Seed()
    s.prop("info", "1")
    s.prop("dump", "15")
    s.prop("bypass", "64")
    s.prop("loglevel", "2")
    s.init((4080, 3072), bayer=3, pedestal=0)
    s.gainmap()
    s.param_set()
    s.process()
    s.prop("bypass", "512")
    s.process(affordable=False)  # one large frame per input gets memory
    s.deinit()
    return s.data(11)


def refused_calls():
    """Frames before init, a wrong EEPROM size, null pointers, low addresses, double de-init."""
    s = Seed()
    s.process(("low", "frame", 0, 4096), ("low", "frame", 0, ADDRESS_FLOOR))
    s.init((128, 32), bayer=4, pedestal=-1)
    s.init((32, 32))
    s.gainmap(8005)
    s.gainmap(None)
    s.param_set(None)
    s.param_set((100, 200, -1, 300))
    s.gain_set((-1, -32768, 32767))
    s.process(("null", "zero"), ("memory", "frame"))
    s.process(("memory", "frame"), ("low", "frame", 0, ADDRESS_FLOOR))
    s.dump_dir(False)
    s.process(("memory", "frame"), ("low", "any", 1 << 40, 1))
    s.deinit()
    s.deinit()
    return s.data(14)


def retries():
    """Frames without gain maps, then a failing dump that forces the re-init and retry."""
    s = Seed()
    s.init((96, 64), bayer=2)
    s.process()
    s.gainmap()
    s.prop("dump", "17")
    s.process()
    s.prop("dump", "")
    s.gainmap(16012)
    s.process(("memory", "small", 100), ("memory", "frame"))
    s.deinit()
    s.gainmap()
    s.process()
    return s.data(11)


SEEDS = {
    "camera_run": camera_run,
    "crop_and_properties": crop_and_properties,
    "refused_calls": refused_calls,
    "retries": retries,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
    os.makedirs(out, exist_ok=True)
    for name, build in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(build())


if __name__ == "__main__":
    main()
