#!/usr/bin/env python3
"""Tests of what mp3enc writes about the audio and carries with it: the Info
frame's rate control method and bitrate byte, ReplayGain 2.0 (checked against
ffmpeg's own EBU R128 measurement, read back with ffprobe and mutagen),
decoding with --decode, and the input's tags.

The helpers are those of test_cli.py and test_cli_lame.py.

Usage: test_cli_media.py --mp3enc BIN --mp3check BIN [unittest arguments]
"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_cli as cli  # noqa: E402
from test_cli import Base, make_audio, read_bytes, run, sh  # noqa: E402
from test_cli_lame import mutagen_python, mutagen_tags, png, text_of  # noqa: E402

SOUNDS = "/usr/share/sounds/freedesktop/stereo"  # Debian's sound-theme-freedesktop


def need(*tools):
    for t in tools:
        if shutil.which(t) is None:
            raise unittest.SkipTest(f"{t} is not installed")


def r128(path):
    """ffmpeg's integrated loudness (its ebur128 filter) of a file, in LUFS."""
    p = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af",
                        "ebur128=metadata=1,ametadata=print:key=lavfi.r128.I:file=/dev/stdout", "-f", "null", "-"],
                       capture_output=True, text=True)
    values = re.findall(r"lavfi\.r128\.I=(-?[0-9.]+)", p.stdout)
    assert values, p.stderr[-2000:]
    return float(values[-1])


def sample_peak(path):
    """Largest sample magnitude of a file, full scale 1.0 (ffmpeg's astats)."""
    p = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "astats=measure_perchannel=none",
                        "-f", "null", "-"], capture_output=True, text=True)
    m = re.search(r"Peak level dB: (-?[0-9.]+|-inf)", p.stderr)
    assert m, p.stderr[-2000:]
    return 0.0 if m.group(1) == "-inf" else 10 ** (float(m.group(1)) / 20)


def sox(args):
    sh(["sox"] + shlex.split(args))


def ffprobe_track_gain(path):
    """The track gain of ffprobe's ReplayGain side data, None without one."""
    p = subprocess.run(["ffprobe", "-hide_banner", path], capture_output=True, text=True)
    m = re.search(r"replaygain: track gain - (-?[0-9.]+)", p.stderr)
    return float(m.group(1)) if m else None


class InfoFrame(Base):
    """The rate control method and bitrate byte of the Info frame, as
    mpg123 and mediainfo read them."""

    def test_method_and_bitrate(self):
        need("mpg123", "mediainfo")
        src = self.p("in.wav")
        make_audio(src, seconds=2)
        # args, method, bitrate byte (None: the smallest frame bitrate), mpg123's word, mediainfo's mode
        cases = [
            (["-b", "192"], 1, 192, "cbr192", "Constant"),
            (["--abr", "160"], 2, 160, "abr160", "Variable"),
            (["-V", "0"], 4, None, "vbr", "Variable"),
            (["-V", "6"], 4, None, "vbr", "Variable"),
            (["--vbr", "-b", "128"], 4, None, "vbr", "Variable"),
        ]
        for i, (args, method, byte, word, mode) in enumerate(cases):
            with self.subTest(args=args):
                out = self.p(f"o{i}.mp3")
                self.encode_ok(["--quiet"] + args + [src, out])
                info = cli.parse_info(read_bytes(out))
                self.assertEqual(info["method"], method)
                # The audio frames' headers (a decoder's gapless trimming
                # skips the first frame, which may be the smallest).
                data = read_bytes(out)
                offs, _ = cli.frames_of(data, info["start"] + info["size"])
                smallest = min(cli.BITRATES[data[o + 2] >> 4] for o in offs)
                self.assertEqual(info["bitrate_byte"], byte or min(smallest, 255))  # 255: 255 and above
                self.assertTrue(info["tag_crc_ok"])
                t = subprocess.run(["mpg123", "-t", out], capture_output=True, text=True).stderr
                self.assertRegex(t, rf"MPEG 1.0 L III {word} ")
                mi = subprocess.run(["mediainfo", "--Inform=Audio;%BitRate_Mode%", out], capture_output=True,
                                    text=True).stdout.strip()
                self.assertEqual(mi, {"Constant": "CBR", "Variable": "VBR"}[mode])


