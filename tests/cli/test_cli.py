#!/usr/bin/env python3
"""Tests of the mp3enc program, driving the built binary.

Inputs are generated here with sox and ffmpeg.  A stream is right when real
decoders say so: libmpg123 (through mp3check, gapless trimming on, no
resync) and ffmpeg both decode it without a complaint, and the decoded length
matches the input.  ffmpeg 5.1 applies the Info frame's delay and padding only
to streams whose encoder field names LAME or libavcodec, so its length is
checked after taking them off here.

Usage: test_cli.py --mp3enc BIN --mp3check BIN [unittest arguments, e.g. a class name]
"""
import argparse
import json
import math
import os
import pty
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

MP3ENC = None
MP3CHECK = None
FRAME = 1152
ENCODER_DELAY = 1104   # kEncoderDelay in apps/mp3enc/job.h
DECODER_DELAY = 529
BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]
RATES = [44100, 48000, 32000, 0]
# The low rates (MPEG-2, and the 2.5 extension by version bits 00).
LOW_BITRATES = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0]
LOW_RATES = {2: [22050, 24000, 16000, 0], 0: [11025, 12000, 8000, 0]}


def run(args, stdin=None, input_bytes=None, env=None):
    return subprocess.run([MP3ENC] + args, stdin=stdin, input=input_bytes, capture_output=True, env=env)


def run_on_pty(args, timeout=60, pass_fds=(), cwd=None):
    """Runs mp3enc with standard error on a terminal (progress on); returns
    (exit status or None when it had to be killed, terminal output)."""
    master, slave = pty.openpty()
    p = subprocess.Popen([MP3ENC] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=slave, pass_fds=pass_fds, cwd=cwd)
    os.close(slave)
    out = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        r, _, _ = select.select([master], [], [], max(0.0, deadline - time.monotonic()))
        if not r:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    try:
        rc = p.wait(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        rc = None
    os.close(master)
    return rc, out.decode(errors="replace")


def sh(cmd):
    subprocess.run(cmd, check=True, capture_output=True)


def make_audio(path, rate=44100, channels=2, seconds=1.0, extra=()):
    """A few seconds of music-like sound (plucked chord with tremolo), 16-bit unless `extra` says."""
    extra = list(extra) if "-b" in extra else ["-b", "16"] + list(extra)
    sh(["sox", "-n", "-r", str(rate), "-c", str(channels)] + extra + [path, "synth", str(seconds),
        "pluck", "C4", "pluck", "E4", "pluck", "G4", "tremolo", "3", "40", "gain", "-4"])


def ffmpeg_audio(path, rate=44100, channels=2, seconds=1.0, args=()):
    src = f"sine=frequency=440:sample_rate={rate}:duration={seconds}"
    layout = {1: "mono", 2: "stereo", 6: "5.1"}[channels]
    sh(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-af", f"volume=0.5,aformat=channel_layouts={layout}"]
       + list(args) + [path])


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_text(path, text):
    with open(path, "w") as f:
        f.write(text)


def add_wav_info(path, fields):
    """Appends a LIST/INFO chunk (the WAV metadata libsndfile reads)."""
    def chunk(cid, text):
        b = text.encode() + b"\0"
        return cid.encode() + struct.pack("<I", len(b)) + b + (b"\0" if len(b) % 2 else b"")
    info = b"INFO" + b"".join(chunk(k, v) for k, v in fields.items())
    d = bytearray(read_bytes(path))
    d += b"LIST" + struct.pack("<I", len(info)) + info
    struct.pack_into("<I", d, 4, len(d) - 8)
    with open(path, "wb") as f:
        f.write(d)


def wav_frames(path):
    out = subprocess.run(["soxi", "-s", path], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def mp3check(path, pcm=None):
    args = [MP3CHECK, path] + (["--pcm", pcm] if pcm else [])
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    d = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return {"ok": d["ok"] == "1", "rate": int(d["rate"]), "channels": int(d["channels"]),
            "samples": int(d["samples"]), "modes": [int(x) for x in d["modes"].split(",") if x],
            "bitrates": [int(x) for x in d["bitrates"].split(",") if x], "messages": d["messages"]}


def ffmpeg_decode(path, channels):
    p = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-v", "warning", "-xerror", "-i", path,
                        "-f", "s16le", "-acodec", "pcm_s16le", "-"], capture_output=True)
    return p.returncode, p.stderr.decode(errors="replace"), len(p.stdout) // (2 * channels)


