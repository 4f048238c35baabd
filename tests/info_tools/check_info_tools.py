#!/usr/bin/env python3
"""Duration and bitrate of mp3enc's constant-bitrate files as other programs
read them: eyeD3, mutagen, mediainfo and ffprobe.  Several of them take the
bitrate from the first frame (the Info frame), so that frame must carry the
stream's own bitrate; the low bitrates (32 to 56 kbit/s), where the Info
frame's seek table does not always fit, are the cases that matter.

Usage: check_info_tools.py --mp3enc BIN [--seconds S]
Exit status 0 when every reading is right, 1 otherwise (each wrong reading
is listed).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TOOLS = ["eyeD3", "mutagen-inspect", "mediainfo", "ffprobe", "sox"]


def out(args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def read_eyed3(path):
    # "Time: 00:08	MPEG1, Layer III	[ 32 kb/s @ 44100 Hz - Mono ]": whole seconds.
    s = out(["eyeD3", "--no-color", path])
    m = re.search(r"Time: (\d+):(\d+)\s.*\[ (\d+) kb/s", s)
    if not m:
        raise ValueError(f"eyeD3: no time and bitrate in {s!r}")
    return {"duration": int(m[1]) * 60 + int(m[2]), "bitrate": int(m[3]) * 1000, "resolution": 1.0}


def read_mutagen(path):
    # "- MPEG 1 layer 3, 31850 bps (CBR), 44100 Hz, 2 chn, 8.05 seconds (audio/mp3)"
    s = out(["mutagen-inspect", path])
    m = re.search(r"MPEG 1 layer 3, (\d+) bps \((\w+)\), \d+ Hz, \d chn, ([\d.]+) seconds", s)
    if not m:
        raise ValueError(f"mutagen: no stream line in {s!r}")
    return {"duration": float(m[3]), "bitrate": int(m[1]), "mode": m[2], "resolution": 0.01}


def read_mediainfo(path):
    s = out(["mediainfo", "--Inform=Audio;%Duration%|%BitRate%|%BitRate_Mode%", path]).strip()
    d, b, mode = s.split("|")
    return {"duration": float(d) / 1000, "bitrate": int(float(b)), "mode": mode, "resolution": 0.001}


def read_ffprobe(path):
    j = json.loads(out(["ffprobe", "-v", "error", "-show_entries", "format=duration,bit_rate", "-of", "json", path]))
    f = j["format"]
    return {"duration": float(f["duration"]), "bitrate": int(f["bit_rate"]), "resolution": 0.001}


READERS = {"eyeD3": read_eyed3, "mutagen": read_mutagen, "mediainfo": read_mediainfo, "ffprobe": read_ffprobe}


def check_file(mp3enc, tmp, rate, channels, kbps, seconds):
    name = f"{rate}-{channels}ch-{kbps}"
    wav, mp3 = os.path.join(tmp, name + ".wav"), os.path.join(tmp, name + ".mp3")
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", wav, "synth", str(seconds),
                    "sine", "440", "sine", "660", "gain", "-6"], check=True, capture_output=True)
    # At its own rate: the low bitrates would move the stream to a lower one.
    subprocess.run([mp3enc, "--quiet", "-b", str(kbps), "--resample", str(rate), "-m", "m" if channels == 1 else "j",
                    wav, mp3],
                   check=True, capture_output=True)
    # The stream itself lasts longer than the input by the encoder and decoder
    # delays and the padding of the last frame (under three frames): a
    # reader may give either length.
    slack = 3 * 1152 / rate
    wrong = []
    for tool, reader in READERS.items():
        try:
            r = reader(mp3)
        except (subprocess.CalledProcessError, ValueError, KeyError) as e:
            wrong.append(f"{name}: {tool}: unreadable: {e}")
            continue
        d, b = r["duration"], r["bitrate"]
        if not (seconds - r["resolution"] <= d <= seconds + slack + r["resolution"]):
            wrong.append(f"{name}: {tool}: duration {d} s, input {seconds} s")
        if abs(b - kbps * 1000) > 0.03 * kbps * 1000:
            wrong.append(f"{name}: {tool}: bitrate {b} bit/s, stream {kbps * 1000}")
        if r.get("mode", "CBR") != "CBR":
            wrong.append(f"{name}: {tool}: bitrate mode {r['mode']}, stream CBR")
    return name, wrong


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mp3enc", required=True)
    ap.add_argument("--seconds", type=float, default=6.0)
    a = ap.parse_args()
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print("missing programs (scripts/setup.sh installs them): " + " ".join(missing), file=sys.stderr)
        return 1
    mp3enc = os.path.abspath(a.mp3enc)
    cases = [(rate, ch, kbps) for rate in (32000, 44100, 48000) for ch in (1, 2) for kbps in (32, 40, 48, 56)]
    failures = []
    with tempfile.TemporaryDirectory(prefix="mp3enc-info-tools-") as tmp:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            jobs = [pool.submit(check_file, mp3enc, tmp, r, c, k, a.seconds) for r, c, k in cases]
            for j in jobs:
                name, wrong = j.result()
                print(f"{name}: {'ok' if not wrong else 'WRONG'}")
                failures += wrong
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{len(cases)} files, {len(cases) * len(READERS)} readings, {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
