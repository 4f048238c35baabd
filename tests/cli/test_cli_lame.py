#!/usr/bin/env python3
"""Tests of mp3enc as lame users type it: lame's options, the input's tags
carried into ID3v2 (checked with mutagen, eyeD3 and ffprobe), the iTunSMPB
gapless comment, and batches that resume.

The helpers (decoding with libmpg123 and ffmpeg, the Info frame parser) are
those of test_cli.py.

Usage: test_cli_lame.py --mp3enc BIN --mp3check BIN [--source DIR] [unittest arguments]
"""
import argparse
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_cli as cli  # noqa: E402
from test_cli import Base, make_audio, read_bytes, run, run_on_pty, sh, write_text  # noqa: E402

SOURCE = None


def png(width=2, height=2, rgb=(255, 0, 0)):
    """A tiny valid PNG picture."""
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def mutagen_python():
    """A Python that has mutagen (Debian's python3-mutagen is for /usr/bin/python3)."""
    for exe in (sys.executable, "/usr/bin/python3"):
        if exe and subprocess.run([exe, "-c", "import mutagen"], capture_output=True).returncode == 0:
            return exe
    return None


MUTAGEN_DUMP = r"""
import json, sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
out = {"version": list(t.version), "frames": {}}
for f in t.values():
    key = f.HashKey
    d = {"id": f.FrameID}
    if f.FrameID == "APIC":
        d.update(mime=f.mime, type=int(f.type), data=f.data.hex())
    elif f.FrameID in ("COMM", "USLT"):
        d.update(desc=f.desc, text=f.text if isinstance(f.text, str) else list(f.text))
    elif hasattr(f, "text"):
        d.update(text=[str(x) for x in f.text], desc=getattr(f, "desc", ""))
    out["frames"][key] = d
print(json.dumps(out))
"""


def mutagen_tags(path):
    exe = mutagen_python()
    if exe is None:
        raise unittest.SkipTest("mutagen is not installed (python3-mutagen)")
    p = subprocess.run([exe, "-c", MUTAGEN_DUMP, path], capture_output=True, text=True)
    if p.returncode != 0:
        raise AssertionError("mutagen: " + p.stderr)
    return json.loads(p.stdout)


def text_of(tags, key):
    f = tags["frames"].get(key)
    if f is None:
        return None
    t = f["text"]
    return t if isinstance(t, str) else "/".join(t) if f["id"] != "TCON" else t[0]