def ffprobe_tags(path):
    p = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                       capture_output=True, text=True, check=True)
    tags = json.loads(p.stdout).get("format", {}).get("tags", {})
    return {k.lower(): v for k, v in tags.items()}


def id3_size(data):
    if data[:3] == b"ID3":
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        return 10 + size + (10 if data[5] & 0x10 else 0)
    return 0


def header_version(h):
    return (h[1] >> 3) & 3


def header_bitrate(h):
    return (BITRATES if header_version(h) == 3 else LOW_BITRATES)[h[2] >> 4]


def frame_len(h):
    if h[0] != 0xFF or (h[1] & 0xE6) != 0xE2 or header_version(h) == 1:
        return 0
    v = header_version(h)
    br, rate = header_bitrate(h), (RATES if v == 3 else LOW_RATES[v])[(h[2] >> 2) & 3]
    if not br or not rate:
        return 0
    return (144000 if v == 3 else 72000) * br // rate + ((h[2] >> 1) & 1)


def frames_of(data, start):
    offs, pos = [], start
    while pos + 4 <= len(data):
        n = frame_len(data[pos:pos + 4])
        if not n:
            break
        offs.append(pos)
        pos += n
    return offs, pos


def crc16(data):
    c = 0
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return c


def replay_gain(field, name):
    """A ReplayGain field of the Info frame in dB, None when not set."""
    v = (field[0] << 8) | field[1]
    if v == 0:
        return None
    assert v >> 13 == name and (v >> 10) & 7 == 3, f"ReplayGain field {v:04x}: not a measured gain of its kind"
    return (-1 if v & 0x200 else 1) * (v & 0x1FF) / 10


