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


if __name__ == "__main__":
    test_cli.main()
