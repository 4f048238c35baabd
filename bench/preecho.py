#!/usr/bin/env python3
"""Pre-echo before attacks: for every attack of the source (a 32-sample block
at least 20 dB above the 5 ms before it, after 5 ms without one), the energy
of the coding error (decode minus source, channel 0) in the 3 ms before the
attack's first sample against the source's energy in the 3 ms from it, in
dB; prints the mean over the attacks (and, with -v, each one).  The decode
(ffmpeg, which trims the encoder delay the stream's Info frame gives) is
aligned to the source by cross-correlation around the first attack.
  bench/preecho.py [-v] SOURCE.wav CODED.mp3
"""
import math
import subprocess
import sys
import tempfile
import wave
import array


def read(path):
    with wave.open(path) as w:
        nch, rate = w.getnchannels(), w.getframerate()
        a = array.array("h", w.readframes(w.getnframes()))
    return a[0::nch], rate


def onsets(x, rate):
    blk = 32
    e = [sum(v * v for v in x[i:i + blk]) for i in range(0, len(x) - blk, blk)]
    look = max(1, int(0.005 * rate) // blk)
    out, last = [], -10**9
    for b in range(look, len(e)):
        before = max(e[b - look:b])
        if e[b] > 100 * max(before, 1e4) and b - last > look:
            peak = max(abs(v) for v in x[b * blk:(b + 1) * blk])
            n = b * blk
            while abs(x[n]) < 0.1 * peak:
                n += 1
            out.append(n)
            last = b
    return out


def main():
    args = sys.argv[1:]
    verbose = args[0] == "-v"
    if verbose:
        args = args[1:]
    src, coded = args
    x, rate = read(src)
    with tempfile.NamedTemporaryFile(suffix=".wav") as t:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", coded, "-c:a", "pcm_s16le", t.name], check=True)
        y, _ = read(t.name)
    att = onsets(x, rate)
    if not att:
        print("no attacks")
        return
    # Alignment: the lag (decode later by lag) that best matches 2048
    # samples around the first attack.
    a0, best, lag = att[0], None, 0
    for L in range(-3000, 3001):
        if a0 - 512 + L < 0 or a0 + 1536 + L > len(y):
            continue
        c = sum(x[n] * y[n + L] for n in range(a0 - 512, a0 + 1536, 2))
        if best is None or c > best:
            best, lag = c, L
    span = int(0.003 * rate)
    vals = []
    for a in att:
        if a - span < 0 or a + span + lag >= len(y) or a - span + lag < 0:
            continue
        err = sum((y[n + lag] - x[n]) ** 2 for n in range(a - span, a))
        sig = sum(x[n] ** 2 for n in range(a, a + span))
        v = 10 * math.log10(max(err, 1e-3) / max(sig, 1e-3))
        vals.append(v)
        if verbose:
            print(f"attack at {a}: {v:.1f} dB")
    print(f"{src} {coded}: lag {lag}, {len(vals)} attacks, pre-echo {sum(vals) / len(vals):.1f} dB")


if __name__ == "__main__":
    main()