def parse_info(data):
    """The Info/Xing frame at the start of the audio, or None.  Its fields
    follow one another as the flags say: frames, bytes, seek table, quality."""
    start = id3_size(data)
    h = data[start:start + 4]
    side = (17 if (h[3] >> 6) == 3 else 32) if header_version(h) == 3 else (9 if (h[3] >> 6) == 3 else 17)
    x = data[start + 4 + side:]
    if x[:4] not in (b"Info", b"Xing"):
        return None
    flags, frames, nbytes = struct.unpack(">III", x[4:16])
    toc_end = 116 if flags & 4 else 16
    toc = list(x[16:116]) if flags & 4 else None
    e = x[toc_end + 4:toc_end + 40]
    tag_end = start + 4 + side + toc_end + 4 + 34
    return {"start": start, "size": frame_len(h), "bitrate": header_bitrate(h), "id": x[:4].decode(),
            "flags": flags, "frames": frames, "bytes": nbytes, "toc": toc, "encoder": e[:9],
            "method": e[9] & 15, "bitrate_byte": e[20], "peak": struct.unpack(">I", e[11:15])[0] / (1 << 23),
            "track_gain": replay_gain(e[15:17], 1), "album_gain": replay_gain(e[17:19], 2),
            "delay": (e[21] << 4) | (e[22] >> 4), "padding": ((e[22] & 15) << 8) | e[23],
            "music_length": struct.unpack(">I", e[28:32])[0], "music_crc": (e[32] << 8) | e[33],
            "tag_crc": (e[34] << 8) | e[35],
            "tag_crc_ok": crc16(data[start:tag_end]) == ((e[34] << 8) | e[35]),
            "fits_toc": frame_len(h) >= 4 + side + 120 + 36, "tag_bytes": 4 + side + 20 + 36}


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mp3enc-cli-")

    def tearDown(self):
        for root, dirs, files in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)

    def p(self, name):
        return os.path.join(self.dir, name)

    def encode_ok(self, args):
        r = run(args)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return r

    def check_mp3(self, path, frames, rate, channels, exact=True, tags=None):
        """Decodes with both decoders; `frames` is the input length at `rate`."""
        data = read_bytes(path)
        m = mp3check(path)
        self.assertTrue(m["ok"], f"libmpg123: {m['messages']}")
        self.assertEqual(m["rate"], rate)
        self.assertEqual(m["channels"], channels)
        if exact:
            self.assertEqual(m["samples"], frames, "libmpg123 length (gapless) differs from the input's")
        else:
            self.assertLessEqual(abs(m["samples"] - frames), FRAME)
        rc, err, n = ffmpeg_decode(path, channels)
        self.assertEqual(rc, 0, err)
        self.assertEqual(err, "", "ffmpeg complained")
        info = parse_info(data)
        self.assertIsNotNone(info, "no Info frame")
        self.assertLessEqual(abs(n - info["delay"] - info["padding"] - frames), FRAME if not exact else 0)
        self.check_info(data, info, frames if exact else None)
        if tags is not None:
            got = ffprobe_tags(path)
            for k, v in tags.items():
                self.assertEqual(got.get(k), v, f"tag {k}: {got}")
        return m, info

    def check_info(self, data, info, frames=None):
        offs, end = frames_of(data, info["start"] + info["size"])
        self.assertEqual(end, len(data), "bytes after the last frame")
        self.assertEqual(info["frames"], len(offs))
        self.assertEqual(info["bytes"], len(data) - info["start"])
        self.assertEqual(info["music_length"], info["bytes"])
        # A constant-bitrate file's Info frame has the stream's bitrate and
        # leaves out the seek table where it does not fit; a frame too short
        # for the tag itself (8 kbit/s from 11025 Hz up) takes a larger one.
        if info["id"] == "Info" and offs:
            h = data[offs[0]:offs[0] + 4]
            if frame_len(h) >= info["tag_bytes"]:
                self.assertEqual(info["bitrate"], header_bitrate(h))
            else:
                self.assertGreater(info["bitrate"], header_bitrate(h))
        self.assertEqual(info["flags"], 15 if info["fits_toc"] else 11)
        self.assertTrue(info["fits_toc"] or info["id"] == "Info", "a Xing frame without its seek table")
        self.assertTrue(info["tag_crc_ok"])
        self.assertEqual(info["music_crc"], crc16(data[info["start"] + info["size"]:]))
        self.assertEqual(info["delay"], ENCODER_DELAY)
        self.assertEqual(info["encoder"][:6], b"mp3enc")
        # Every input sample reaches a decoder: the padding covers its delay.
        self.assertGreaterEqual(info["padding"], DECODER_DELAY)
        if frames is not None:
            per = FRAME if header_version(data[offs[0]:offs[0] + 4]) == 3 else FRAME // 2
            self.assertEqual(len(offs) * per - info["delay"] - info["padding"], frames)
        toc = info["toc"]
        if toc is None:
            return
        self.assertEqual(toc, sorted(toc))
        for i in (0, 10, 50, 90):
            want = (offs[len(offs) * i // 100] - info["start"]) * 256 // info["bytes"]
            self.assertEqual(toc[i], min(want, 255))


class Formats(Base):
    """Every input format, sample format and metadata source."""

    def test_sample_formats(self):
        cases = [
            ("s16.wav", ["-b", "16"]), ("u8.wav", ["-b", "8"]), ("s24.wav", ["-b", "24"]),
            ("s32.wav", ["-b", "32"]), ("f32.wav", ["-e", "floating-point", "-b", "32"]),
            ("s16.aiff", ["-b", "16"]), ("s16.flac", ["-b", "16"]), ("s24.flac", ["-b", "24"]),
            ("s16.w64", ["-b", "16"]),
        ]
        for name, extra in cases:
            with self.subTest(name):
                src = self.p(name)
                make_audio(src, extra=extra)
                out = self.p(name + ".mp3")
                self.encode_ok(["--quiet", src, out])
                self.check_mp3(out, 44100, 44100, 2)

    def test_extensible_rf64_and_loud_float(self):
        ext = self.p("ext.wav")
        ffmpeg_audio(ext, args=["-c:a", "pcm_s24le"])
        with open(ext, "rb") as f:
            self.assertEqual(struct.unpack("<H", f.read(22)[20:22])[0], 0xFFFE, "not WAVE_FORMAT_EXTENSIBLE")
        rf = self.p("rf.wav")
        ffmpeg_audio(rf, args=["-rf64", "always"])
        with open(rf, "rb") as f:
            self.assertEqual(f.read(4), b"RF64")
        # Float samples beyond full scale are clipped, not wrapped.
        loud = self.p("loud.wav")
        sh(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:duration=1",
            "-af", "volume=24", "-c:a", "pcm_f32le", loud])
        for src, ch in ((ext, 2), (rf, 2), (loud, 1)):
            with self.subTest(os.path.basename(src)):
                out = self.p(os.path.basename(src) + ".mp3")
                self.encode_ok(["--quiet", src, out])
                self.check_mp3(out, 44100, 44100, ch)
        pcm = self.p("loud.pcm")
        mp3check(self.p("loud.wav.mp3"), pcm)
        d = read_bytes(pcm)
        s = struct.unpack(f"<{len(d) // 2}h", d)
        # A wrapped sine would swing through zero at full scale; a clipped one
        # sits near full scale for long stretches.
        self.assertGreater(sum(1 for v in s if abs(v) > 28000), len(s) // 4)

    def test_mp3_input(self):
        """An MP3 source (ours, gapless) is decoded to exactly its samples, after an ID3v2 tag or without one."""
        for name, rate, ch, strip in (("tagged", 44100, 2, False), ("bare", 48000, 1, True)):
            with self.subTest(name):
                wav, src, out = self.p(name + ".wav"), self.p(name + ".src.mp3"), self.p(name + ".mp3")
                make_audio(wav, rate=rate, channels=ch)
                self.encode_ok(["--quiet", wav, src])
                data = read_bytes(src)
                if strip:
                    self.assertEqual(data[:3], b"ID3")
                    size = 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9])
                    with open(src, "wb") as f:
                        f.write(data[size:])
                self.encode_ok(["--quiet", src, out])
                self.check_mp3(out, rate, rate, ch)

    def test_raw_pcm(self):
        src = self.p("in.raw")
        make_audio(src, rate=48000, channels=2, extra=["-b", "16", "-e", "signed-integer", "-L"])
        out = self.p("in.mp3")
        self.encode_ok(["--quiet", "--raw", "48000:2", src])
        self.check_mp3(out, 48000, 48000, 2)
        # The same from standard input.
        piped = self.p("piped.mp3")
        r = run(["--quiet", "--raw", "48000:2", "-", piped], input_bytes=read_bytes(src))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_bytes(piped), read_bytes(out))

    def test_metadata_from_input_and_options(self):
        wav = self.p("meta.wav")
        make_audio(wav)
        add_wav_info(wav, {"INAM": "Water Music", "IART": "Händel", "IPRD": "Suites", "ICRD": "1717",
                           "ITRK": "3", "ICMT": "first take"})
        flac = self.p("meta.flac")
        ffmpeg_audio(flac, args=["-metadata", "title=Fl", "-metadata", "artist=Art", "-metadata", "album=Alb",
                                 "-metadata", "date=2001", "-metadata", "tracknumber=7"])
        self.encode_ok(["--quiet", wav])
        self.check_mp3(self.p("meta.mp3"), 44100, 44100, 2,
                       tags={"title": "Water Music", "artist": "Händel", "album": "Suites", "date": "1717",
                             "track": "3", "comment": "first take"})
        out = self.p("flac.mp3")
        self.encode_ok(["--quiet", flac, out])
        self.check_mp3(out, 44100, 44100, 2, tags={"title": "Fl", "artist": "Art", "album": "Alb", "date": "2001",
                                                  "track": "7"})
        # Options win over the input's fields; the rest stay.
        out = self.p("opt.mp3")
        self.encode_ok(["--quiet", "--title", "Überschrift", "--artist=Me", "--album", "A", "--year", "2024",
                        "--track", "2/9", "--comment", "c", wav, out])
        self.check_mp3(out, 44100, 44100, 2, tags={"title": "Überschrift", "artist": "Me", "album": "A",
                                                  "date": "2024", "track": "2/9", "comment": "c"})
        # No fields: the ID3 tag holds only the iTunSMPB gapless comment and
        # the ReplayGain measured, and the Info frame follows it.
        plain = self.p("plain.wav")
        make_audio(plain)
        self.encode_ok(["--quiet", plain])
        data = read_bytes(self.p("plain.mp3"))
        self.assertEqual(set(ffprobe_tags(self.p("plain.mp3"))),
                         {"itunsmpb", "replaygain_track_gain", "replaygain_track_peak"})
        self.assertEqual(parse_info(data)["start"], id3_size(data))


