#!/usr/bin/env python3
"""Writes OUT.wav (44.1 kHz mono): castanets-like bursts on silence, one
every eight granules, the j-th starting STEP * j samples into its granule
(granules of 576 samples from the file's start), so that the bursts walk
through every position of a granule.  Each burst: white noise through a
first difference (bright), rising in 1 ms, decaying by 60 dB over 25 ms.
  bench/make_bursts.py OUT.wav [STEP]
"""
import array
import math
import random
import sys
import wave

out = sys.argv[1]
step = int(sys.argv[2]) if len(sys.argv) > 2 else 8
rate, n_burst = 44100, int(0.03 * 44100)
rng = random.Random(24)
x = array.array("h", [0] * (4 * 576 + (576 // step) * 8 * 576 + 4 * 576))
prev = 0.0
for j in range(576 // step):
    at = 4 * 576 + 8 * 576 * j + step * j
    for i in range(n_burst):
        w = rng.uniform(-1, 1)
        v = w - prev
        prev = w
        env = min(1.0, i / (0.001 * rate)) * math.exp(-i / (0.025 * rate) * 6.9)
        x[at + i] = int(max(-32767, min(32767, 12000 * v * env)))
with wave.open(out, "wb") as f:
    f.setnchannels(1)
    f.setsampwidth(2)
    f.setframerate(rate)
    f.writeframes(x.tobytes())
