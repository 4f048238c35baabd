#!/usr/bin/env python3
"""Tests of mp3enc with awkward inputs and outputs: pipes and FIFOs while the
progress display is on, damaged input files, outputs that are read-only or
symbolic links, and many parallel jobs (run under ThreadSanitizer by the
native-tsan preset).  Shares the helpers of test_cli.py.

Usage: test_robust.py --mp3enc BIN --mp3check BIN [unittest arguments, e.g. a class name]
"""
import os
import shutil
import stat
import struct
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_cli  # noqa: E402
from test_cli import Base, make_audio, mp3check, read_bytes, run, run_on_pty, sh, wav_frames  # noqa: E402


def feed(path, data):
    """Writes `data` into the FIFO `path` from a thread (the open waits for a reader)."""
    def writer():
        try:
            with open(path, "wb") as f:
                f.write(data)
        except OSError:
            pass
    t = threading.Thread(target=writer, daemon=True)
    t.start()
    return t


def release(path):
    """Lets a writer still waiting on the FIFO `path` go."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        os.close(fd)
    except OSError:
        pass


class Piped(Base):
    """Pipes and FIFOs are read once, by their job, also when progress is shown."""

    def test_fifos_and_pipes_with_progress(self):
        srcs = [self.p("a.wav"), self.p("b.wav")]
        make_audio(srcs[0], seconds=0.5)
        make_audio(srcs[1], channels=1, seconds=0.7)
        data = [read_bytes(s) for s in srcs]
        for kind in ("fifo", "pipe"):
            with self.subTest(kind=kind):
                out = self.p("out-" + kind)
                fds, names = [], []
                if kind == "fifo":
                    for i, d in enumerate(data):
                        names.append(self.p(f"f{i}.wav"))
                        os.mkfifo(names[-1])
                        feed(names[-1], d)
                else:  # as the shell's <(cat a.wav) gives them
                    for d in data:
                        r, w = os.pipe()
                        threading.Thread(target=lambda w=w, d=d: (os.write(w, d), os.close(w)), daemon=True).start()
                        fds.append(r)
                        names.append(f"/dev/fd/{r}")
                rc, text = run_on_pty(["--outdir", out] + names, timeout=60, pass_fds=fds)
                for fd in fds:
                    os.close(fd)
                for n in names:
                    if kind == "fifo":
                        release(n)
                self.assertIsNotNone(rc, "hung: " + text)
                self.assertEqual(rc, 0, text)
                self.assertNotIn("not recognised", text)
                outs = sorted(os.listdir(out))
                self.assertEqual(len(outs), 2, outs)
                # Each output holds its own input, whole.
                lengths = sorted(mp3check(os.path.join(out, o))["samples"] for o in outs)
                self.assertEqual(lengths, sorted(wav_frames(s) for s in srcs))


class Damaged(Base):
    """A damaged input: one message naming the file and the damage, exit
    status 1, and a complete output holding what could be read."""

    def cut(self, src, dst, keep):
        with open(dst, "wb") as f:
            f.write(read_bytes(src)[:keep])

    def test_damaged_inputs(self):
        wav, aiff, flac = self.p("whole.wav"), self.p("whole.aiff"), self.p("whole.flac")
        make_audio(wav, seconds=2)
        sh(["sox", wav, aiff])
        sh(["sox", wav, flac])
        # 10 ms of samples after the header.
        self.cut(wav, self.p("short.wav"), 44 + 441 * 4)
        aiff_data = read_bytes(aiff)
        ssnd = aiff_data.index(b"SSND") + 16
        self.cut(aiff, self.p("short.aiff"), ssnd + 441 * 4)
        d = bytearray(read_bytes(flac))
        mid = len(d) // 2
        d[mid:mid + 100] = bytes(100)
        with open(self.p("holes.flac"), "wb") as f:
            f.write(d)
        self.cut(flac, self.p("short.flac"), len(d) // 3)
        # An MP3 file whose Info frame counts more than it holds.
        mp3 = self.p("whole.mp3")
        self.assertEqual(run(["--quiet", wav, mp3]).returncode, 0)
        self.cut(mp3, self.p("short.mp3"), len(read_bytes(mp3)) // 2)
        cases = (("short.wav", ("the file is cut short: its header gives 2.000 s of audio, it holds 0.010 s",), 441),
                 ("short.mp3", ("the file is cut short: its header gives 2.000 s of audio",), None),
                 ("short.aiff", ("the file is cut short: its header gives 2.000 s of audio, it holds 0.010 s",), 441),
                 ("holes.flac", ("the FLAC stream is damaged (",), None),
                 ("short.flac", ("damaged", "2.000 s"), None))
        for name, words, frames in cases:
            with self.subTest(input=name):
                out = self.p(name + ".mp3")
                r = run(["--quiet", self.p(name), out])
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                for w in (name + ": damaged input: ",) + words:
                    self.assertIn(w, err)
                m = mp3check(out)
                self.assertTrue(m["ok"], m["messages"])
                if frames is not None:
                    self.assertEqual(m["samples"], frames)
                else:
                    self.assertLess(m["samples"], 88200)
        # Cut short in a pipe: the header's length is not reached.
        with open(self.p("short.wav"), "rb") as f:
            r = subprocess.run([test_cli.MP3ENC, "--quiet", "-", self.p("pipe.mp3")], stdin=f, capture_output=True)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"standard input: damaged input: the file is cut short", r.stderr)
        self.assertEqual(mp3check(self.p("pipe.mp3"))["samples"], 441)

    def test_list_sub_chunk_of_4_gib(self):
        """A LIST sub-chunk whose size wraps 32 bits (which sends libsndfile 1.2.0 round for ever): refused."""
        pcm = struct.pack("<64h", *range(0, 6400, 100))
        fmt = struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16)
        lst = b"LIST" + struct.pack("<I", 0x100) + b"\xff" * 4 + struct.pack("<I", 0xfffffff7) + b"\xff" * 24
        body = b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(pcm)) + pcm + lst
        src = self.p("wrap.wav")
        with open(src, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
        for args in (["--quiet", src, self.p("wrap.mp3")], ["--quiet", "--outdir", self.p("out"), src, src.replace("wrap", "wrap2")]):
            if len(args) > 3:
                shutil.copy(src, args[-1])
            with self.subTest(args=len(args)):
                try:
                    r = subprocess.run([test_cli.MP3ENC] + args, capture_output=True, timeout=60)
                except subprocess.TimeoutExpired:
                    self.fail("hung")
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"wrap.wav: damaged WAV file: a sub-chunk of its LIST chunk", r.stderr)
        self.assertFalse(os.path.exists(self.p("wrap.mp3")))

    def test_batch_with_damaged_input(self):
        good, bad = self.p("good.wav"), self.p("bad.wav")
        make_audio(good, seconds=0.5)
        with open(bad, "wb") as f:
            f.write(read_bytes(good)[:44 + 4410 * 4])
        r = run(["--quiet", "-j", "2", "--outdir", self.p("out"), good, bad])
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        self.assertEqual(err.count("bad.wav: damaged input: the file is cut short"), 1, err)
        self.assertIn("mp3enc: 1 of 2 files were damaged and encoded as far as they could be read", err)
        self.assertNotIn("failed", err)
        r = run(["-j", "2", "--outdir", self.p("out2"), good, bad])
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        self.assertIn("2 files: 2 done, 0 skipped (output exists), 0 failed", err)
        self.assertIn(f"  damaged (encoded as far as it could be read): {bad}: the file is cut short", err)
        self.assertEqual(mp3check(self.p("out/good.mp3"))["samples"], wav_frames(good))
        self.assertEqual(mp3check(self.p("out/bad.mp3"))["samples"], 4410)

    def test_whole_inputs_are_not_damaged(self):
        """Files written into a pipe carry a placeholder length: they are whole."""
        made = []
        for ext in ("wav", "aiff"):
            path = self.p(f"sox.{ext}")
            with open(path, "wb") as f:
                subprocess.run(["sh", "-c", f"sox -n -r 44100 -c 2 -b 16 -t {ext} - synth 0.5 sine 440 | cat"],
                               stdout=f, stderr=subprocess.DEVNULL, check=True)
            made.append(path)
            path = self.p(f"ffmpeg.{ext}")
            with open(path, "wb") as f:
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", "-f", ext, "-"],
                               stdout=f, check=True)
            made.append(path)
        flac = self.p("whole.flac")
        sh(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", flac, "synth", "0.5", "sine", "440"])
        made.append(flac)
        for path in made:
            with self.subTest(input=os.path.basename(path)):
                r = run(["--quiet", path, path + ".mp3"])
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                with open(path, "rb") as f:
                    r = subprocess.run([test_cli.MP3ENC, "--quiet", "-", path + ".2.mp3"], stdin=f, capture_output=True)
                if not path.endswith(".flac"):  # libsndfile reads FLAC from files only
                    self.assertEqual((r.returncode, r.stderr), (0, b""))


class Outputs(Base):
    """An existing output is replaced as writing it in place would: refused
    when it cannot be written, its permissions kept, a symbolic link
    followed."""

    def test_existing_outputs(self):
        src = self.p("in.wav")
        make_audio(src, seconds=0.3)
        for mode in (0o640, 0o444):
            with self.subTest(mode=oct(mode)):
                out = self.p(f"o{mode:o}.mp3")
                with open(out, "w") as f:
                    f.write("old")
                os.chmod(out, mode)
                r = run(["--quiet", src, out])
                if os.geteuid() == 0 or mode & 0o200:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertTrue(mp3check(out)["ok"])
                else:
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(b"Permission denied", r.stderr)
                    self.assertEqual(read_bytes(out), b"old")
                self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), mode)
        # A user who may not write the file: refused, the file as it was.
        if os.geteuid() == 0 and shutil.which("setpriv"):
            os.chmod(self.dir, 0o777)
            out = self.p("theirs.mp3")
            with open(out, "w") as f:
                f.write("old")
            os.chmod(out, 0o444)
            r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                test_cli.MP3ENC, "--quiet", src, out], capture_output=True)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertEqual(r.stderr.decode().strip(), f"mp3enc: cannot write {out}: Permission denied")
            self.assertEqual(read_bytes(out), b"old")
        self.assertEqual([f for f in os.listdir(self.dir) if f.endswith(".part")], [])

    def test_symbolic_links(self):
        src = self.p("in.wav")
        make_audio(src, seconds=0.3)
        os.mkdir(self.p("music"))
        os.mkdir(self.p("links"))
        real = self.p("music/real.mp3")
        with open(real, "w") as f:
            f.write("old")
        cases = (("links/rel.mp3", "../music/real.mp3", real),        # relative, to an existing file
                 ("links/abs.mp3", self.p("music/new.mp3"), self.p("music/new.mp3")),  # to a file not there yet
                 ("links/chain.mp3", "rel.mp3", real))                # to a link
        for link, to, final in cases:
            with self.subTest(link=link):
                os.symlink(to, self.p(link))
                r = run(["--quiet", src, self.p(link)])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(os.path.islink(self.p(link)), "the link was replaced")
                self.assertEqual(os.readlink(self.p(link)), to)
                self.assertTrue(mp3check(final)["ok"])
                self.assertFalse(os.path.islink(final))
        os.symlink("loop.mp3", self.p("loop.mp3"))
        r = run(["--quiet", src, self.p("loop.mp3")])
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"loop.mp3: Too many levels of symbolic links", r.stderr)
        for root, _, files in os.walk(self.dir):
            self.assertEqual([f for f in files if f.endswith(".part")], [])


class Parallel(Base):
    """Many short jobs at once (the native-tsan preset checks them for data races)."""

    def test_many_jobs(self):
        src = self.p("in.wav")
        make_audio(src, seconds=0.2)
        names = []
        for i in range(16):
            names.append(self.p(f"in{i:02d}.wav"))
            shutil.copy(src, names[-1])
        r = run(["--quiet", "-j", "8", "--outdir", self.p("out")] + names)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        outs = sorted(os.listdir(self.p("out")))
        self.assertEqual(outs, [f"in{i:02d}.mp3" for i in range(16)])
        first = read_bytes(self.p("out/in00.mp3"))
        for o in outs:
            self.assertEqual(read_bytes(self.p("out/" + o)), first)


if __name__ == "__main__":
    test_cli.main()