class Rates(Base):
    """The output rate: a low rate's own, never above the source's; from 32
    kHz up lower at low bitrates (the measured switch points); level 9 the
    nearest MPEG-1 rate."""

    def test_resampled(self):
        for rate, ch, args, to in ((22050, 1, [], 22050), (96000, 2, [], 48000), (11025, 2, [], 11025),
                                   (20000, 1, [], 16000), (6000, 1, [], 8000), (44100, 2, ["-b", "32"], 12000),
                                   (44100, 1, ["-b", "8"], 11025), (48000, 2, ["--abr", "48"], 16000),
                                   (44100, 2, ["-b", "96"], 44100), (44100, 2, ["-b", "80"], 32000), (44100, 2, ["-V", "7"], 32000),
                                   (44100, 2, ["-V", "9"], 32000), (44100, 1, ["-V", "9"], 22050),
                                   (22050, 2, ["-b", "32"], 22050),
                                   (22050, 2, ["-b", "8"], 12000), (16000, 1, ["-b", "16"], 16000),
                                   (22050, 1, ["-q", "9"], 32000), (44100, 2, ["--resample", "22.05"], 22050),
                                   (8000, 1, ["--resample", "12000"], 12000)):
            with self.subTest(rate=rate, args=args):
                src = self.p(f"r{rate}-{ch}.wav")
                make_audio(src, rate=rate, channels=ch, seconds=2)
                out = self.p(f"r{rate}-{ch}-{len(args)}.mp3")
                r = self.encode_ok(args + [src, out])
                if to != rate:
                    self.assertIn(f"resampling {rate} Hz to {to} Hz", r.stderr.decode())
                else:
                    self.assertNotIn("resampling", r.stderr.decode())
                self.check_mp3(out, 2 * to, to, ch, exact=to == rate)
        r = self.encode_ok(["--quiet", self.p("r44100-1.wav"), self.p("quiet.mp3")])
        self.assertEqual(r.stderr, b"")

    def test_bitrates_of_the_rate(self):
        """-b is checked against the output rate; the default bitrate fits it."""
        src = self.p("b8k.wav")
        make_audio(src, rate=8000, channels=2, seconds=1)
        r = run(["-b", "128", src, self.p("b8k.mp3")])
        self.assertEqual(r.returncode, 1)
        self.assertIn("bitrate", r.stderr.decode())
        self.assertFalse(os.path.exists(self.p("b8k.mp3")))
        self.encode_ok(["--quiet", src, self.p("b8k.mp3")])
        res, _ = self.check_mp3(self.p("b8k.mp3"), 8000, 8000, 2)
        self.assertEqual(res["bitrates"], [64])

    def test_native_rates(self):
        for rate in (32000, 48000):
            with self.subTest(rate=rate):
                src = self.p(f"n{rate}.wav")
                make_audio(src, rate=rate, channels=2, seconds=1.3)
                r = self.encode_ok(["--quiet", src])
                self.assertEqual(r.stderr, b"")
                self.check_mp3(self.p(f"n{rate}.mp3"), int(1.3 * rate), rate, 2)


