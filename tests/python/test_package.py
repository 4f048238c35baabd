#!/usr/bin/env python3
"""The Python package as its users meet it: `pip install ./python` into a
fresh virtual environment (system site packages allowed, no index), then in
that environment: numpy int16 and float32 arrays (interleaved and channels
first) and bytes, CBR, VBR and ABR, give the audio frames the command line
writes for the same samples and settings, and the header frame it writes; a
lameenc-style script runs with only its import line changed; encode_file()
writes a gapless file; the package's copy of the interface's constants and
settings agrees with stream.h.

    test_package.py --source DIR --build DIR --mp3enc PATH --mp3check PATH
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import textwrap

results = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    results.append(ok)


def run(args, **kw):
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.exit(f"FAIL: {' '.join(map(str, args))}:\n{r.stdout}{r.stderr}")
    return r.stdout


# Runs inside the virtual environment: encodes with the package as the cases
# say and writes each result (the header frame, then the frames) to OUT/NAME.
INSIDE = r'''
import sys, wave, numpy as np, mp3enc
wav, out = sys.argv[1], sys.argv[2]
with wave.open(wav) as w:
    rate, ch = w.getframerate(), w.getnchannels()
    pcm = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int16)
frames = pcm.reshape(-1, ch)
forms = {
    "bytes": lambda: [pcm.tobytes()[:1000 * ch * 2], pcm.tobytes()[1000 * ch * 2:]],
    "int16": lambda: [pcm],
    "int16-channels-first": lambda: [np.ascontiguousarray(frames.T)],
    "float32": lambda: [frames.astype(np.float32) / 32768],
}
for mode, setup in (("cbr", lambda e: e.set_bit_rate(160)), ("vbr", lambda e: e.set_vbr_quality(2)),
                    ("abr", lambda e: e.set_abr(100))):
    for form, pieces in forms.items():
        e = mp3enc.Encoder()
        e.set_in_sample_rate(rate)
        e.set_channels(ch)
        setup(e)
        data = b"".join(e.encode(p) for p in pieces()) + e.flush()
        open(f"{out}/{mode}-{form}", "wb").write(e.header_frame() + data)
'''

# A script written for lameenc; only its import line is changed.
LAMEENC_STYLE = r'''
import mp3enc as lameenc
import sys, wave

with wave.open(sys.argv[1]) as w:
    pcm = w.readframes(w.getnframes())
    rate, channels = w.getframerate(), w.getnchannels()
encoder = lameenc.Encoder()
encoder.set_bit_rate(128)
encoder.set_in_sample_rate(rate)
encoder.set_channels(channels)
encoder.set_quality(2)  # 2-highest, 7-fastest
encoder.silence()
mp3_data = encoder.encode(pcm)
mp3_data += encoder.flush()
with open(sys.argv[2], "wb") as f:
    f.write(mp3_data)
'''


def strip_id3(data):
    if data[:3] == b"ID3":
        return data[10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]):]
    return data


def first_frame_length(data):
    # MPEG-1 Layer III at 32, 44.1 or 48 kHz.
    kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320][data[2] >> 4]
    rate = [44100, 48000, 32000][(data[2] >> 2) & 3]
    return 144 * kbps * 1000 // rate + ((data[2] >> 1) & 1)


def header_constants(stream_h):
    text = open(stream_h).read()
    defines = dict(re.findall(r"#define (MP3ENC_\w+) \(?(-?\d+)\)?", text))
    fields = re.findall(r"int32_t (\w+);", re.search(r"typedef struct Mp3EncSettings \{(.*?)\}", text, re.S).group(1))
    return {k: int(v) for k, v in defines.items()}, fields


def main():
    ap = argparse.ArgumentParser()
    for a in ("--source", "--build", "--mp3enc", "--mp3check"):
        ap.add_argument(a, required=True)
    o = ap.parse_args()
    o.source, o.build = os.path.abspath(o.source), os.path.abspath(o.build)
    with tempfile.TemporaryDirectory() as tmp:
        venv = os.path.join(tmp, "venv")
        run([sys.executable, "-m", "venv", "--system-site-packages", venv])
        py = os.path.join(venv, "bin", "python")
        env = dict(os.environ, MP3ENC_BUILD_DIR=o.build, PIP_NO_INDEX="1")
        env.pop("MP3ENC_LIBRARY", None)
        env.pop("MP3ENC_PROGRAM", None)
        run([py, "-m", "pip", "install", "--no-index", os.path.join(o.source, "python")], env=env, cwd=tmp)
        where = run([py, "-c", "import mp3enc; print(mp3enc.__file__)"], env=env, cwd=tmp)
        check(where.startswith(venv), "the package is imported from the virtual environment")

        wav = os.path.join(tmp, "in.wav")
        run(["sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.2", "pluck", "C4", "pluck", "G4",
             "gain", "-6"])
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        run([py, "-c", INSIDE, wav, out], env=env, cwd=tmp)
        # The package encodes at the input's rate; the command line would
        # lower 100 kbit/s to 32 kHz.
        for mode, opts in (("cbr", ["-b", "160"]), ("vbr", ["-V", "2"]), ("abr", ["--abr", "100", "--resample", "44.1"])):
            cli = os.path.join(tmp, mode + ".mp3")
            # The package measures no loudness: neither does the command line here.
            run([o.mp3enc, "--quiet", "--noreplaygain"] + opts + [wav, cli])
            stream = strip_id3(open(cli, "rb").read())
            for form in ("bytes", "int16", "int16-channels-first", "float32"):
                mine = open(os.path.join(out, f"{mode}-{form}"), "rb").read()
                n = first_frame_length(mine)
                check(mine[n:] == stream[first_frame_length(stream):],
                      f"{mode} {form}: the command line's audio frames")
                check(mine[:n] == stream[:first_frame_length(stream)], f"{mode} {form}: its header frame")

        # lameenc's usage with the import line changed; libmpg123 decodes it.
        script = os.path.join(tmp, "lameenc_style.py")
        open(script, "w").write(textwrap.dedent(LAMEENC_STYLE))
        lame_out = os.path.join(tmp, "lameenc_style.mp3")
        run([py, script, wav, lame_out], env=env, cwd=tmp)
        report = run([o.mp3check, lame_out])
        check("ok=1" in report.split(), "the lameenc-style script's stream decodes")

        # encode_file through the program: gapless, errors as exceptions.
        gapless = os.path.join(tmp, "encode_file.mp3")
        run([py, "-c", "import sys, mp3enc; mp3enc.encode_file(sys.argv[1], sys.argv[2], vbr_quality=4, mode='mono')",
             wav, gapless], env=env, cwd=tmp)
        report = run([o.mp3check, gapless]).split()
        samples = run(["soxi", "-s", wav]).strip()
        check("ok=1" in report and f"samples={samples}" in report and "channels=1" in report,
              "encode_file writes a gapless mono file")
        r = subprocess.run([py, "-c", "import mp3enc\ntry:\n mp3enc.encode_file('missing.wav', 'x.mp3')\n"
                            "except mp3enc.Error as e: print('refused:', e)"], capture_output=True, text=True,
                           env=env, cwd=tmp)
        check(r.stdout.startswith("refused: ") and "missing.wav" in r.stdout, "encode_file reports a missing input")

        # The package's copy of stream.h's numbers and settings layout.
        defines, fields = header_constants(os.path.join(o.source, "codec", "stream", "stream.h"))
        mine = run([py, "-c", "import mp3enc as m; print(repr((m._MODES, m._CBR, m._VBR, m._ABR, m.DELAY_SAMPLES, "
                    "m.FRAME_SAMPLES, [f[0] for f in m._Settings._fields_])))"], env=env, cwd=tmp)
        want = ({"auto": defines["MP3ENC_MODE_AUTO"], "stereo": defines["MP3ENC_MODE_STEREO"],
                 "joint": defines["MP3ENC_MODE_JOINT"], "dual": defines["MP3ENC_MODE_DUAL"],
                 "mono": defines["MP3ENC_MODE_MONO"]}, defines["MP3ENC_CBR"], defines["MP3ENC_VBR"],
                defines["MP3ENC_ABR"], defines["MP3ENC_DELAY_SAMPLES"], defines["MP3ENC_FRAME_SAMPLES"], fields)
        check(eval(mine) == want, "the package's constants and settings fields are stream.h's")
    failed = results.count(False)
    print(f"python: {len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
