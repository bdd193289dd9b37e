#!/usr/bin/env python3
"""Draws the application's logotype: a white waveform mark and the word MIRELO in block
letters on a transparent ground, written as an RGBA PNG with the standard library only.

    python3 make_logo.py logotype-white-transparent.png
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 460, 120
SUPERSAMPLE = 4

# 5 x 7 block letters.
GLYPHS = {
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
}


def inside(x, y):
    # Waveform mark: five rounded bars of different heights, centred on the middle line.
    bar_heights = [40, 76, 100, 64, 30]
    for i, h in enumerate(bar_heights):
        cx = 12 + i * 16
        top, bottom = HEIGHT / 2 - h / 2, HEIGHT / 2 + h / 2
        r = 5
        if cx - r <= x <= cx + r and top <= y <= bottom:
            if top + r <= y <= bottom - r:
                return True
            cy = top + r if y < top + r else bottom - r
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                return True
    # The word, 10 units per cell, starting after the mark.
    cell, left, top = 10, 100, HEIGHT / 2 - 35
    for n, letter in enumerate("MIRELO"):
        gx = left + n * 6 * cell
        col, row = int((x - gx) // cell), int((y - top) // cell)
        if 0 <= col < 5 and 0 <= row < 7 and x >= gx and y >= top:
            if GLYPHS[letter][row][col] == "1":
                return True
    return False


def main(path):
    rows = []
    for py in range(HEIGHT):
        row = bytearray([0])
        for px in range(WIDTH):
            hits = sum(
                inside(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE)
                for sx in range(SUPERSAMPLE)
                for sy in range(SUPERSAMPLE)
            )
            alpha = round(255 * hits / SUPERSAMPLE ** 2)
            row += bytes([255, 255, 255, alpha])
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "logotype-white-transparent.png")
