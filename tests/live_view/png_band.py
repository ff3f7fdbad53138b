# SPDX-License-Identifier: GPL-3.0-or-later
"""Helper of the live-view tests: the station's saved frames read back, and how closely a band
drawn by the page matches one.

A saved frame is the enlarged copy of the band: 256 x 192 pixels, its even rows the band's 96
lines unchanged and its columns the band's first 256. Only the standard library reads it, so the
test needs no imaging package.
"""
import math
import struct
import zlib


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG without interlacing."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    offset, compressed = 8, b""
    width = height = channels = 0
    while offset < len(data):
        size, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + size]
        offset += 12 + size
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"{path}: not 8-bit RGB or RGBA without interlacing")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            compressed += body
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - corner)
                near = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + near) & 0xFF
        rows.append(bytes(line[x] for x in range(stride) if x % channels < 3))
        previous = line
    return width, height, rows


def band_psnr(rgba, width, frame_rows):
    """PSNR in dB of a band read from the page (RGBA bytes, `width` pixels a row, 96 rows)
    against a saved frame's rows; infinite when they are the same."""
    squares, count = 0, 0
    for line in range(96):
        saved = frame_rows[2 * line]
        start = line * width * 4
        for column in range(256):
            for channel in range(3):
                difference = rgba[start + 4 * column + channel] - saved[3 * column + channel]
                squares += difference * difference
                count += 1
    if squares == 0:
        return math.inf
    return 10 * math.log10(255 * 255 / (squares / count))
