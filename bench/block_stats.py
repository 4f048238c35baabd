#!/usr/bin/env python3
"""Block-type statistics of MPEG-1 Layer III streams: per file the granules
of each block type (channel 0) and the start blocks followed directly by a
stop block (a start whose short block never came).
  bench/block_stats.py FILE.mp3...
"""
import sys

RATES = [44100, 48000, 32000]
KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]


class Bits:
    def __init__(self, data, pos):
        self.data, self.pos = data, pos * 8

    def get(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | ((self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v


def block_types(data):
    """Channel 0's block type of every granule, in stream order."""
    out, i = [], 0
    if data[:3] == b"ID3":
        i = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    while i + 4 <= len(data):
        h = int.from_bytes(data[i:i + 4], "big")
        if (h >> 21) != 0x7FF or ((h >> 19) & 3) != 3 or ((h >> 17) & 3) != 1:
            i += 1
            continue
        bri, sri, pad = (h >> 12) & 15, (h >> 10) & 3, (h >> 9) & 1
        if bri in (0, 15) or sri == 3:
            i += 1
            continue
        size = 144000 * KBPS[bri] // RATES[sri] + pad
        nch = 1 if ((h >> 6) & 3) == 3 else 2
        b = Bits(data, i + 4 + (0 if (h >> 16) & 1 else 2))
        b.get(9)
        b.get(5 if nch == 1 else 3)
        b.get(4 * nch)
        for gr in range(2):
            for ch in range(nch):
                b.get(12 + 9 + 8 + 4)
                if b.get(1):
                    bt = b.get(2)
                    b.get(1 + 10 + 9)
                else:
                    bt = 0
                    b.get(15 + 7)
                b.get(3)
                if ch == 0:
                    out.append(bt)
        i += size
    return out


def main():
    tot = [0] * 5
    for name in sys.argv[1:]:
        bt = block_types(open(name, "rb").read())
        n = [bt.count(t) for t in range(4)]
        ss = sum(1 for a, c in zip(bt, bt[1:]) if a == 1 and c == 3)
        for k, v in enumerate(n + [ss]):
            tot[k] += v
        print(f"{name}: long {n[0]} start {n[1]} short {n[2]} stop {n[3]} start-stop {ss}")
    if len(sys.argv) > 2:
        print(f"total: long {tot[0]} start {tot[1]} short {tot[2]} stop {tot[3]} start-stop {tot[4]}")


if __name__ == "__main__":
    main()
