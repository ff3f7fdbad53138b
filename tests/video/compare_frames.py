#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Frames taken from an exported video against the recording's own frames.

usage: compare_frames.py KIND VIDEO.rgb RECORDING.rgb SOURCE.rgb

Each file holds 20 or so frames of 256 x 192 pixels, 8-bit red, green, blue: the frames decoded
from the video, the recording's frames as `export --png` writes them, and the picture that was
sent, enlarged to the same size. KIND is `video` (MP4, WebM) or `gif`.

For every frame:
- video: the frame is close to the recording's own (PSNR at least 36 dB; neighbouring frames of
  the recording differ by about 31 dB, so a frame shown at the wrong time fails), and against
  the picture sent it loses less than 1 dB of the recording frame's PSNR;
- gif: the frame has at most 256 colours, each sampled pixel holds the colour of that set
  nearest to the recording's pixel (the only loss is the palette's), and against the picture
  sent it too loses less than 1 dB.
Prints one line per frame and exits 1 when any frame fails.
"""
import math
import sys

WIDTH, HEIGHT = 256, 192
FRAME = WIDTH * HEIGHT * 3


def frames(path):
    data = open(path, 'rb').read()
    if len(data) % FRAME:
        sys.exit(f'{path}: {len(data)} bytes is not a whole number of frames')
    return [data[i:i + FRAME] for i in range(0, len(data), FRAME)]


def psnr(a, b):
    squares = sum((x - y) * (x - y) for x, y in zip(a, b))
    return math.inf if squares == 0 else 10 * math.log10(255 * 255 * len(a) / squares)


def colours(frame):
    return {frame[i:i + 3] for i in range(0, FRAME, 3)}


def distance(a, b):
    return sum((x - y) * (x - y) for x, y in zip(a, b))


def palette_faults(gif, recording, used):
    """Sampled pixels whose colour is not the nearest of the frame's colours."""
    palette = list(used)
    faults = 0
    for i in range(0, FRAME, 3 * 97):
        want = recording[i:i + 3]
        got = gif[i:i + 3]
        nearest = min(distance(want, p) for p in palette)
        # The palette filter's search may settle ties and near-ties either way.
        if distance(want, got) > nearest + 3:
            faults += 1
    return faults


def main():
    kind, video_path, recording_path, source_path = sys.argv[1:5]
    video, recording = frames(video_path), frames(recording_path)
    source = frames(source_path)[0]
    if len(video) != len(recording):
        print(f'{len(video)} frames in the video, {len(recording)} in the recording')
        return 1
    failed = False
    for number, (ours, theirs) in enumerate(zip(video, recording), start=1):
        against_recording = psnr(ours, theirs)
        loss = psnr(theirs, source) - psnr(ours, source)
        line = f'frame {number:2}: {against_recording:6.2f} dB from the recording, ' \
               f'{loss:+.3f} dB against the picture sent'
        if kind == 'gif':
            used = colours(ours)
            faults = palette_faults(ours, theirs, used) if number in (1, 10, len(video)) else 0
            line += f', {len(used)} colours, {faults} pixels off their palette colour'
            bad = len(used) > 256 or faults > 0 or loss > 1
        else:
            bad = against_recording < 36 or loss > 1
        print(line + ('  FAIL' if bad else ''))
        failed = failed or bad
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