class Options(Base):
    """lame's options: quality level, bitrate modes, messages, no header frame."""

    def test_quality_level_and_output(self):
        src = self.p("in.wav")
        make_audio(src)
        out = self.p("out.mp3")
        # lame's form: -q takes the level, both names are files.
        self.encode_ok(["-q", "2", src, out])
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.wav", "out.mp3"])
        self.check_mp3(out, 44100, 44100, 2)
        rc, text = run_on_pty(["-q", "2", src, self.p("o2.mp3")])
        self.assertEqual(rc, 0)
        self.assertIn("level 2 (perceptual)", text)

    def test_start_line(self):
        stereo, mono = self.p("st.wav"), self.p("mo.wav")
        make_audio(stereo, seconds=0.5)
        make_audio(mono, channels=1, seconds=0.5)
        cases = [
            ([], stereo, "44100 Hz joint stereo, 128 kbit/s constant, level 3 (perceptual)"),
            ([], mono, "44100 Hz mono, 64 kbit/s constant, level 3"),
            (["-m", "s", "-b", "192"], mono, "44100 Hz stereo, 192 kbit/s constant"),
            (["--vbr"], stereo, "per-frame variable bitrate (reference) from 128 kbit/s, level 9"),
            (["-V", "2"], stereo, "variable bitrate -V 2, level 3 (perceptual)"),
            (["-V", "0", "-q", "0"], stereo, "variable bitrate -V 0, level 0"),
            (["--abr", "160"], stereo, "average bitrate 160 kbit/s, level 3"),
            (["--preset", "medium"], stereo, "variable bitrate -V 4, level 3"),
            (["--preset", "standard"], stereo, "variable bitrate -V 2, level 3"),
            (["--preset", "extreme", "-q", "1"], stereo, "variable bitrate -V 0, level 1"),
            (["--preset", "insane"], stereo, "320 kbit/s constant, level 3"),
            (["--preset", "128"], stereo, "average bitrate 128 kbit/s"),
        ]
        for i, (args, src, want) in enumerate(cases):
            with self.subTest(args=args):
                out = self.p(f"s{i}.mp3")
                rc, text = run_on_pty(args + [src, out])
                self.assertEqual(rc, 0, text)
                self.assertIn(want, text)
                m = cli.mp3check(out)
                self.assertTrue(m["ok"], m["messages"])
                self.assertEqual(m["samples"], 22050)

    def test_mono_default_bitrate(self):
        mono, stereo = self.p("m.wav"), self.p("s.wav")
        make_audio(mono, channels=1, seconds=0.5)
        make_audio(stereo, seconds=0.5)
        for src, args, kbps in ((mono, [], [64]), (stereo, ["-m", "m"], [64]), (stereo, [], [128]),
                                (mono, ["-m", "j"], [128]), (mono, ["-b", "96"], [96])):
            with self.subTest(src=os.path.basename(src), args=args):
                out = self.p("o.mp3")
                self.encode_ok(["--quiet"] + args + [src, out])
                self.assertEqual(cli.mp3check(out)["bitrates"], kbps)

    def test_messages(self):
        src = self.p("p.wav")
        make_audio(src, seconds=1)
        rc, text = run_on_pty([src, self.p("a.mp3")])
        self.assertEqual(rc, 0)
        self.assertIn("level 3", text)
        self.assertIn("100%", text)
        # -S: the settings, no progress.
        rc, text = run_on_pty(["-S", src, self.p("b.mp3")])
        self.assertEqual(rc, 0)
        self.assertIn("level 3", text)
        self.assertNotIn("%", text)
        for opt in ("--quiet", "--silent"):
            with self.subTest(opt):
                self.assertEqual(run_on_pty([opt, src, self.p("c.mp3")]), (0, ""))
                # Errors still appear.
                rc, text = run_on_pty([opt, self.p("missing.wav")])
                self.assertEqual(rc, 1)
                self.assertIn("missing.wav", text)

    def test_no_header_frame(self):
        src = self.p("t.wav")
        make_audio(src, seconds=0.5)
        self.encode_ok(["--quiet", "--no-tag", src, self.p("a.mp3")])
        self.encode_ok(["--quiet", "-t", src, self.p("b.mp3")])
        data = read_bytes(self.p("b.mp3"))
        self.assertEqual(data, read_bytes(self.p("a.mp3")))
        # Neither the Info frame nor the gapless comment (nor any tag).
        self.assertEqual(cli.id3_size(data), 0)
        self.assertIsNone(cli.parse_info(data))

    def test_bad_values_are_named(self):
        cover = self.p("notes.txt")
        write_text(cover, "not a picture")
        cases = [
            (["--raw", "1:2", "a.raw"], "sample rate '1'"),
            (["--raw", "44100:3", "a.raw"], "channel count '3'"),
            (["--raw", "44100", "a.raw"], "'44100'"),
            (["-q", "12", "a.wav"], "'12'"),
            (["-q", "a.wav"], "'a.wav'"),
            (["-V", "x", "a.wav"], "'x'"),
            (["--abr", "7", "a.wav"], "'7'"),
            (["--resample", "20", "a.wav"], "'20'"),
            (["--preset", "loud", "a.wav"], "'loud'"),
            (["-b", "100", "a.wav"], "'100'"),
            (["-m", "q", "a.wav"], "'q'"),
            (["--tn", "one", "a.wav"], "'one'"),
            (["--tg", "200", "a.wav"], "200"),
            (["--ti", self.p("none.jpg"), "a.wav"], "none.jpg"),
            (["--ti", cover, "a.wav"], "notes.txt is not a JPEG"),
            (["--files-from", self.p("nolist"), "a.wav"], "nolist"),
            (["-V", "2", "-q", "9", "a.wav"], "-q 0 to 8"),
            (["--vbr", "-V", "2", "a.wav"], "--vbr"),
            (["--vbr", "-q", "2", "a.wav"], "-q 2"),
            (["--bogus", "a.wav"], "'--bogus'"),
            (["a.wav", "--bogus=1"], "'--bogus=1'"),
            (["a.wav", "b.wav", "--tt"], "--tt needs a value"),
            (["-Z", "a.wav"], "'-Z'"),
            (["a.wav", "-b"], "-b needs a value"),
            (["--title"], "--title needs a value"),
        ]
        for args, word in cases:
            with self.subTest(args=args):
                r = run(args)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 2, err)
                self.assertIn(word, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["notes.txt"])

    def test_help_and_manual(self):
        r = run(["--help"])
        self.assertEqual(r.returncode, 0)
        help_text = r.stdout.decode()
        man = read_bytes(os.path.join(SOURCE, "apps", "mp3enc.1")).decode().replace("\\-", "-")
        opts = set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9.-]*[a-z0-9]|-[a-zA-Z])(?![\w-])", help_text))
        for o in ("-q", "-V", "--abr", "--preset", "--quiet", "--silent", "-S", "-t", "--tt", "--ta", "--tl", "--ty",
                  "--tn", "--tc", "--tg", "--ti", "--title", "--genre", "--cover", "--id3v2.4", "--files-from",
                  "--skip-existing", "--summary-json", "-b", "-m", "-o", "--outdir", "-j", "--raw", "--vbr", "--no-tag"):
            self.assertIn(o, opts, "not in --help")
        for o in sorted(opts):
            with self.subTest(option=o):
                self.assertRegex(man, r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", "not in the manual page")
        # Every option --help names is accepted (a usage error would say "unknown").
        for o in sorted(opts):
            with self.subTest(accepted=o):
                self.assertNotIn("unknown option", run([o]).stderr.decode())


class Tags(Base):
    """The input's tags and cover come through TagLib; options replace fields."""

    FLAC_TAGS = {"TITLE": "Flac Title", "ARTIST": "Ärtist", "ALBUM": "The Album", "ALBUMARTIST": "Various",
                 "DATE": "1999", "TRACKNUMBER": "3", "TRACKTOTAL": "12", "DISCNUMBER": "1", "DISCTOTAL": "2",
                 "GENRE": "Jazz", "COMPILATION": "1", "COMMENT": "a comment", "LYRICS": "la la",
                 "REPLAYGAIN_TRACK_GAIN": "-3.20 dB", "REPLAYGAIN_TRACK_PEAK": "0.912", "COMPOSER": "Someone",
                 "ENCODER": "some flac encoder"}

    def make_flac(self, name, picture):
        src = self.p(name)
        make_audio(src, seconds=0.5)
        pic = self.p("pic.png")
        with open(pic, "wb") as f:
            f.write(picture)
        sh(["metaflac", "--remove-all-tags"] + [f"--set-tag={k}={v}" for k, v in self.FLAC_TAGS.items()] +
           [f"--import-picture-from=3||front||{pic}", src])
        return src

    def test_flac_tags_and_cover(self):
        cover = png()
        src = self.make_flac("in.flac", cover)
        out = self.p("in.mp3")
        # Without the analysis the input's ReplayGain fields are kept.
        self.encode_ok(["--quiet", "--noreplaygain", src])
        self.check_mp3(out, 22050, 44100, 2)
        t = mutagen_tags(out)
        self.assertEqual(t["version"][:2], [2, 3])
        want = {"TIT2": "Flac Title", "TPE1": "Ärtist", "TALB": "The Album", "TPE2": "Various", "TRCK": "3/12",
                "TPOS": "1/2", "TCON": "Jazz", "TCMP": "1", "TCOM": "Someone", "TDRC": "1999",
                "TXXX:REPLAYGAIN_TRACK_GAIN": "-3.20 dB", "TXXX:REPLAYGAIN_TRACK_PEAK": "0.912"}
        for k, v in want.items():
            self.assertEqual(text_of(t, k), v, k)
        comments = {f["desc"]: f["text"] for f in t["frames"].values() if f["id"] == "COMM"}
        self.assertEqual(comments[""], ["a comment"])
        lyrics = [f for f in t["frames"].values() if f["id"] == "USLT"]
        self.assertEqual([x["text"] for x in lyrics], ["la la"])
        # The input's encoder is not ours; its total fields are folded in.
        for k in t["frames"]:
            self.assertNotIn("ENCODER", k)
            self.assertNotIn("TOTAL", k)
        apic = [f for f in t["frames"].values() if f["id"] == "APIC"]
        self.assertEqual(len(apic), 1)
        self.assertEqual((apic[0]["mime"], apic[0]["type"], bytes.fromhex(apic[0]["data"])), ("image/png", 3, cover))
        # ffprobe and eyeD3 read the same tag.
        probe = cli.ffprobe_tags(out)
        for k, v in {"title": "Flac Title", "artist": "Ärtist", "album_artist": "Various", "genre": "Jazz",
                     "track": "3/12", "disc": "1/2"}.items():
            self.assertEqual(probe.get(k), v, k)
        e = subprocess.run(["eyeD3", "--no-color", out], capture_output=True, text=True)
        if e.returncode == 127:
            self.skipTest("no eyeD3")
        self.assertEqual(e.returncode, 0, e.stderr)
        self.assertIn("ID3 v2.3", e.stdout)
        self.assertIn("title: Flac Title", e.stdout)
        self.assertRegex(e.stdout, r"track: 3/12")
        self.assertIn("FRONT_COVER Image: [Size: %d bytes] [Type: image/png]" % len(cover), e.stdout)

    def test_options_replace_the_inputs_fields(self):
        src = self.make_flac("in.flac", png(rgb=(0, 0, 255)))
        mine = png(4, 4, (0, 255, 0))
        pic = self.p("mine.png")
        with open(pic, "wb") as f:
            f.write(mine)
        out = self.p("o.mp3")
        self.encode_ok(["--quiet", "--tt", "T", "--ta", "A", "--tl", "L", "--ty", "2024", "--tn", "4/9", "--tc", "c",
                        "--tg", "17", "--ti", pic, src, out])
        t = mutagen_tags(out)
        for k, v in {"TIT2": "T", "TPE1": "A", "TALB": "L", "TDRC": "2024", "TRCK": "4/9", "TCON": "Rock",
                     "TPE2": "Various", "TPOS": "1/2"}.items():
            self.assertEqual(text_of(t, k), v, k)
        apic = [f for f in t["frames"].values() if f["id"] == "APIC"]
        self.assertEqual([bytes.fromhex(a["data"]) for a in apic], [mine])
        # Long forms, a named genre and ID3v2.4.
        out = self.p("v4.mp3")
        self.encode_ok(["--quiet", "--id3v2.4", "--title", "Long", "--genre", "Chamber Pop", "--cover", pic, src,
                        out])
        t = mutagen_tags(out)
        self.assertEqual(t["version"][:2], [2, 4])
        self.assertEqual((text_of(t, "TIT2"), text_of(t, "TCON")), ("Long", "Chamber Pop"))
        self.check_mp3(out, 22050, 44100, 2)

    def test_wav_aiff_ogg(self):
        wav = self.p("w.wav")
        make_audio(wav, seconds=0.5)
        cli.add_wav_info(wav, {"INAM": "Wav Title", "IART": "Wav Artist", "ITRK": "7", "IGNR": "Blues"})
        aiff = self.p("a.aiff")
        sh(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-write_id3v2", "1", "-metadata", "title=Aiff",
            "-metadata", "genre=Folk", "-metadata", "track=5/6", aiff])
        ogg = self.p("v.ogg")
        sh(["sox", wav, ogg])
        tagged = self.p("vt.ogg")
        sh(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", ogg, "-c", "copy", "-metadata", "title=Ogg",
            "-metadata", "genre=Ska", "-metadata", "tracknumber=2", tagged])
        for src, want in ((wav, {"TIT2": "Wav Title", "TPE1": "Wav Artist", "TRCK": "7", "TCON": "Blues"}),
                          (aiff, {"TIT2": "Aiff", "TCON": "Folk", "TRCK": "5/6"}),
                          (tagged, {"TIT2": "Ogg", "TCON": "Ska", "TRCK": "2"})):
            with self.subTest(os.path.basename(src)):
                out = src + ".mp3"
                self.encode_ok(["--quiet", src, out])
                t = mutagen_tags(out)
                for k, v in want.items():
                    self.assertEqual(text_of(t, k), v, k)
                m = cli.mp3check(out)
                self.assertTrue(m["ok"], m["messages"])
                self.assertLessEqual(abs(m["samples"] - 22050), 0 if src != tagged else cli.FRAME)


