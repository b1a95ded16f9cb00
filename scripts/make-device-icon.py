#!/usr/bin/env python3
"""Writes resources/device-os11.icns, the device icon the format and icon scripts put on the
containers' volumes: an icon family holding one 128 x 128 PNG (element "ic07") of our own
drawing, a rounded grey enclosure with a front light. Run it again only to change the icon."""
import os
import struct
import sys
import zlib

SIZE = 128


def inside_rounded(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y):
    """RGBA of one pixel: transparent outside the enclosure, a darker front panel, a light."""
    if not inside_rounded(x, y, 8, 28, 119, 99, 14):
        return (0, 0, 0, 0)
    if not inside_rounded(x, y, 12, 32, 115, 95, 11):
        return (58, 60, 66, 255)  # rim
    if (x - 98) ** 2 + (y - 80) ** 2 <= 16:
        return (96, 200, 255, 255)  # front light
    if 24 <= x <= 84 and y in (50, 56, 62, 68, 74):
        return (92, 96, 104, 255)  # vents
    shade = 150 - (y - 32) // 2
    return (shade, shade + 2, shade + 8, 255)


def png(width, height):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def icns(elements):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in elements)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "resources", "device-os11.icns")
    with open(path, "wb") as out:
        out.write(icns([(b"ic07", png(SIZE, SIZE))]))
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
