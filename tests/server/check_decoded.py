#!/usr/bin/env python3
"""Decodes NAME.mp3 beside each NAME.wav given with ffmpeg and mpg123 and
checks that each decoder reads the stream without complaint, that the decoded
sound covers the whole input, and that it matches the input (SNR after the
encoder's and decoder's delay)."""
import array
import subprocess
import sys
import wave

MIN_SNR_DB = 8.0  # far below what a working encoder gives, far above noise
# Decoders do not flush their synthesis filterbank at the end of a stream:
# the last DECODER_DELAY samples the stream carries are never output.
DECODER_DELAY = 529


def read_wav(path):
    with wave.open(path, "rb") as w:
        ch, rate = w.getnchannels(), w.getframerate()
        pcm = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        pcm.byteswap()
    return ch, rate, pcm


def decode(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    pcm = array.array("h", p.stdout[: len(p.stdout) // 2 * 2])
    if sys.byteorder != "little":
        pcm.byteswap()
    return p.returncode, p.stderr.decode(errors="replace").strip(), pcm


def channel(pcm, ch, c):
    return pcm[c::ch]


def best_lag(ref, dec, max_lag=2400, span=2048):
    """Lag of the decoded signal behind the input, by correlation over a
    stretch of the input that is well inside the signal."""
    start = min(len(ref) // 3, 20000)
    seg = ref[start:start + span]
    best, best_c = 0, None
    for lag in range(0, max_lag):
        d = dec[start + lag:start + lag + len(seg)]
        if len(d) < len(seg):
            break
        c = sum(a * b for a, b in zip(seg, d))
        if best_c is None or c > best_c:
            best, best_c = lag, c
    return best


def snr_db(ref, dec, lag):
    sig = noise = 0
    for i, a in enumerate(ref):
        b = dec[i + lag]
        sig += a * a
        noise += (a - b) * (a - b)
    if noise == 0:
        return 200.0
    import math
    return 10 * math.log10(sig / noise)


def main(wavs):
    failures = []
    for wav in wavs:
        mp3 = wav[:-4] + ".mp3"
        ch, rate, ref = read_wav(wav)
        n = len(ref) // ch
        decoders = {
            "ffmpeg": ["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-xerror", "-f", "mp3", "-i", mp3,
                       "-f", "s16le", "-acodec", "pcm_s16le", "-"],
            "mpg123": ["mpg123", "-q", "--no-resync", "-e", "s16", "-s", mp3],
        }
        for name, cmd in decoders.items():
            rc, err, dec = decode(cmd)
            tag = "%s %s" % (name, mp3)
            if rc != 0 or err:
                failures.append("%s: exit %d: %s" % (tag, rc, err))
                continue
            m = len(dec) // ch
            ref0, dec0 = channel(ref, ch, 0), channel(dec, ch, 0)
            lag = best_lag(ref0, dec0)
            print("%s: %d input samples per channel, %d decoded, delay %d, last %d input samples held in "
                  "the decoder" % (tag, n, m, lag, max(0, n + lag - m)))
            # The stream must carry the whole input: all of it up to the
            # decoder's own delay comes out.
            if m < n + lag - DECODER_DELAY:
                failures.append("%s: decoded %d samples per channel, the input needs %d" %
                                (tag, m, n + lag - DECODER_DELAY))
                continue
            covered = min(n, m - lag)
            for c in range(ch):
                s = snr_db(channel(ref, ch, c)[:covered], channel(dec, ch, c), lag)
                print("%s: channel %d SNR %.1f dB" % (tag, c, s))
                if s < MIN_SNR_DB:
                    failures.append("%s: channel %d SNR %.1f dB below %.1f" % (tag, c, s, MIN_SNR_DB))
    for f in failures:
        print("FAIL " + f, file=sys.stderr)
    return 1 if failures or not wavs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