class Gapless(Base):
    """The iTunSMPB comment beside the Info frame: delay, padding and length."""

    def itunsmpb(self, path):
        t = mutagen_tags(path)
        c = [f for f in t["frames"].values() if f["id"] == "COMM" and f["desc"] == "iTunSMPB"]
        if not c:
            return None
        words = c[0]["text"][0].split()
        self.assertEqual(len(words), 12)
        self.assertEqual(len(words[3]), 16)
        return int(words[1], 16), int(words[2], 16), int(words[3], 16)

    def test_fields(self):
        for rate, ch, seconds in ((44100, 2, 1.0), (48000, 1, 0.3), (32000, 2, 2.1)):
            with self.subTest(rate=rate, channels=ch):
                src = self.p(f"g{rate}.wav")
                make_audio(src, rate=rate, channels=ch, seconds=seconds)
                out = self.p(f"g{rate}.mp3")
                self.encode_ok(["--quiet", "--ta", "x", src, out])
                n = cli.wav_frames(src)
                _, info = self.check_mp3(out, n, rate, ch)
                delay, padding, length = self.itunsmpb(out)
                self.assertEqual(length, n)
                self.assertEqual(delay, cli.ENCODER_DELAY + cli.DECODER_DELAY)
                self.assertEqual(delay + padding + length, info["frames"] * cli.FRAME)
                self.assertEqual(padding, info["padding"] - cli.DECODER_DELAY)

    def test_only_with_the_info_frame(self):
        src = self.p("s.wav")
        make_audio(src, seconds=0.5)
        r = subprocess.run(f"'{cli.MP3ENC}' --quiet --tt piped '{src}' - | cat > '{self.p('pipe.mp3')}'",
                           shell=True, capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIsNone(self.itunsmpb(self.p("pipe.mp3")))
        self.assertEqual(text_of(mutagen_tags(self.p("pipe.mp3")), "TIT2"), "piped")


class Batches(Base):
    """--files-from, folders below -o, --skip-existing, the summaries."""

    def make_tree(self, count):
        names = []
        for i in range(count):
            rel = os.path.join("music", f"album{i % 3}", f"t{i:02d}.wav")
            os.makedirs(self.p(os.path.dirname(rel)), exist_ok=True)
            names.append(rel)
        # One short file, copied: tiny inputs keep the batch quick.
        make_audio(self.p("one.wav"), channels=1, seconds=0.05)
        for rel in names:
            shutil.copy(self.p("one.wav"), self.p(rel))
        return names

    def outputs(self, top):
        """Files below `top` with their identity; temporary files may vanish while listed."""
        found = {}
        for root, _, files in os.walk(top):
            for f in files:
                try:
                    st = os.stat(os.path.join(root, f))
                except FileNotFoundError:
                    continue
                found[os.path.relpath(os.path.join(root, f), top)] = (st.st_ino, st.st_mtime_ns, st.st_size)
        return found

    def test_interrupted_batch_resumes(self):
        names = self.make_tree(50)
        # The 26th input is a FIFO nobody writes: with -j 1 the run stops there
        # with 25 outputs done, and is interrupted.
        os.remove(self.p(names[25]))
        os.mkfifo(self.p(names[25]))
        write_text(self.p("list"), "\n".join(names) + "\n")
        args = ["--quiet", "-j", "1", "--outdir", "out", "--files-from", "list"]
        p = subprocess.Popen([cli.MP3ENC] + args, cwd=self.dir, stderr=subprocess.PIPE)
        try:
            for _ in range(1000):
                if len([f for f in self.outputs(self.p("out")) if f.endswith(".mp3")]) == 25 or p.poll() is not None:
                    break
                time.sleep(0.01)
            time.sleep(0.1)
            p.send_signal(signal.SIGINT)
            p.communicate(timeout=30)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.assertNotEqual(p.returncode, 0)
        first = self.outputs(self.p("out"))
        self.assertEqual(sorted(first), sorted(n[:-4] + ".mp3" for n in names[:25]))
        # Run again with the input in place: only the rest are encoded.
        os.remove(self.p(names[25]))
        shutil.copy(self.p("one.wav"), self.p(names[25]))
        r = subprocess.run([cli.MP3ENC, "--skip-existing", "--summary-json", "sum.json"] + args[1:], cwd=self.dir,
                           capture_output=True)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 0, err)
        self.assertIn("50 files: 25 done, 25 skipped (output exists), 0 failed", err)
        second = self.outputs(self.p("out"))
        self.assertEqual(sorted(second), sorted(n[:-4] + ".mp3" for n in names))
        for k, v in first.items():
            self.assertEqual(second[k], v, f"{k} was touched")
        summary = json.loads(read_bytes(self.p("sum.json")))
        self.assertEqual((summary["done"], summary["skipped"], summary["failed"]), (25, 25, 0))
        results = {f["input"]: f["result"] for f in summary["files"]}
        self.assertEqual(results, {n: "done" if i >= 25 else "skipped" for i, n in enumerate(names)})
        for n in (names[0], names[25], names[49]):
            m = cli.mp3check(self.p(os.path.join("out", n[:-4] + ".mp3")))
            self.assertTrue(m["ok"], m["messages"])
            self.assertEqual(m["samples"], cli.wav_frames(self.p(n)))
        self.assertEqual(read_bytes(self.p("out/" + names[0][:-4] + ".mp3")),
                         read_bytes(self.p("out/" + names[25][:-4] + ".mp3")))

    def test_output_paths(self):
        self.make_tree(2)
        os.mkdir(self.p("o"))
        # A relative input keeps its folders below -o; one that climbs out
        # with ".." or is absolute lands in -o itself.
        for given, want in (("music/album0/t00.wav", "o/music/album0/t00.mp3"),
                            ("./music//./album1/t01.wav", "o/music/album1/t01.mp3"),
                            ("music/../one.wav", "o/one.mp3"), (self.p("music/album0/t00.wav"), "o/t00.mp3")):
            with self.subTest(given):
                r = subprocess.run([cli.MP3ENC, "--quiet", "--outdir", "o", given], cwd=self.dir, capture_output=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(os.path.isfile(self.p(want)), sorted(self.outputs(self.p("o"))))
                os.remove(self.p(want))

    def test_summary_with_failures(self):
        names = self.make_tree(4)
        write_text(self.p("bad.wav"), "not audio\n")
        listed = names[2:] + ["bad.wav", "missing.wav", ""]
        r = subprocess.run([cli.MP3ENC, "--outdir", "out", "--summary-json", "s.json", "--files-from", "-"] + names[:2],
                           cwd=self.dir, input="\r\n".join(listed).encode(), capture_output=True)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        self.assertIn("6 files: 4 done, 0 skipped (output exists), 2 failed", err)
        self.assertRegex(err, r"failed: bad.wav: not an audio file")
        self.assertRegex(err, r"failed: missing.wav: cannot open")
        s = json.loads(read_bytes(self.p("s.json")))
        self.assertEqual([f["input"] for f in s["files"]], names + ["bad.wav", "missing.wav"])
        self.assertEqual([f["result"] for f in s["files"]], ["done"] * 4 + ["failed"] * 2)
        self.assertIn("not an audio file", s["files"][4]["reason"])
        self.assertEqual(s["files"][0]["output"], os.path.join("out", names[0][:-4] + ".mp3"))
        # Two inputs of one name in different folders keep their folders.
        self.assertEqual(sorted(self.outputs(self.p("out"))), sorted(n[:-4] + ".mp3" for n in names))
        # --quiet: the failures only.
        r = subprocess.run([cli.MP3ENC, "--quiet", "--outdir", "q", "bad.wav"] + names[:1], cwd=self.dir,
                           capture_output=True)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode().splitlines()[-1], "mp3enc: 1 of 2 files failed")
        # Names that are not UTF-8 or hold quotes still give valid JSON.
        with open(self.p("odd"), "wb") as f:
            f.write(b'odd"\xff\\.wav\n')
        r = subprocess.run([cli.MP3ENC, "--quiet", "--files-from", "odd", "--summary-json", "odd.json"],
                           cwd=self.dir, capture_output=True)
        self.assertEqual(r.returncode, 1)
        s = json.loads(read_bytes(self.p("odd.json")))
        self.assertEqual(s["files"][0]["input"], 'odd"\u00ff\\.wav')
        self.assertEqual(s["failed"], 1)
        # An empty list (a shard with nothing to do) is not an error.
        write_text(self.p("empty"), "\n")
        r = subprocess.run([cli.MP3ENC, "--outdir", "e", "--files-from", "empty", "--summary-json", "e.json"],
                           cwd=self.dir, capture_output=True)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (0, "mp3enc: 0 files: 0 done, 0 skipped (output exists), 0 failed\n"))
        self.assertEqual(json.loads(read_bytes(self.p("e.json")))["files"], [])
        # A single file skipped says so, and leaves its output as it was.
        done = os.path.join("out", names[0][:-4] + ".mp3")
        before = self.outputs(self.p("out"))[names[0][:-4] + ".mp3"]
        r = subprocess.run([cli.MP3ENC, "--skip-existing", names[0], done], cwd=self.dir, capture_output=True)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr.decode(), f"mp3enc: {names[0]}: skipped: its output {done} exists\n")
        self.assertEqual(self.outputs(self.p("out"))[names[0][:-4] + ".mp3"], before)


class Scripts(Base):
    """scripts/run.sh passes the arguments through as mp3enc takes them."""

    def test_run_sh(self):
        if not os.environ.get("MP3ENC_TEST_RUN_SH"):
            self.skipTest("run from the native build only")
        src = self.p("in.wav")
        make_audio(src, seconds=0.5)
        p = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "run.sh"), "-q", "2", "--tt", "via run.sh",
                            "in.wav", "out.mp3"], cwd=self.dir, capture_output=True)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.wav", "out.mp3"])
        self.check_mp3(self.p("out.mp3"), 22050, 44100, 2)
        self.assertEqual(cli.ffprobe_tags(self.p("out.mp3")).get("title"), "via run.sh")


def main():
    global SOURCE
    ap = argparse.ArgumentParser()
    ap.add_argument("--mp3enc", required=True)
    ap.add_argument("--mp3check", required=True)
    ap.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    args, rest = ap.parse_known_args()
    cli.MP3ENC, cli.MP3CHECK = os.path.abspath(args.mp3enc), os.path.abspath(args.mp3check)
    SOURCE = os.path.abspath(args.source)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
