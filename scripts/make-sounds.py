#!/usr/bin/env python3
"""Writes the volume mount and unmount sounds into resources/sounds: two short synthesised
chimes, mono, 16-bit, 22050 Hz, as AIFF. Run it again only to change the sounds."""
import math
import os
import struct
import sys

RATE = 22050


def extended80(value):
    """An IEEE 754 80-bit extended number, as AIFF stores its sample rate."""
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value / 2 ** exponent * 2 ** 63)
    return struct.pack(">HQ", exponent + 16383, mantissa)


def chime(notes, note_seconds=0.09, tail_seconds=0.16):
    """Two-partial notes one after the other, each fading out, the last one ringing longer."""
    samples = []
    for index, freq in enumerate(notes):
        seconds = note_seconds + (tail_seconds if index == len(notes) - 1 else 0)
        count = int(RATE * seconds)
        for n in range(count):
            t = n / RATE
            attack = min(1.0, n / (0.004 * RATE))
            decay = math.exp(-t * 9.0)
            value = math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t)
            samples.append(int(0.45 * 32767 / 1.3 * attack * decay * value))
    return samples


def write_aiff(path, samples):
    data = b"".join(struct.pack(">h", s) for s in samples)
    comm = struct.pack(">hIh", 1, len(samples), 16) + extended80(RATE)
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    with open(path + ".tmp", "wb") as out:
        out.write(b"FORM" + struct.pack(">I", len(body)) + body)
    os.replace(path + ".tmp", path)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "sounds")
    os.makedirs(root, exist_ok=True)
    write_aiff(os.path.join(root, "Volume Mount.aif"), chime([660.0, 880.0]))
    write_aiff(os.path.join(root, "Volume Unmount.aif"), chime([880.0, 660.0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