class ReplayGain(Base):
    """Track gain against ffmpeg's R128 measurement on five items, the Info
    frame's fields, ffprobe and mutagen reading them, album gain, the options."""

    def items(self):
        need("sox", "ffmpeg")
        items = []
        gen = [("sine.wav", "-r 44100 -c 2 -b 16", "synth 3 sine 440 gain -6"),
               ("noise.wav", "-r 48000 -c 1 -b 16", "synth 3 pinknoise gain -20"),
               ("pluck.wav", "-r 32000 -c 2 -b 24", "synth 4 pluck C4 pluck E4 pluck G4 tremolo 3 40 gain -1")]
        for name, fmt, effect in gen:
            sox(f"-n {fmt} {self.p(name)} {effect}")
            items.append(self.p(name))
        for name in ("alarm-clock-elapsed.oga", "phone-incoming-call.oga"):
            path = os.path.join(SOUNDS, name)
            if not os.path.exists(path):
                self.skipTest(f"{path} is missing (sound-theme-freedesktop)")
            items.append(path)
        return items

    def test_track_gain_matches_r128(self):
        for i, src in enumerate(self.items()):
            with self.subTest(item=os.path.basename(src)):
                out = self.p(f"t{i}.mp3")
                self.encode_ok(["--quiet", src, out])
                lufs = r128(src)
                tags = mutagen_tags(out)
                gain = float(text_of(tags, "TXXX:REPLAYGAIN_TRACK_GAIN").split()[0])
                self.assertAlmostEqual(gain, -18 - lufs, delta=0.1, msg=f"R128 {lufs} LUFS")
                peak = float(text_of(tags, "TXXX:REPLAYGAIN_TRACK_PEAK"))
                self.assertAlmostEqual(peak, sample_peak(src), delta=1e-4)
                info = cli.parse_info(read_bytes(out))
                self.assertAlmostEqual(info["track_gain"], gain, delta=0.051)
                self.assertAlmostEqual(info["peak"], peak, delta=1e-6)
                self.assertIsNone(info["album_gain"])
                self.assertAlmostEqual(ffprobe_track_gain(out), gain, delta=0.051, msg="ffprobe")

    def test_album_and_options(self):
        need("sox")
        a, b = self.p("a.wav"), self.p("b.wav")
        sox(f"-n -r 44100 -c 2 {a} synth 3 sine 440 gain -6")
        sox(f"-n -r 44100 -c 2 {b} synth 2 pinknoise gain -6")
        self.encode_ok(["--quiet", "--album-gain", "-j", "2", "--outdir", self.dir, a, b])
        gains = []
        for f in (a, b):
            tags = mutagen_tags(f[:-4] + ".mp3")
            gains.append(text_of(tags, "TXXX:REPLAYGAIN_ALBUM_GAIN"))
            info = cli.parse_info(read_bytes(f[:-4] + ".mp3"))
            self.assertAlmostEqual(info["album_gain"], float(gains[-1].split()[0]), delta=0.051)
        self.assertEqual(gains[0], gains[1])
        # The album is louder than the sine alone, quieter than the noise.
        ta = float(text_of(mutagen_tags(self.p("a.mp3")), "TXXX:REPLAYGAIN_TRACK_GAIN").split()[0])
        tb = float(text_of(mutagen_tags(self.p("b.mp3")), "TXXX:REPLAYGAIN_TRACK_GAIN").split()[0])
        self.assertLess(min(ta, tb), float(gains[0].split()[0]))
        self.assertLess(float(gains[0].split()[0]), max(ta, tb))

        # Without an ID3v2 tag ffprobe reads the Info frame's gain.
        self.encode_ok(["--quiet", "--id3v1-only", a, self.p("v1.mp3")])
        self.assertEqual(ffprobe_track_gain(self.p("v1.mp3")), cli.parse_info(read_bytes(self.p("v1.mp3")))["track_gain"])
        # --noreplaygain: nothing measured.
        out = self.p("none.mp3")
        self.encode_ok(["--quiet", "--noreplaygain", a, out])
        info = cli.parse_info(read_bytes(out))
        self.assertIsNone(info["track_gain"])
        self.assertEqual(info["peak"], 0)
        self.assertNotIn("TXXX:REPLAYGAIN_TRACK_GAIN", mutagen_tags(out)["frames"])
        # Silence: a peak of 0, no gain.
        sil = self.p("sil.wav")
        sox(f"-n -r 44100 -c 2 {sil} trim 0 1")
        self.encode_ok(["--quiet", sil, self.p("sil.mp3")])
        tags = mutagen_tags(self.p("sil.mp3"))
        self.assertNotIn("TXXX:REPLAYGAIN_TRACK_GAIN", tags["frames"])
        self.assertEqual(text_of(tags, "TXXX:REPLAYGAIN_TRACK_PEAK"), "0.000000")
        self.assertEqual(cli.mp3check(self.p("sil.mp3"))["samples"], 44100)
        # --clipdetect reports the true peak.
        loud = self.p("loud.wav")
        sox(f"-n -r 44100 -c 2 {loud} synth 1 square 3000 gain -0.1")
        for src, word in ((a, "no clipping"), (loud, "the signal clips")):
            r = self.encode_ok(["-S", "--clipdetect", src, self.p("c.mp3")])
            self.assertIn(word, r.stderr.decode())
        for opt in ("--replaygain-fast", "--replaygain-accurate"):
            self.encode_ok(["--quiet", opt, a, self.p("o.mp3")])
            self.assertIsNotNone(cli.parse_info(read_bytes(self.p("o.mp3")))["track_gain"])
        r = run(["--noreplaygain", "--album-gain", a])
        self.assertEqual(r.returncode, 2)


