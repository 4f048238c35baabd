#!/usr/bin/env python3
"""Tests of mp3enc's limits and file safety: names up to the system's limit,
headerless PCM from devices, bounded reads of pictures and lists, the genre
rule; no invocation misplaces, overwrites or silently loses a file; every
option of lame's long help keeps lame's meaning, is accepted without effect,
or is refused naming a replacement.  Shares the helpers of test_cli.py.

Usage: test_safety.py --mp3enc BIN --mp3check BIN [unittest arguments, e.g. a class name]
"""
import concurrent.futures
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_cli  # noqa: E402
from test_cli import Base, make_audio, mp3check, read_bytes, run  # noqa: E402


class Limits(Base):
    """Long names, devices, and reads with a documented limit."""

    def test_longest_names(self):
        src = self.p("in.wav")
        make_audio(src, seconds=0.2)
        limit = os.pathconf(self.dir, "PC_NAME_MAX")
        # ASCII and a name cut inside a multi-byte character.
        for stem in ("x" * (limit - 4), "é" * ((limit - 4) // 2)):
            with self.subTest(length=len(stem.encode())):
                out = os.path.join(self.dir, stem + ".mp3")
                r = run(["--quiet", src, out])
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertTrue(mp3check(out)["ok"])
                os.remove(out)
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.wav"])

    def test_raw_from_a_device_is_a_stream(self):
        """Read until the user stops it; what was read is kept, complete."""
        for dev in ("/dev/zero", "/dev/urandom"):
            with self.subTest(dev=dev):
                out = self.p("dev.mp3")
                p = subprocess.Popen([test_cli.MP3ENC, "--quiet", "--raw", "44100:2", dev, out],
                                     stderr=subprocess.PIPE, cwd=self.dir)
                grown = 0
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and p.poll() is None and grown < 200000:
                    parts = [f for f in os.listdir(self.dir) if f.endswith(".part")]
                    grown = max([os.path.getsize(self.p(f)) for f in parts] + [0])
                    time.sleep(0.05)
                running = p.poll() is None
                p.send_signal(signal.SIGINT)
                err = p.communicate(timeout=30)[1]
                self.assertTrue(running, "stopped on its own: %r" % err)
                self.assertEqual((p.returncode, err), (0, b""))
                self.assertGreaterEqual(os.path.getsize(out), grown)
                m = mp3check(out)
                self.assertTrue(m["ok"], m["messages"])
                self.assertGreater(m["samples"], 44100)
                self.assertEqual(os.listdir(self.dir), ["dev.mp3"])
                os.remove(out)

    def test_bounded_reads(self):
        src = self.p("in.wav")
        make_audio(src, seconds=0.2)
        big = self.p("big")
        with open(big, "wb") as f:
            f.truncate(65 << 20)  # sparse: zeros without the disk space
        for args, word in ((["--ti", big], "more than 16 MiB"), (["--ti", "/dev/zero"], "more than 16 MiB"),
                           (["--files-from", big], "more than 64 MiB"),
                           (["--files-from", "/dev/zero"], "more than 64 MiB")):
            with self.subTest(args=args):
                r = subprocess.run([test_cli.MP3ENC] + args + [src, self.p("o.mp3")], capture_output=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(word.encode(), r.stderr)
                self.assertFalse(os.path.exists(self.p("o.mp3")))

    def test_genre_numbers(self):
        src = self.p("in.wav")
        make_audio(src, seconds=0.2)
        for given, want in (("17", "Rock"), ("191", "Psybient"), ("Synthpop", "Synthpop"),
                            ("255", None), ("256", None), ("99999", None), ("-1", None), ("+3", "Dance")):
            with self.subTest(genre=given):
                out = self.p("g.mp3")
                r = run(["--quiet", "--tg", given, src, out])
                if want is None:
                    self.assertEqual(r.returncode, 2)
                    self.assertIn(b"is not an ID3v1 genre", r.stderr)
                    self.assertFalse(os.path.exists(out))
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(test_cli.ffprobe_tags(out).get("genre"), want)
                    os.remove(out)


class Safety(Base):
    """No lame habit misplaces, overwrites or silently loses a file."""

    def setUp(self):
        super().setUp()
        make_audio(self.p("in.wav"), seconds=0.3)
        self.wav = read_bytes(self.p("in.wav"))

    def call(self, args):
        return subprocess.run([test_cli.MP3ENC, "--quiet"] + args, cwd=self.dir, capture_output=True)

    def listing(self):
        return sorted(os.listdir(self.dir))

    def test_lame_habits(self):
        """The three hazards, and the forms of -o: each writes what was meant."""
        for args, out in ((["-S", "in.wav", "-o", "out.mp3"], "out.mp3"),   # other tools' -o FILE
                          (["-o", "-b", "128", "in.wav", "out.mp3"], "out.mp3"),  # lame's -o flag
                          (["in.wav", "out"], "out"),                      # an output without .mp3
                          (["in.wav", "new.wav"], "new.wav"),              # lame writes any name it is given
                          (["-h", "in.wav", "new.mp3"], "new.mp3")):       # lame's -h is -q 2
            with self.subTest(args=args):
                with open(self.p("in.mp3"), "wb") as f:
                    f.write(b"unrelated")
                r = self.call(args)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertTrue(os.path.isfile(self.p(out)), self.listing())
                self.assertTrue(mp3check(self.p(out))["ok"])
                self.assertEqual(read_bytes(self.p("in.mp3")), b"unrelated")
                self.assertEqual(self.listing(), sorted(["in.wav", "in.mp3", out]))
                os.remove(self.p(out))
        self.call(["-h", "in.wav", "q2.mp3"])
        self.call(["-q", "2", "in.wav", "q2b.mp3"])
        self.assertEqual(read_bytes(self.p("q2.mp3")), read_bytes(self.p("q2b.mp3")))
        self.assertIn(b"Usage: mp3enc", run(["-h"]).stdout)

    def test_refused_without_touching_a_file(self):
        """Ambiguous words and files that are not the user's to replace: a
        message saying how to write it, exit status not 0, every file as it was."""
        os.mkdir(self.p("dir"))
        with open(self.p("b.wav"), "wb") as f:
            f.write(self.wav)
        with open(self.p("in.mp3"), "wb") as f:
            f.write(b"earlier")
        for args, words in ((["in.wav", "b.wav"], ["audio of another format (WAV)", "--outdir"]),       # two inputs or input and output?
                            (["-o", "dir", "in.wav"], ["--outdir dir"]),           # the old -o DIR
                            (["-o", "new", "in.wav", "b.wav"], ["--outdir new"]),
                            (["in.wav", "dir"], ["is a folder", "--outdir dir"]),
                            (["in.wav"], ["exists", "--overwrite"]),                # an output mp3enc names
                            (["b.wav", "c.wav", "in.wav"], ["exists", "--overwrite"]),
                            (["--help", "in.wav", "x.mp3"], ["encodes nothing"])):
            with self.subTest(args=args):
                before = {n: read_bytes(self.p(n)) for n in os.listdir(self.dir) if os.path.isfile(self.p(n))}
                r = self.call(args)
                self.assertNotEqual(r.returncode, 0)
                for w in words:
                    self.assertIn(w.encode(), r.stderr)
                after = {n: read_bytes(self.p(n)) for n in os.listdir(self.dir) if os.path.isfile(self.p(n))}
                if args[0] == "b.wav":  # the batch encodes the inputs whose outputs are new
                    self.assertTrue(mp3check(self.p("b.mp3"))["ok"])
                    del after["b.mp3"]
                self.assertEqual(after, before)
        # What the messages say works.
        self.assertEqual(self.call(["--outdir", ".", "--overwrite", "in.wav", "b.wav"]).returncode, 0)
        self.assertEqual(self.call(["--overwrite", "in.wav"]).returncode, 0)
        self.assertTrue(mp3check(self.p("in.mp3"))["ok"])
        self.assertEqual(read_bytes(self.p("b.wav")), self.wav)


def tone_levels(pcm, channels, freqs, rate=44100):
    """Amplitude of each frequency in each channel of 16-bit PCM (Goertzel),
    over a stretch clear of the start."""
    n = len(pcm) // 2
    x = struct.unpack(f"<{n}h", pcm[:n * 2])
    out = []
    for c in range(channels):
        y = x[c::channels][4000:10000]
        row = []
        for hz in freqs:
            k = 2 * math.cos(2 * math.pi * hz / rate)
            s1 = s2 = 0.0
            for v in y:
                s1, s2 = v + k * s1 - s2, s1
            row.append(math.sqrt(max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0)) * 2 / len(y))
        out.append(row)
    return out


# Every option of `lame --longhelp` with a typical value, and its outcome
# here: "works" (a valid stream unlike the plain one, or identical to the
# stream of the arguments given), "same" (accepted, no effect: identical to
# the plain stream), "refused" (exit status 2, one line naming what to give
# instead), "decodes" (OUT is a WAV file of exactly IN's samples), "prints"
# (text on standard output, no file), "unknown" (not taken yet).  IN is a
# stereo WAV, MP3 the same encoded, RAW its samples as little-endian 16-bit
# PCM (BE24 big-endian 24-bit, U8 unsigned 8-bit mono), OUT the output.
LAME_OPTIONS = (
    # Input
    ("--scale 0.5 IN OUT", "works"), ("--scale-l 0.5 IN OUT", "works"), ("--scale-r 0.5 IN OUT", "works"),
    ("--swap-channel IN OUT", "works"), ("--ignorelength IN OUT", "same"), ("--gain -3 IN OUT", "works"),
    ("--mp1input IN OUT", "refused"), ("--mp2input IN OUT", "refused"), ("--mp3input MP3 OUT", "works"),
    ("--nogap IN IN", "refused"), ("--nogapout D IN OUT", "refused"), ("--nogaptags IN OUT", "refused"),
    ("--out-dir D IN", "same", "D/in.mp3"),
    # Headerless input
    ("-r RAW OUT", "same"), ("-r -s 44.1 RAW OUT", "same"), ("-r --signed RAW OUT", "same"),
    ("-r --bitwidth 16 --little-endian RAW OUT", "same"), ("-r --bitwidth 24 --big-endian BE24 OUT", "same"),
    ("-r --bitwidth 24 -x BE24 OUT", "same"), ("-r -m m --bitwidth 8 --unsigned U8 OUT", "works"),
    ("-a IN OUT", "works", "OUT", "-m m IN OUT"), ("-r -a RAW OUT", "works", "OUT", "-m m IN OUT"),
    # Operational
    ("-m j IN OUT", "same"), ("-m s IN OUT", "works"), ("-m d IN OUT", "works"), ("-m m IN OUT", "works"),
    ("-m f IN OUT", "refused"), ("-m l IN OUT", "works"), ("-m r IN OUT", "works"),
    ("--preset medium IN OUT", "works", "OUT", "-V 4 IN OUT"), ("--preset standard IN OUT", "works", "OUT", "-V 2 IN OUT"),
    ("--preset extreme IN OUT", "works", "OUT", "-V 0 IN OUT"), ("--preset insane IN OUT", "works", "OUT", "-b 320 IN OUT"),
    ("--preset 128 IN OUT", "works", "OUT", "--abr 128 -q 3 IN OUT"),
    ("--preset fast standard IN OUT", "works", "OUT", "-V 2 IN OUT"),
    ("--preset cbr 192 IN OUT", "works", "OUT", "-b 192 -q 3 IN OUT"),
    ("IN OUT --preset cbr 192", "works", "OUT", "-b 192 -q 3 IN OUT"),
    ("--preset phone IN OUT", "refused"), ("--preset voice IN OUT", "refused"),
    ("--comp 11 IN OUT", "same"), ("--comp 7.35 IN OUT", "works", "OUT", "-b 192 IN OUT"),
    ("--comp 11 -V 2 IN OUT", "refused"), ("--replaygain-fast IN OUT", "same"),
    ("--replaygain-accurate IN OUT", "works"), ("--noreplaygain IN OUT", "works"),
    ("--clipdetect IN OUT", "works", "OUT", "--replaygain-accurate IN OUT"),
    ("--flush IN OUT", "same"), ("--freeformat IN OUT", "refused"), ("--decode MP3 OUT", "decodes"),
    ("-t IN OUT", "works"),
    # Messages
    ("--disptime 1 IN OUT", "same"), ("-S IN OUT", "same"), ("--nohist IN OUT", "same"), ("--quiet IN OUT", "same"),
    ("--silent IN OUT", "same"), ("--brief IN OUT", "same"), ("--verbose IN OUT", "same"),
    # Noise shaping and the model of hearing
    ("-q 5 IN OUT", "works"), ("-q 9 IN OUT", "works"), ("-q 3 IN OUT", "same"), ("-h IN OUT", "works", "OUT", "-q 2 IN OUT"),
    ("-f IN OUT", "works", "OUT", "-q 7 IN OUT"),
    # Bitrate
    ("-b 192 IN OUT", "works"), ("--cbr IN OUT", "same"), ("--abr 128 IN OUT", "works"),
    ("-V 2 IN OUT", "works"), ("-V 2.5 IN OUT", "works", "OUT", "-V 2 IN OUT"), ("-v IN OUT", "works", "OUT", "-V 4 IN OUT"),
    ("--vbr-old -V 2 IN OUT", "works", "OUT", "-V 2 IN OUT"), ("--vbr-new -V 2 IN OUT", "works", "OUT", "-V 2 IN OUT"),
    ("-Y -V 2 IN OUT", "works", "OUT", "-V 2 IN OUT"), ("-V 2 -b 320 IN OUT", "works"), ("-b 192 -V 2 IN OUT", "works"),
    ("-V 2 -B 256 IN OUT", "works"), ("-V 2 -F IN OUT", "works", "OUT", "-V 2 IN OUT"), ("-B 256 IN OUT", "refused"),
    ("-T IN OUT", "same"),
    # Stream header
    ("-e n IN OUT", "same"), ("-e 5 IN OUT", "works"), ("-c IN OUT", "works"), ("-o IN OUT", "same"),
    ("-p IN OUT", "works"), ("-p -q 9 IN OUT", "refused"),
    ("--nores IN OUT", "works"), ("--strictly-enforce-ISO IN OUT", "same"),
    ("--buffer-constraint strict IN OUT", "refused"),
    # Filters
    ("--lowpass 5 IN OUT", "works"), ("--lowpass-width 2 IN OUT", "refused"), ("--highpass 0.5 IN OUT", "works"),
    ("--highpass-width 0.1 IN OUT", "refused"), ("--resample 32 IN OUT", "works"),
    # Tags
    ("--tt T IN OUT", "works"), ("--ta A IN OUT", "works"), ("--tl L IN OUT", "works"), ("--ty 1999 IN OUT", "works"),
    ("--tc C IN OUT", "works"), ("--tn 3/9 IN OUT", "works"), ("--tg Rock IN OUT", "works"), ("--ti PNG IN OUT", "works"),
    ("--tv TXXX=a=b IN OUT", "works"), ("--add-id3v2 IN OUT", "same"), ("--id3v1-only IN OUT", "works"),
    ("--id3v2-only IN OUT", "same"), ("--id3v2-utf16 IN OUT", "same"), ("--id3v2-latin1 IN OUT", "same"),
    ("--add-id3v1 --space-id3v1 IN OUT", "works"), ("--pad-id3v2 IN OUT", "works"),
    ("--pad-id3v2-size 10 IN OUT", "works"),
    ("--genre-list", "prints"), ("--ignore-tag-errors IN OUT", "refused"),
    # Miscellaneous
    ("--license IN OUT", "same"), ("-k IN OUT", "same"), ("--priority 1 IN OUT", "same"),
)


def crc16(data):
    """The frame CRC: generator 0x8005, register starting at all ones."""
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def audio_frames(data):
    """The audio frames after the Info frame: bitrate, frame bytes, header
    and side information bytes, CRC (None when unprotected, else whether it
    is right), main_data_begin and the granules' part2_3_length."""
    pos, out = test_cli.id3_size(data), []
    while pos + 4 <= len(data) and test_cli.frame_len(data[pos:pos + 4]):
        n, h = test_cli.frame_len(data[pos:pos + 4]), data[pos:pos + 4]
        nch = 1 if h[3] >> 6 == 3 else 2
        crc = not h[1] & 1
        side_at = pos + 4 + (2 if crc else 0)
        side = data[side_at:side_at + (17 if nch == 1 else 32)]
        bits = int.from_bytes(side, "big")
        width = len(side) * 8
        field = lambda at, k: (bits >> (width - at - k)) & ((1 << k) - 1)  # noqa: E731
        first = 9 + (5 if nch == 1 else 3) + 4 * nch
        out.append({"kbps": test_cli.BITRATES[h[2] >> 4], "bytes": n, "side_end": side_at + len(side) - pos,
                    "crc": (crc16(h[2:4] + side) == int.from_bytes(data[pos + 4:pos + 6], "big")) if crc else None,
                    "mdb": field(0, 9), "part23": [field(first + 59 * i, 12) for i in range(2 * nch)]})
        pos += n
    return out[1:]


def crc_errors(path):
    """ffmpeg's CRC check (every error fatal) and mp3val's: (ffmpeg failed, mp3val warned)."""
    ff = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-err_detect", "crccheck+explode", "-xerror", "-i", path,
                         "-f", "null", "-"], capture_output=True, text=True)
    val = subprocess.run(["mp3val", path], capture_output=True, text=True).stdout
    return ff.returncode != 0 or "CRC mismatch" in ff.stderr, "WARNING" in val


