#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets:  make_corpus.py OUTDIR

OUTDIR/core/  programs for fuzz_core (the byte layout is the reader's in
              fuzz_core.cpp): every rate, mode and a spread of bitrates, each
              quality level, the bitrate modes, short capacities, re-init.
OUTDIR/stream/ programs for fuzz_stream (the layout is fuzz_stream.cpp's):
              each rate mode and level, with and without the header frame
              and the rewrite function, 16-bit and float pushes of odd
              sizes with specials, failing writes, calls after finish.
OUTDIR/input/ small audio files for fuzz_input, each behind the byte that
              picks the reading (0: by contents, 0x80 | rate | channels: raw):
              WAV in several sample formats, AIFF, AU, FLAC (made with sox when
              it is there), MP3 (ffmpeg), raw PCM, a WAV cut short, a WAV with
              a tag chunk.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ENCODE, FINISH, INIT, SETTING = 0, 5, 6, 7
FULL_CAPACITY, ZERO_CAPACITY = 0, 170


def config(rate, mode, bitrate_index, vbr=0):
    return bytes([rate | (mode << 2), bitrate_index | (vbr << 4)])


def encode(kind, capacity=FULL_CAPACITY, raw=()):
    b = bytes([ENCODE, kind, len(raw)])
    for pos, value in raw:
        b += bytes([pos]) + struct.pack("<h", value)
    return b + bytes([capacity])


def finish(capacity=FULL_CAPACITY):
    return bytes([FINISH, capacity])


def quality(level):
    return bytes([SETTING, ((level + 1) << 1) | 1])


def rate_mode(mode, value):
    return bytes([SETTING, mode << 1]) + struct.pack("<H", value + 20)


def core_seeds():
    seeds = {}
    kinds = [4, 3, 6 | (5 << 3), 1, 0, 5, 7, 2]
    for rate in range(3):
        for mode in range(4):
            for br in (1, 9, 14):
                prog = config(rate, mode, br) + b"".join(encode(kinds[(i + mode) % 8]) for i in range(6)) + finish()
                seeds[f"cbr-r{rate}-m{mode}-b{br}"] = prog
    for level in range(10):
        prog = config(0, 1, 9) + quality(level) + bytes([INIT]) + config(0, 1, 9)
        prog += b"".join(encode(k) for k in (4, 3, 6, 4)) + finish()
        seeds[f"quality{level}"] = prog
    for mode, value in ((1, 2), (1, 9), (2, 128), (2, 32), (0, 0)):
        prog = config(1, 0, 11) + quality(2) + rate_mode(mode, value) + bytes([INIT]) + config(1, 0, 11)
        prog += b"".join(encode(k) for k in (4, 6, 4)) + finish()
        seeds[f"ratemode{mode}-{value}"] = prog
    seeds["vbr"] = config(0, 1, 9, vbr=1) + b"".join(encode(k) for k in (0, 4, 1, 3, 4)) + finish()
    # A capacity too small, then zero, then a finish with too little room.
    seeds["capacity"] = (config(2, 3, 14) + encode(4) + encode(4, 210) + bytes([0x10, 0]) + encode(3, ZERO_CAPACITY)
                         + finish(210) + b"\0\0")
    seeds["reinit"] = (config(0, 0, 9) + encode(4) + bytes([INIT]) + config(2, 3, 1) + encode(3) + bytes([INIT])
                       + config(1, 2, 13) + encode(6) + finish() + encode(4))
    seeds["raw-samples"] = config(0, 1, 12) + encode(0, raw=[(i * 7, 32767 if i % 2 else -32768) for i in range(30)]) + finish()
    return seeds


S_PUSH, S_PUSH_FLOAT, S_NULL, S_FINISH, S_HEADER, S_INFO = 0, 8, 4, 5, 6, 7


def stream_settings(rate=0, stereo=1, mode=1, rate_mode=0, bitrate=3, quality=9, vbr_quality=4, header=1):
    # mode is the stored value + 2 (1 = MP3ENC_MODE_AUTO); bitrate indexes fuzz_stream's table.
    a = rate | (stereo << 3) | (mode << 5)
    b = rate_mode | (bitrate << 2)
    c = (quality + 1) + 12 * (vbr_quality + 1)
    return bytes([a, b, c | (0 if header else 0x80)])


def stream_seeds():
    always, rewrite = 0x02, 0x03  # writes never fail; with or without the rewrite function
    pushes = bytes([S_PUSH, 200, 0x10, 1, S_PUSH_FLOAT, 150, 3, S_PUSH, 99, 2, S_PUSH_FLOAT, 210, 0x30, 0x20, 9])
    seeds = {}
    for rm, q in ((0, 9), (0, 3), (1, 9), (1, 2), (2, 5)):
        for hdr, w in ((1, rewrite), (1, always), (0, always)):
            seeds[f"rm{rm}-q{q}-h{hdr}-w{w}"] = (stream_settings(rate_mode=rm, quality=q, header=hdr) + bytes([w])
                                                 + pushes + bytes([S_INFO, S_FINISH, S_HEADER, 0, S_PUSH, 5, 1,
                                                                   S_FINISH, S_HEADER, 200, 10]))
    seeds["mono-48k-float-specials"] = (stream_settings(rate=1, stereo=0, mode=1) + bytes([rewrite])
                                        + b"".join(bytes([S_PUSH_FLOAT, 180, k]) for k in range(10)) + bytes([S_FINISH]))
    seeds["vbr-bitrate-100"] = stream_settings(rate_mode=1, bitrate=8, quality=3) + bytes([rewrite]) + pushes + bytes([S_FINISH])
    seeds["write-fails"] = stream_settings() + bytes([0x30]) + pushes * 2 + bytes([S_FINISH, S_PUSH, 3, 0])
    seeds["short-write"] = stream_settings() + bytes([0x11]) + pushes + bytes([S_FINISH, S_INFO])
    seeds["rewrite-fails"] = stream_settings() + bytes([0xe3]) + pushes + bytes([S_FINISH, S_FINISH])
    seeds["null-pushes"] = stream_settings(rate=2) + bytes([always, S_NULL, 0, S_NULL, 2, S_NULL | 8, 1, S_FINISH, S_NULL, 0])
    seeds["refused"] = stream_settings(rate=4, bitrate=10) + bytes([always, S_FINISH])
    return seeds


def wav(channels, rate, frames, fmt=1, width=2, data_size=None, extra=b""):
    if fmt == 3:
        data = b"".join(struct.pack("<f", ((i * 37) % 200 - 100) / 100.0) for i in range(frames * channels))
    elif width == 1:
        data = bytes((i * 5) & 0xFF for i in range(frames * channels))
    else:
        data = b"".join(struct.pack("<h", ((i * 1237) % 65536) - 32768) for i in range(frames * channels))
    block = channels * width
    fmt_chunk = struct.pack("<HHIIHH", fmt, channels, rate, rate * block, block, width * 8)
    size = len(data) if data_size is None else data_size
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt_chunk + b"data" + struct.pack("<I", size) + data + extra
    return b"RIFF" + struct.pack("<I", len(body)) + body


def input_seeds(tmp):
    seeds = {
        "wav16-mono": wav(1, 44100, 200),
        "wav16-stereo-22050": wav(2, 22050, 300),
        "wav-float": wav(2, 48000, 100, fmt=3, width=4),
        "wav8": wav(1, 32000, 200, width=1),
        "wav-cut-short": wav(2, 44100, 50, data_size=88200 * 4),
        "wav-placeholder": wav(1, 44100, 100, data_size=0xFFFFFFFF),
        "wav-info": wav(1, 44100, 64, extra=b"LIST" + struct.pack("<I", 16) + b"INFOINAM" + struct.pack("<I", 4) + b"abc\0"),
        # A LIST sub-chunk whose size wraps 32 bits (refused by the reader).
        "wav-list-wrap": wav(1, 44100, 64, extra=b"LIST" + struct.pack("<I", 0x100) + b"\xff" * 4
                             + struct.pack("<I", 0xfffffff7) + b"\xff" * 24),
    }
    out = {k: b"\0" + v for k, v in seeds.items()}
    pcm = b"".join(struct.pack("<h", (i * 911) % 30000) for i in range(400))
    out["raw-44100-mono"] = bytes([0x80]) + pcm
    out["raw-8000-stereo"] = bytes([0x80 | 3 | 8]) + pcm
    if shutil.which("sox"):
        for ext, args in (("aiff", []), ("au", []), ("flac", []), ("caf", []), ("w64", []), ("wav", ["-e", "u-law"])):
            path = os.path.join(tmp, "s." + ext)
            r = subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16"] + args + [path, "synth", "0.03",
                                "sine", "440"], capture_output=True)
            if r.returncode == 0:
                with open(path, "rb") as f:
                    out["sox-" + ext + ("-ulaw" if args else "")] = b"\0" + f.read()
    if shutil.which("ffmpeg"):
        # MP3 (the command line's own decoding), after an ID3v2 tag and bare.
        path = os.path.join(tmp, "s.mp3")
        r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.1",
                            "-c:a", "libmp3lame", "-b:a", "64k", path], capture_output=True)
        if r.returncode == 0:
            with open(path, "rb") as f:
                data = f.read()
            out["ffmpeg-mp3"] = b"\0" + data
            if data[:3] == b"ID3":
                size = 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9])
                out["ffmpeg-mp3-bare"] = b"\0" + data[size:]
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_corpus.py OUTDIR")
    root = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        for name, seeds in (("core", core_seeds()), ("stream", stream_seeds()), ("input", input_seeds(tmp))):
            d = os.path.join(root, name)
            os.makedirs(d, exist_ok=True)
            for k, v in seeds.items():
                with open(os.path.join(d, k), "wb") as f:
                    f.write(v)


if __name__ == "__main__":
    main()