class Decode(Base):
    """--decode gives exactly the encoded input's samples, for our files and
    lame's, in every mode and rate; --mp3input is MP3 input as usual."""

    def test_sample_counts(self):
        need("lame")
        n = 0
        cases = []
        for rate in (32000, 44100, 48000):
            src = self.p(f"in{rate}.wav")
            sox(f"-n -r {rate} -c 2 -b 16 {src} synth 0.777 pluck C4 pluck G4 gain -3")
            for mode in "sjdm":
                cases.append(("mp3enc", src, rate, ["-m", mode]))
                cases.append(("lame", src, rate, ["-m", mode]))
            cases += [("mp3enc", src, rate, ["-V", "2"]), ("mp3enc", src, rate, ["--abr", "128"]),
                      ("lame", src, rate, ["-V", "2"])]
        # lame's MPEG-2 and 2.5 rates, at a bitrate whose first frame holds
        # its Info frame (at its default 32 kbit/s it writes none).
        for rate in (22050, 16000, 11025, 8000):
            src = self.p(f"in{rate}.wav")
            sox(f"-n -r {rate} -c 1 -b 16 {src} synth 0.555 sine 300")
            cases.append(("lame", src, rate, ["-m", "m", "-b", "64"]))
        for enc, src, rate, args in cases:
            with self.subTest(encoder=enc, rate=rate, args=args):
                mp3, wav = self.p(f"c{n}.mp3"), self.p(f"c{n}.wav")
                n += 1
                if enc == "lame":
                    sh(["lame", "--quiet"] + args + [src, mp3])
                else:
                    self.encode_ok(["--quiet"] + args + [src, mp3])
                self.encode_ok(["--quiet", "--decode", mp3, wav])
                want = cli.wav_frames(src)
                with cli.wave.open(wav) as w:
                    self.assertEqual((w.getframerate(), w.getsampwidth()), (rate, 2))
                    self.assertEqual(w.getnchannels(), 1 if "m" in args else 2)
                    self.assertEqual(w.getnframes(), want)
                self.assertEqual(os.path.getsize(wav), 44 + want * 2 * (1 if "m" in args else 2))

    def test_pipes_raw_and_errors(self):
        src, mp3 = self.p("in.wav"), self.p("in.mp3")
        make_audio(src, seconds=0.6)
        self.encode_ok(["--quiet", src, mp3])
        want = cli.wav_frames(src)
        # Default output name (never over an existing file), standard input
        # and output, headerless PCM.
        r = run(["--quiet", "--decode", mp3])
        self.assertEqual(r.returncode, 1)
        self.assertIn("exists", r.stderr.decode())
        os.remove(src)
        self.encode_ok(["--quiet", "--decode", mp3])
        self.assertEqual(cli.wav_frames(self.p("in.wav")), want)
        r = run(["--quiet", "--decode", "-", "-"], input_bytes=read_bytes(mp3))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout), 44 + want * 4)
        self.assertEqual(r.stdout[44:], read_bytes(self.p("in.wav"))[44:])
        # A named output holding MP3 data is not replaced by the decoded audio.
        named = self.p("mp3data.wav")
        shutil.copy(mp3, named)
        r = run(["--quiet", "--decode", mp3, named])
        self.assertEqual(r.returncode, 1)
        self.assertIn("(MP3)", r.stderr.decode())
        self.assertEqual(read_bytes(named), read_bytes(mp3))
        self.encode_ok(["--quiet", "--decode", "-t", mp3])
        self.assertEqual(read_bytes(self.p("in.pcm")), read_bytes(self.p("in.wav"))[44:])
        # --mp3input: an MP3 input encoded again, as long as the original.
        self.encode_ok(["--quiet", "--mp3input", mp3, self.p("again.mp3")])
        self.assertEqual(cli.mp3check(self.p("again.mp3"))["samples"], want)
        # An MP3 input without an Info frame behind a large tag: its length is
        # an estimate, not a promise the input breaks (no "cut short").
        pic = self.p("big.png")
        with open(pic, "wb") as f:
            f.write(png() + bytes(60000))
        bare = self.p("bare.mp3")
        self.encode_ok(["--quiet", "-t", "--ti", pic, src, bare])
        self.encode_ok(["--quiet", bare, self.p("bare2.mp3")])
        # Not MPEG audio: refused, nothing written.
        junk = self.p("junk.mp3")
        with open(junk, "wb") as f:
            f.write(b"not audio at all" * 100)
        r = run(["--quiet", "--decode", junk, self.p("junk.wav")])
        self.assertEqual(r.returncode, 1)
        self.assertIn("junk.mp3", r.stderr.decode())
        self.assertFalse(os.path.exists(self.p("junk.wav")))


