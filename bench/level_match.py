#!/usr/bin/env python3
"""A coded file's decode brought back to its source's level, as a WAV to grade.

  level_match.py SOURCE.wav CODED.mp3 OUT.wav

The decode (ffmpeg, at the source's rate and channel count) is aligned to the
source by cross-correlation and cut to their common length, the way the PEAQ
tool (odg.py) aligns it; then one gain, the one that makes the decode's energy
over all channels equal to the source's over that aligned span, scales the
whole decode. A coder that changes the level (lame's constant bitrate lowers
the band below 4 kHz by about 0.45 dB) is then graded on its noise alone:
`odg.py SOURCE.wav OUT.wav`. Prints the gain in dB. Uses odg.py's decoding and
alignment (../shared/tools/peaq/odg.py beside the workspace, or $ODG).
"""
import importlib.util, math, os, sys, tempfile

def load_odg():
    here = os.path.dirname(os.path.abspath(__file__))
    for path in (os.environ.get("ODG", ""), os.path.join(here, "..", "..", "..", "shared", "tools", "peaq", "odg.py"),
                 "/work/shared/tools/peaq/odg.py"):
        if path and os.path.isfile(path):
            loader_spec = importlib.util.spec_from_file_location("odg", path)
            mod = importlib.util.module_from_spec(loader_spec)
            loader_spec.loader.exec_module(mod)
            return mod
    raise SystemExit("level_match: no odg.py (set $ODG)")

def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    odg = load_odg()
    np, wavfile = odg.np, odg.wavfile
    with tempfile.TemporaryDirectory() as d:
        rate, ref = odg.read(sys.argv[1], d, "ref")
        _, dec = odg.read(sys.argv[2], d, "dec", rate, ref.shape[1])
    lag = odg.lag_of(ref, dec)
    n = min(len(ref), len(dec) - lag)
    ref, dec = ref[:n], dec[lag:lag + n]
    e_ref, e_dec = float((ref ** 2).sum()), float((dec ** 2).sum())
    gain = math.sqrt(e_ref / e_dec) if e_dec > 0 else 1.0
    out = np.clip(np.round(dec * gain), -32768, 32767).astype(np.int16)
    wavfile.write(sys.argv[3], rate, out[:, 0] if out.shape[1] == 1 else out)
    print(f"{20 * math.log10(gain):+.3f}")

if __name__ == "__main__":
    main()