# The frame options with their meaning checked frame by frame: IN is a tone,
# GAP a tone then digital silence.  Every audio frame's bitrate lies within
# [low, high]; "crc": every frame carries a right CRC; "nores":
# main_data_begin 0 everywhere; "iso": the reservoir within the 7680-bit
# buffer less the largest frame's main data; "silent32": silence takes 32
# kbit/s (no -F).
FRAME_OPTIONS = (
    ("-p -V 2 IN", 32, 320, {"crc"}), ("-p -m m -b 64 IN", 64, 64, {"crc"}), ("-p --nores --abr 128 IN", 32, 320, {"crc", "nores"}),
    ("-V 2 -b 320 IN", 320, 320, set()), ("-b 192 -V 2 IN", 192, 320, set()), ("--abr 128 -b 96 -B 160 IN", 96, 160, set()),
    ("-V 0 -B 128 IN", 32, 128, set()), ("-V 2 -b 128 GAP", 32, 320, {"silent32"}), ("-V 2 -b 128 -F GAP", 128, 320, set()),
    ("--abr 128 -b 96 GAP", 96, 320, set()), ("--nores -b 128 IN", 128, 128, {"nores"}), ("--nores -V 0 -m m GAP", 32, 320, {"nores"}),
    ("--strictly-enforce-ISO -b 320 IN", 320, 320, {"iso"}), ("--strictly-enforce-ISO -V 0 -b 256 IN", 256, 320, {"iso"}),
)