class Modes(Base):
    """Every -m for mono and stereo input; constant and variable bitrate."""

    def test_every_mode(self):
        stereo, mono = self.p("st.wav"), self.p("mo.wav")
        make_audio(stereo, channels=2)
        make_audio(mono, channels=1)
        header_mode = {"s": 0, "j": 1, "d": 2, "m": 3}
        for src, name in ((stereo, "st"), (mono, "mo")):
            for m in ("s", "j", "d", "m"):
                with self.subTest(input=name, mode=m):
                    out = self.p(f"{name}-{m}.mp3")
                    self.encode_ok(["--quiet", "-m", m, "-b", "128", src, out])
                    res, info = self.check_mp3(out, 44100, 44100, 1 if m == "m" else 2)
                    self.assertEqual(res["modes"], [header_mode[m]])
                    self.assertEqual(res["bitrates"], [128])
                    self.assertEqual(info["id"], "Info")
        # Defaults: joint stereo for two channels, mono for one.
        self.encode_ok(["--quiet", stereo])
        self.assertEqual(mp3check(self.p("st.mp3"))["modes"], [1])
        self.encode_ok(["--quiet", mono])
        self.assertEqual(mp3check(self.p("mo.mp3"))["modes"], [3])

    def test_vbr(self):
        src = self.p("v.wav")
        # Silence then music: the frames' bitrates must differ.
        sh(["sox", "-n", "-r", "44100", "-c", "2", self.p("sil.wav"), "trim", "0", "1"])
        make_audio(self.p("mus.wav"), seconds=2)
        sh(["sox", self.p("sil.wav"), self.p("mus.wav"), src])
        out = self.p("v.mp3")
        self.encode_ok(["--quiet", "--vbr", "-b", "128", src, out])
        res, info = self.check_mp3(out, 3 * 44100, 44100, 2)
        self.assertEqual(info["id"], "Xing")
        self.assertGreater(len(res["bitrates"]), 1, "variable bitrate used one bitrate only")

    def test_bitrates(self):
        src = self.p("b.wav")
        make_audio(src, rate=48000, channels=2, seconds=0.5)
        for kbps in (32, 320):
            with self.subTest(kbps=kbps):
                out = self.p(f"b{kbps}.mp3")
                self.encode_ok(["--quiet", "-b", str(kbps), "--resample", "48", src, out])
                res, info = self.check_mp3(out, 24000, 48000, 2)
                self.assertEqual(res["bitrates"], [kbps])

    def test_low_bitrates_info_frame(self):
        """Below 64 kbit/s the Info frame keeps the stream's bitrate (readers
        take the duration from it); the seek table goes where it cannot fit."""
        for rate in (32000, 44100, 48000):
            for ch in (1, 2):
                src = self.p(f"l{rate}-{ch}.wav")
                make_audio(src, rate=rate, channels=ch, seconds=0.5)
                for kbps in (32, 40, 48, 56):
                    with self.subTest(rate=rate, channels=ch, kbps=kbps):
                        out = self.p(f"l{rate}-{ch}-{kbps}.mp3")
                        self.encode_ok(["--quiet", "-b", str(kbps), "--resample", str(rate), src, out])
                        res, info = self.check_mp3(out, rate // 2, rate, ch)
                        self.assertEqual(res["bitrates"], [kbps])
                        self.assertEqual(info["id"], "Info")
                        self.assertEqual(info["bitrate"], kbps)
                        # The seek table fits only the larger of these frames.
                        self.assertEqual(info["toc"] is not None,
                                         144000 * kbps // rate >= (4 + 17 + 120 + 36 if ch == 1 else 4 + 32 + 120 + 36))


class Streams(Base):
    """Standard input and output; the Info frame only where it can be written."""

    def test_stdin_stdout(self):
        src = self.p("s.wav")
        make_audio(src, seconds=1.5)
        ref = self.p("ref.mp3")
        self.encode_ok(["--quiet", src, ref])
        ref_data = read_bytes(ref)
        info = parse_info(ref_data)
        audio = ref_data[info["start"] + info["size"]:]
        # A pipe on both sides: the same frames, no Info frame.
        with open(src, "rb") as f:
            wav = f.read()
        r = subprocess.run(f"cat '{src}' | '{MP3ENC}' --quiet - - | cat", shell=True, capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout, audio)
        # A WAV stream of unknown length, as ffmpeg writes to a pipe.
        r = subprocess.run(f"ffmpeg -nostdin -v error -i '{src}' -f wav - | '{MP3ENC}' --quiet - -", shell=True,
                           capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, audio)
        # Standard input to a named file, and standard output redirected to a
        # regular file: both can take the Info frame.
        out = self.p("from-stdin.mp3")
        self.encode_ok_stdin(["--quiet", "-", out], wav)
        self.assertEqual(read_bytes(out), ref_data)
        red = self.p("redirect.mp3")
        with open(red, "wb") as f:
            r = subprocess.run([MP3ENC, "--quiet", src, "-"], stdout=f, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_bytes(red), ref_data)
        self.check_mp3(red, int(1.5 * 44100), 44100, 2)
        # --no-tag: the same frames without the Info frame.
        nt = self.p("notag.mp3")
        self.encode_ok(["--quiet", "--no-tag", src, nt])
        self.assertEqual(read_bytes(nt), audio)

    def encode_ok_stdin(self, args, data):
        r = run(args, input_bytes=data)
        self.assertEqual(r.returncode, 0, r.stderr)


class Batch(Base):
    """Several files at once: all are encoded, a failure does not stop the others."""

    def test_parallel_with_failure(self):
        names = []
        for i in range(5):
            n = self.p(f"in{i}.wav")
            make_audio(n, channels=1 + i % 2, seconds=0.5 + 0.25 * i)
            names.append(n)
        bad = self.p("bad.wav")
        write_text(bad, "not audio\n")
        outdir = self.p("out")
        r = run(["--quiet", "-j", "3", "--outdir", outdir] + names[:2] + [bad] + names[2:])
        self.assertEqual(r.returncode, 1)
        err = r.stderr.decode()
        self.assertIn("bad.wav", err)
        self.assertEqual(sorted(os.listdir(outdir)), [f"in{i}.mp3" for i in range(5)])
        for i, n in enumerate(names):
            self.check_mp3(os.path.join(outdir, f"in{i}.mp3"), wav_frames(n), 44100, 1 + i % 2)
        # Without -o each output lands beside its input; -j 1 gives the same bytes.
        r = run(["--quiet", "-j", "1"] + names[:3])
        self.assertEqual(r.returncode, 0, r.stderr)
        for i in range(3):
            self.assertEqual(read_bytes(self.p(f"in{i}.mp3")),
                             read_bytes(os.path.join(outdir, f"in{i}.mp3")))

    def test_same_output_twice(self):
        a, b = self.p("a"), self.p("b")
        os.mkdir(a)
        os.mkdir(b)
        make_audio(os.path.join(a, "x.wav"), seconds=0.3)
        make_audio(os.path.join(b, "x.wav"), seconds=0.3)
        out = self.p("o")
        r = run(["--quiet", "--outdir", out, os.path.join(a, "x.wav"), os.path.join(b, "x.wav")])
        self.assertEqual(r.returncode, 1)
        self.assertIn("also the output", r.stderr.decode())
        self.assertEqual(os.listdir(out), ["x.mp3"])


class Errors(Base):
    """Each failure gives one message naming the file and the reason, and leaves nothing behind."""

    def assert_fails(self, args, *words, code=1):
        r = run(args)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, code, err)
        for w in words:
            self.assertIn(w, err)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        return err

    def assert_no_leftovers(self):
        for root, _, files in os.walk(self.dir):
            for f in files:
                self.assertFalse(f.endswith(".part"), f"temporary file left: {f}")

    def test_input_errors(self):
        self.assert_fails([self.p("missing.wav")], "missing.wav", "No such file")
        txt = self.p("notes.wav")
        write_text(txt, "these are not samples\n" * 10)
        self.assert_fails([txt], "notes.wav", "not an audio file")
        six = self.p("six.wav")
        ffmpeg_audio(six, channels=6)
        self.assert_fails([six], "six.wav", "6 channels")
        self.assertEqual(sorted(os.listdir(self.dir)), ["notes.wav", "six.wav"])

    def test_output_errors(self):
        src = self.p("in.wav")
        make_audio(src, seconds=0.5)
        # A folder that cannot be written: permission bits do not stop root,
        # a path under a regular file stops everyone.
        blocker = self.p("file")
        write_text(blocker, "x")
        self.assert_fails(["--quiet", src, os.path.join(blocker, "out.mp3")], "out.mp3", "Not a directory")
        if os.geteuid() != 0:
            ro = self.p("ro")
            os.mkdir(ro)
            os.chmod(ro, 0o555)
            self.assert_fails(["--quiet", src, os.path.join(ro, "out.mp3")], "out.mp3", "Permission denied")
        # A full disk.
        if os.path.exists("/dev/full"):
            self.assert_fails(["--quiet", src, "/dev/full"], "/dev/full", "No space left")
            self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode), "/dev/full was replaced")
        self.assert_no_leftovers()

    def test_full_filesystem(self):
        """A regular output on a full filesystem: the message, and no file left there."""
        src = self.p("in.wav")
        make_audio(src, seconds=5)
        mnt = self.p("small")
        os.mkdir(mnt)
        # A 64 KiB tmpfs in a private mount namespace, gone when the command ends.
        script = (f"mount -t tmpfs -o size=64k tmpfs '{mnt}' || exit 77; '{MP3ENC}' --quiet '{src}' '{mnt}/out.mp3'; "
                  f"rc=$?; ls -A '{mnt}'; exit $rc")
        if shutil.which("unshare") is None:
            self.skipTest("no unshare")
        p = subprocess.run(["unshare", "-rm", "sh", "-c", script], capture_output=True)
        if p.returncode == 77 or b"unshare:" in p.stderr:
            self.skipTest("no private mount namespace here")
        err = p.stderr.decode()
        self.assertEqual(p.returncode, 1, err)
        self.assertIn("out.mp3", err)
        self.assertIn("No space left", err)
        self.assertEqual(p.stdout, b"", "files left on the full filesystem")

    def test_output_is_input(self):
        src = self.p("same.mp3")
        make_audio(self.p("x.wav"), seconds=0.3)
        shutil.copy(self.p("x.wav"), src)  # a WAV that happens to be called .mp3
        before = read_bytes(src)
        self.assert_fails(["--quiet", src], "same.mp3", "is the input itself")
        link = self.p("link.mp3")
        os.link(src, link)
        self.assert_fails(["--quiet", src, link], "is the input itself")
        sym = self.p("sym.mp3")
        os.symlink(src, sym)
        self.assert_fails(["--quiet", "--outdir", self.dir, sym], "is the input itself")
        self.assertEqual(read_bytes(src), before)
        self.assert_no_leftovers()

    def test_interrupted(self):
        src = self.p("long.wav")
        make_audio(src, seconds=120)
        out = self.p("long.mp3")
        p = subprocess.Popen([MP3ENC, "--quiet", src, out], stderr=subprocess.PIPE)
        # Interrupt once the temporary output exists.
        for _ in range(500):
            if any(f.endswith(".part") for f in os.listdir(self.dir)) or p.poll() is not None:
                break
            time.sleep(0.01)
        p.send_signal(signal.SIGINT)
        p.communicate()
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["long.wav"])

    def test_usage_errors(self):
        for args, word in ((["-b", "100", "x.wav"], "bitrate"), (["-m", "x", "x.wav"], "mode"),
                           (["--bogus", "x.wav"], "unknown option"), ([], "no input"),
                           (["-j", "0", "a.wav"], "-j"), (["--raw", "44100", "a.raw"], "--raw"),
                           (["-", "a.wav", "b.wav"], "standard input")):
            with self.subTest(args=args):
                self.assert_fails(args, word, code=2)
        r = run(["--help"])
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"Usage: mp3enc", r.stdout)
        r = run(["--version"])
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith(b"mp3enc "))


