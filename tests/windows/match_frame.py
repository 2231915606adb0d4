#!/usr/bin/env python3
"""Which recorded frame a screenshot of the window shows.

    match_frame.py SHOT.png FRAMES_DIR FIRST LAST

The screenshot (the window's client area) is reduced to the frames' native
size, averaging the pixels each one became, and compared with the recorded
frames FIRST..LAST of that size. Prints the best frame's number, its mean
difference per colour component (0..255) and the runner-up's.
"""
import os
import subprocess
import sys

import numpy


def raw(paths, width, height, resize=False):
    command = ["convert"] + paths
    if resize:
        command += ["-filter", "box", "-resize", f"{width}x{height}!"]
    data = subprocess.run(command + ["-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    return numpy.frombuffer(data, numpy.uint8).reshape(-1, height, width, 3).astype(numpy.int16)


def main():
    shot, folder, first, last = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    paths = [p for p in (os.path.join(folder, f"frame-{n:06d}.png") for n in range(first, last + 1)) if os.path.exists(p)]
    sizes = subprocess.run(["identify", "-format", "%w %h\n", paths[0]], check=True, capture_output=True, text=True)
    width, height = map(int, sizes.stdout.split())
    numbers = [int(os.path.basename(p)[6:12]) for p in paths]
    picture = raw([shot], width, height, resize=True)[0]
    # A few frames at a time: a long range of text mode frames is large.
    differences = numpy.concatenate([numpy.abs(raw(paths[i:i + 40], width, height) - picture).mean(axis=(1, 2, 3))
                                     for i in range(0, len(paths), 40)])
    order = numpy.argsort(differences)
    runner_up = differences[order[1]] if len(order) > 1 else float("inf")
    print(numbers[order[0]], f"{differences[order[0]]:.2f}", f"{runner_up:.2f}")


if __name__ == "__main__":
    main()