# Writes tags into an Ogg Vorbis or MP3 file with mutagen:
#   argv: kind path json-fields front.png back.png
MUTAGEN_WRITE = r"""
import base64, json, sys
kind, path, fields, front, back = sys.argv[1], sys.argv[2], json.loads(sys.argv[3]), sys.argv[4], sys.argv[5]
pics = [(3, "front", open(front, "rb").read()), (4, "back", open(back, "rb").read())]
if kind == "ogg":
    from mutagen.oggvorbis import OggVorbis
    from mutagen.flac import Picture
    f = OggVorbis(path)
    for k, v in fields.items():
        f[k] = v
    blocks = []
    for t, d, data in pics:
        p = Picture()
        p.type, p.mime, p.desc, p.data = t, "image/png", d, data
        blocks.append(base64.b64encode(p.write()).decode())
    f["METADATA_BLOCK_PICTURE"] = blocks
    f.save()
else:
    from mutagen import id3
    t = id3.ID3()
    for k, v in fields.items():
        if k.startswith("TXXX:"):
            t.add(id3.TXXX(encoding=3, desc=k[5:], text=v))
        elif k.startswith("COMM"):
            t.add(id3.COMM(encoding=3, lang="eng", desc=k[5:], text=v))
        else:
            t.add(getattr(id3, k)(encoding=3, text=v))
    for ty, d, data in pics:
        t.add(id3.APIC(encoding=3, mime="image/png", type=ty, desc=d, data=data))
    t.save(path, v2_version=4)
"""