class Delay(Base):
    """The encoder delay in the Info frame puts the decoded signal where the input had it."""

    def test_click_position(self):
        for rate, ch in ((44100, 1), (48000, 2), (32000, 2)):
            with self.subTest(rate=rate, channels=ch):
                n, at = rate, 12345
                s = [0] * n
                for k in range(-16, 17):
                    w = 0.5 + 0.5 * math.cos(math.pi * k / 17)
                    s[at + k] = int(20000 * w * (math.sin(math.pi * k / 2) / (math.pi * k / 2) if k else 1.0))
                src = self.p(f"click{rate}.wav")
                with wave.open(src, "wb") as w:
                    w.setnchannels(ch)
                    w.setsampwidth(2)
                    w.setframerate(rate)
                    w.writeframes(struct.pack(f"<{n * ch}h", *[v for v in s for _ in range(ch)]))
                out = self.p(f"click{rate}.mp3")
                self.encode_ok(["--quiet", "-b", "320", "-m", "s" if ch == 2 else "m", src, out])
                pcm = self.p("click.pcm")
                res = mp3check(out, pcm)
                self.assertEqual(res["samples"], n)
                d = read_bytes(pcm)
                y = struct.unpack(f"<{len(d) // 2}h", d)[::ch]
                peak = max(range(len(y)), key=lambda i: abs(y[i]))
                self.assertEqual(peak, at)


