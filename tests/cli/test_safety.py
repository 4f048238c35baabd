#!/usr/bin/env python3
"""Tests of mp3enc's limits and file safety: names up to the system's limit,
headerless PCM from devices, bounded reads of pictures and lists, the genre
rule; no invocation misplaces, overwrites or silently loses a file; every
option of lame's long help keeps lame's meaning, is accepted without effect,
or is refused naming a replacement.  Shares the helpers of test_cli.py.

Usage: test_safety.py --mp3enc BIN --mp3check BIN [unittest arguments, e.g. a class name]
"""
import os
import signal
import subprocess
import sys
import time
import unittest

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
        """Read until stopped; an interrupted encoding leaves nothing behind."""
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
                self.assertEqual(p.returncode, -signal.SIGINT)
                self.assertGreaterEqual(grown, 200000)
                self.assertEqual(os.listdir(self.dir), [])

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
        for args, words in ((["in.wav", "b.wav"], ["WAV file", "--outdir"]),       # two inputs or input and output?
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


if __name__ == "__main__":
    test_cli.main()