class Tags(Base):
    """Every field and picture of a FLAC, an Ogg Vorbis and an MP3 source
    arrives, custom fields and TXXX descriptions as they were (mutagen reads
    them); ID3v1 and lame's tag options."""

    # 25 fields as FLAC and Ogg comments; custom ones among them.
    XIPH = {"TITLE": "Tïtle", "ARTIST": "Ärtist", "ALBUM": "Album", "ALBUMARTIST": "Various", "DATE": "1999",
            "TRACKNUMBER": "3", "TRACKTOTAL": "12", "DISCNUMBER": "1", "DISCTOTAL": "2", "GENRE": "Jazz",
            "COMPOSER": "Composer", "CONDUCTOR": "Conductor", "LYRICIST": "Lyricist", "REMIXER": "Remixer",
            "LABEL": "Label", "COPYRIGHT": "(c) Someone", "ISRC": "GBAAA9900001", "BPM": "120", "LANGUAGE": "eng",
            "ENCODEDBY": "Encoded By", "MOOD": "calm", "ARTISTSORT": "Artist, The", "COMMENT": "a comment",
            "MUSICBRAINZ_RELEASETRACKID": "0b7e3ad0-0000-4000-8000-000000000001", "CUSTOM FIELD": "custom value",
            "MYTAG": "mine"}
    # The same as ID3v2.4 frames of an MP3 source, descriptions in mixed case.
    ID3 = {"TIT2": "Tïtle", "TPE1": "Ärtist", "TALB": "Album", "TPE2": "Various", "TDRC": "1999", "TRCK": "3/12",
           "TPOS": "1/2", "TCON": "Jazz", "TCOM": "Composer", "TPE3": "Conductor", "TEXT": "Lyricist",
           "TPE4": "Remixer", "TPUB": "Label", "TCOP": "(c) Someone", "TSRC": "GBAAA9900001", "TBPM": "120",
           "TLAN": "eng", "TENC": "Encoded By", "TMOO": "calm", "TSOP": "Artist, The", "COMM": "a comment",
           "TXXX:MusicBrainz Release Track Id": "0b7e3ad0-0000-4000-8000-000000000001",
           "TXXX:Custom Field": "custom value", "TXXX:MyTag": "mine", "COMM:Songs-DB_Custom1": "db value"}

    def pictures(self):
        front, back = self.p("front.png"), self.p("back.png")
        for path, rgb in ((front, (255, 0, 0)), (back, (0, 0, 255))):
            with open(path, "wb") as f:
                f.write(png(rgb=rgb))
        return front, back

    def sources(self):
        need("metaflac", "sox")
        exe = mutagen_python()
        if exe is None:
            self.skipTest("mutagen is not installed (python3-mutagen)")
        front, back = self.pictures()
        wav = self.p("src.wav")
        make_audio(wav, seconds=0.5)
        flac, ogg, mp3 = self.p("src.flac"), self.p("src.ogg"), self.p("src.mp3")
        sox(f"{wav} {flac}")
        sh(["metaflac", "--remove-all-tags"] + [f"--set-tag={k}={v}" for k, v in self.XIPH.items()] +
           [f"--import-picture-from=3||front||{front}", f"--import-picture-from=4||back||{back}", flac])
        sox(f"{wav} {ogg}")
        sh([exe, "-c", MUTAGEN_WRITE, "ogg", ogg, json.dumps(self.XIPH), front, back])
        self.encode_ok(["--quiet", "--noreplaygain", wav, mp3])  # its tag is replaced below
        sh([exe, "-c", MUTAGEN_WRITE, "mp3", mp3, json.dumps(self.ID3), front, back])
        return {"flac": flac, "ogg": ogg, "mp3": mp3}, (read_bytes(front), read_bytes(back))

    def test_sources_arrive_complete(self):
        srcs, (front, back) = self.sources()
        for kind, src in srcs.items():
            for version in ("2.3", "2.4"):
                with self.subTest(source=kind, id3=version):
                    out = self.p(f"{kind}-{version}.mp3")
                    self.encode_ok(["--quiet"] + (["--id3v2.4"] if version == "2.4" else []) + [src, out])
                    t = mutagen_tags(out)
                    values = set()
                    for f in t["frames"].values():
                        if "text" in f:
                            values.update([f["text"]] if isinstance(f["text"], str) else f["text"])
                    for k, v in self.ID3.items():
                        if kind == "mp3" or not k.startswith("COMM:"):
                            self.assertIn(v, values, k)
                    self.assertEqual(text_of(t, "TRCK"), "3/12")
                    self.assertEqual(text_of(t, "TPOS"), "1/2")
                    # Custom fields, with the descriptions of the source
                    # (the MusicBrainz one in Picard's case for FLAC and Ogg).
                    custom = {"Custom Field": "custom value", "MyTag": "mine"} if kind == "mp3" else \
                        {"CUSTOM FIELD": "custom value", "MYTAG": "mine"}
                    custom["MusicBrainz Release Track Id"] = "0b7e3ad0-0000-4000-8000-000000000001"
                    for desc, v in custom.items():
                        self.assertEqual(text_of(t, "TXXX:" + desc), v, desc)
                    self.assertEqual(text_of(t, "TMOO" if version == "2.4" else "TXXX:MOOD"), "calm")
                    comments = sorted((f["desc"], f["text"]) for f in t["frames"].values()
                                      if f["id"] == "COMM" and f["desc"] != "iTunSMPB")
                    self.assertEqual(comments, [("", ["a comment"])] + ([("Songs-DB_Custom1", ["db value"])]
                                                                        if kind == "mp3" else []))
                    pics = sorted((f["type"], f["mime"], f["data"]) for f in t["frames"].values() if f["id"] == "APIC")
                    self.assertEqual(pics, [(3, "image/png", front.hex()), (4, "image/png", back.hex())])
                    self.assertEqual(cli.mp3check(out)["samples"], 22050)

    def test_id3v1_and_tag_options(self):
        src = self.p("in.wav")
        make_audio(src, seconds=0.5)
        base = ["--quiet", "--noreplaygain", "--title", "A title longer than the thirty bytes of ID3v1",
                "--artist", "Ärtist", "--year", "2001", "--track", "7/9", "--genre", "Jazz"]
        plain = self.p("plain.mp3")
        self.encode_ok(base + [src, plain])
        cases = [(["--add-id3v1"], True, True), (["--id3v1-only", "--space-id3v1"], True, False),
                 (["--add-id3v1", "--id3v2-only"], False, True), (["--add-id3v2"], False, True)]
        for i, (args, v1, v2) in enumerate(cases):
            with self.subTest(args=args):
                out = self.p(f"v{i}.mp3")
                self.encode_ok(base + args + [src, out])
                data = read_bytes(out)
                self.assertEqual(data[-128:-125] == b"TAG", v1)
                self.assertEqual(data[:3] == b"ID3", v2)
                if v1:
                    tag = data[-128:]
                    self.assertEqual(tag[3:33], b"A title longer than the thirty")
                    pad = b" " if "--space-id3v1" in args else b"\0"
                    self.assertEqual(tag[33:63], "Ärtist".encode("latin-1").ljust(30, pad))
                    self.assertEqual((tag[93:97], tag[125], tag[126], tag[127]), (b"2001", 0, 7, 8))  # 8: Jazz
                m = cli.mp3check(out)
                self.assertTrue(m["ok"], m["messages"])
                self.assertEqual(m["samples"], 22050)
        # --pad-id3v2(-size): room in the tag, the same audio after it.
        for args, room in ((["--pad-id3v2"], 128), (["--pad-id3v2-size", "1000"], 1000)):
            out = self.p("pad.mp3")
            self.encode_ok(base + args + [src, out])
            a, b = read_bytes(plain), read_bytes(out)
            self.assertEqual(cli.id3_size(b), cli.id3_size(a) + room)
            self.assertEqual(b[cli.id3_size(b):], a[cli.id3_size(a):])
            self.assertEqual(text_of(mutagen_tags(out), "TIT2"), "A title longer than the thirty bytes of ID3v1")
        # --tv: a frame by its ID, a TXXX with its description as given.
        out = self.p("tv.mp3")
        self.encode_ok(["--quiet", "--tv", "TPE3=Maestro", "--tv", "TXXX=Mixed Case=yes", src, out])
        t = mutagen_tags(out)
        self.assertEqual((text_of(t, "TPE3"), text_of(t, "TXXX:Mixed Case")), ("Maestro", "yes"))
        # --genre-list, -T and --id3v2-utf16/-latin1 (no effect), --nogap and
        # --ignore-tag-errors (refused).
        r = run(["--genre-list"])
        self.assertEqual(r.returncode, 0)
        self.assertIn(" 8 Jazz\n", r.stdout.decode())
        for opt in ("-T", "--id3v2-utf16", "--id3v2-latin1"):
            self.encode_ok(base + [opt, src, self.p("T.mp3")])
            self.assertEqual(read_bytes(self.p("T.mp3")), read_bytes(plain), opt)
        r = run(["--nogap", src, src])
        self.assertEqual(r.returncode, 2)
        self.assertIn("batch", r.stderr.decode())
        for bad in (["--ignore-tag-errors"], ["--tv", "XYZ"], ["--tv", "TXXX=novalue"], ["--tv", "QQQQ=1"], ["--pad-id3v2-size", "-1"]):
            self.assertEqual(run(bad + [src]).returncode, 2, bad)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mp3enc", required=True)
    ap.add_argument("--mp3check", required=True)
    args, rest = ap.parse_known_args()
    cli.MP3ENC, cli.MP3CHECK = os.path.abspath(args.mp3enc), os.path.abspath(args.mp3check)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