class Progress(Base):
    """Progress on a terminal only, and not with -q."""

    def test_terminal_only(self):
        src = self.p("p.wav")
        make_audio(src, seconds=3)
        rc, out = run_on_pty([src])
        self.assertEqual(rc, 0)
        self.assertIn("p.wav: 100% 0:03/0:03", out)
        self.assertRegex(out, r"[0-9.]+x")
        rc, out = run_on_pty(["--quiet", "--overwrite", src])
        self.assertEqual((rc, out), (0, ""))
        r = run(["--overwrite", src])
        self.assertEqual(r.stderr, b"")
        srcs = []
        for i in range(3):
            srcs.append(self.p(f"m{i}.wav"))
            shutil.copy(src, srcs[-1])
        rc, out = run_on_pty(["--outdir", self.p("o")] + srcs)
        self.assertEqual(rc, 0)
        self.assertIn("3/3 files", out)
        self.assertIn("[####################] 3/3 files, 100% 0:09/0:09", out)


def main():
    global MP3ENC, MP3CHECK
    ap = argparse.ArgumentParser()
    ap.add_argument("--mp3enc", required=True)
    ap.add_argument("--mp3check", required=True)
    args, rest = ap.parse_known_args()
    MP3ENC, MP3CHECK = os.path.abspath(args.mp3enc), os.path.abspath(args.mp3check)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