class LameOptions(Base):
    """lame's option table, and the input path's effect on the samples."""

    def setUp(self):
        super().setUp()
        src = self.p("in.wav")
        # Without dither (-D): the same samples on every run.
        test_cli.sh(["sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", "0.3",
                     "sine", "440", "sine", "1000", "gain", "-6"])
        with wave.open(src) as w:
            pcm = w.readframes(w.getnframes())
        n = len(pcm) // 2
        v = struct.unpack(f"<{n}h", pcm)
        files = {"in.raw": pcm, "be24.raw": b"".join(struct.pack(">i", x << 8)[1:] for x in v),
                 "u8.raw": bytes(((v[i] + v[i + 1]) // 2 >> 8) + 128 for i in range(0, n, 2)),
                 "pic.png": b"\x89PNG\r\n\x1a\n" + bytes(64)}
        for name, data in files.items():
            with open(self.p(name), "wb") as f:
                f.write(data)
        os.mkdir(self.p("D"))
        test_cli.sh([test_cli.MP3ENC, "--quiet", src, self.p("in.mp3")])

    def encode(self, line, out):
        words = {"IN": "in.wav", "RAW": "in.raw", "BE24": "be24.raw", "U8": "u8.raw", "PNG": "pic.png", "MP3": "in.mp3",
                 "OUT": out}
        args = [words.get(w, w) for w in line.split(" ")]
        return subprocess.run([test_cli.MP3ENC] + args, cwd=self.dir, capture_output=True)

    def test_every_lame_option(self):
        plain = self.encode("IN OUT", "plain.mp3")
        self.assertEqual(plain.returncode, 0, plain.stderr)
        plain = read_bytes(self.p("plain.mp3"))

        def one(i, row):
            line, outcome = row[0], row[1]
            out = f"o{i}.mp3"
            target = self.p(row[2].replace("OUT", out)) if len(row) > 2 else self.p(out)
            r = self.encode(line, out)
            like = None
            if len(row) > 3:
                self.encode(row[3], f"like{i}.mp3")
                like = read_bytes(self.p(f"like{i}.mp3"))
            return line, outcome, r, target, like

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda a: one(*a), enumerate(LAME_OPTIONS)))
        for line, outcome, r, target, like in results:
            with self.subTest(line):
                err = r.stderr.decode()
                if outcome == "prints":
                    self.assertEqual(r.returncode, 0, err)
                    self.assertTrue(r.stdout)
                    self.assertFalse(os.path.exists(target))
                    continue
                # No invocation exits 0 without its output, none fails leaving one.
                self.assertEqual(r.returncode == 0, os.path.isfile(target), err)
                if outcome == "decodes":
                    self.assertEqual(r.returncode, 0, err)
                    with wave.open(target) as w, wave.open(self.p("in.wav")) as want:
                        self.assertEqual((w.getnframes(), w.getnchannels()), (want.getnframes(), want.getnchannels()))
                elif outcome in ("works", "same"):
                    self.assertEqual(r.returncode, 0, err)
                    self.assertTrue(mp3check(target)["ok"])
                    data = read_bytes(target)
                    if outcome == "same":
                        self.assertTrue(data == plain, "not the plain stream")
                    elif like is not None:
                        self.assertTrue(data == like, "not the stream of the same settings")
                    else:
                        self.assertFalse(data == plain, "the plain stream")
                else:
                    self.assertEqual(r.returncode, 2, err)
                    self.assertEqual(len(err.strip().splitlines()), 1, err)
                    if outcome == "refused":
                        self.assertRegex(err, r"give")
                        self.assertNotIn("unknown option", err)
                    else:
                        self.assertIn("unknown option", err)
        # Every option of lame's long help is in the table.
        if shutil.which("lame"):
            text = subprocess.run(["lame", "--longhelp"], capture_output=True, text=True).stdout
            listed = set(re.findall(r"^\s+(-{1,2}[A-Za-z][\w-]*)", text, re.M))
            covered = {w for row in LAME_OPTIONS for w in row[0].split(" ") if w.startswith("-")}
            self.assertEqual(sorted(listed - covered), [])

    def test_frame_options(self):
        """-p, -b/-B/-F with -V and --abr, --nores and --strictly-enforce-ISO
        keep their meaning in every frame, and decoders accept the streams."""
        test_cli.sh(["sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", self.p("gap.wav"), "synth", "0.4",
                     "sine", "440", "sine", "1000", "gain", "-6", "pad", "0", "0.6"])
        for line, low, high, checks in FRAME_OPTIONS:
            with self.subTest(line):
                r = self.encode(line.replace("GAP", "gap.wav") + " OUT", "f.mp3")
                self.assertEqual(r.returncode, 0, r.stderr)
                frames = audio_frames(read_bytes(self.p("f.mp3")))
                self.assertTrue(mp3check(self.p("f.mp3"))["ok"])
                self.assertEqual(crc_errors(self.p("f.mp3")), (False, False))
                kbps = [f["kbps"] for f in frames]
                self.assertTrue(low <= min(kbps) and max(kbps) <= high, kbps)
                if "silent32" in checks:
                    self.assertIn(32, kbps)
                self.assertEqual({f["crc"] for f in frames}, {True} if "crc" in checks else {None})
                if "nores" in checks:
                    self.assertEqual({f["mdb"] for f in frames}, {0})
                # No granule ever exceeds its 4095 bits.
                self.assertLessEqual(max(max(f["part23"]) for f in frames), 4095)
                if "iso" in checks:
                    largest = max(f["bytes"] - f["side_end"] for f in frames)
                    self.assertLessEqual(max(f["mdb"] for f in frames) * 8, max(0, 7680 - largest * 8))
        # Without the option the reservoir of -b 320 is used (the buffer has
        # no room for it).
        self.assertEqual(self.encode("-b 320 IN OUT", "f.mp3").returncode, 0)
        self.assertGreater(max(f["mdb"] for f in audio_frames(read_bytes(self.p("f.mp3")))), 0)
        # A wrong CRC is found by both checks: they prove what they pass.
        self.assertEqual(self.encode("-p IN OUT", "p.mp3").returncode, 0)
        data = bytearray(read_bytes(self.p("p.mp3")))
        at = test_cli.id3_size(data)
        for _ in range(5):
            at += test_cli.frame_len(data[at:at + 4])
        data[at + 4] ^= 0x5A
        with open(self.p("bad.mp3"), "wb") as f:
            f.write(data)
        self.assertEqual(crc_errors(self.p("bad.mp3")), (True, True))

    def test_ignorelength(self):
        """A header that gives a quarter of the samples: the file's length
        with --ignorelength (also from a pipe), the header's without."""
        d = bytearray(read_bytes(self.p("in.wav")))
        at = d.find(b"data")
        struct.pack_into("<I", d, at + 4, struct.unpack_from("<I", d, at + 4)[0] // 4)
        with open(self.p("short.wav"), "wb") as f:
            f.write(d)
        frames = 13230  # 0.3 s
        for line, pipe, want in (("short.wav OUT", False, frames // 4), ("--ignorelength short.wav OUT", False, frames),
                                 ("--ignorelength - OUT", True, frames), ("--ignorelength in.wav OUT", False, frames)):
            with self.subTest(line):
                words = [w if w != "OUT" else "il.mp3" for w in line.split(" ")]
                r = subprocess.run([test_cli.MP3ENC, "--quiet", "--overwrite"] + words, cwd=self.dir, capture_output=True,
                                   input=bytes(d) if pipe else None)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(mp3check(self.p("il.mp3"))["samples"], want)
        r = self.encode("--ignorelength RAW OUT", "x.mp3")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"not a WAV file", r.stderr)

    def test_header_bits(self):
        """-c and -e set their bits in every frame's header, the Info frame's
        too (as lame's); the Info frame keeps its checksum."""
        for line, bits in (("IN OUT", 0), ("-c IN OUT", 0x08), ("-e 5 IN OUT", 0x01), ("-c -e c IN OUT", 0x0B)):
            with self.subTest(line):
                self.assertEqual(self.encode(line, "h.mp3").returncode, 0)
                data = read_bytes(self.p("h.mp3"))
                at, seen = test_cli.id3_size(data), []
                while at + 4 <= len(data) and test_cli.frame_len(data[at:at + 4]):
                    seen.append(data[at + 3] & 0x0F)
                    at += test_cli.frame_len(data[at:at + 4])
                self.assertEqual(at, len(data))
                self.assertEqual(set(seen), {bits})
                self.assertTrue(mp3check(self.p("h.mp3"))["ok"])
                r = subprocess.run(["mp3val", self.p("h.mp3")], capture_output=True, text=True)
                self.assertNotIn("WARNING", r.stdout)

    def test_input_path(self):
        """Channels swapped, selected, scaled and filtered as asked (440 Hz on
        the left, 1000 Hz on the right)."""
        for line, want in (("IN OUT", [[1, 0], [0, 1]]), ("--swap-channel IN OUT", [[0, 1], [1, 0]]),
                           ("-m l IN OUT", [[1, 0]]), ("-m r IN OUT", [[0, 1]]),
                           ("--scale 0.5 IN OUT", [[0.5, 0], [0, 0.5]]), ("--gain -6.0206 IN OUT", [[0.5, 0], [0, 0.5]]),
                           ("--scale-r 0.25 IN OUT", [[1, 0], [0, 0.25]]),
                           ("--lowpass 0.7 IN OUT", [[1, 0], [0, 0.24]]), ("--highpass 700 IN OUT", [[0.16, 0], [0, 1]]),
                           ("-r -s 44.1 --bitwidth 24 -x BE24 OUT", [[1, 0], [0, 1]])):
            with self.subTest(line):
                r = self.encode("-b 320 -m s " + line if not line.startswith("-m") else "-b 320 " + line, "t.mp3")
                self.assertEqual(r.returncode, 0, r.stderr)
                pcm = self.p("t.pcm")
                m = mp3check(self.p("t.mp3"), pcm)
                self.assertTrue(m["ok"])
                full = 16422  # the tones' amplitude (-6 dB)
                got = tone_levels(read_bytes(pcm), len(want), (440, 1000))
                for c, row in enumerate(want):
                    for k, level in enumerate(row):
                        self.assertAlmostEqual(got[c][k] / full, level, delta=0.03, msg=f"channel {c} tone {k}: {got}")


if __name__ == "__main__":
    test_cli.main()
