#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The red, green and blue means of a 4 x 4 grid over one raw 8-bit RGB picture on standard
input, row by row, as player.html reports them. usage: grid_colours.py WIDTH HEIGHT"""
import sys

width, height = int(sys.argv[1]), int(sys.argv[2])
data = sys.stdin.buffer.read()
sums = [0] * 48
for y in range(height):
    for x in range(width):
        cell = 3 * (4 * (4 * y // height) + 4 * x // width)
        i = 3 * (y * width + x)
        for c in range(3):
            sums[cell + c] += data[i + c]
print(','.join('%.2f' % (s / (width * height / 16)) for s in sums))
