"""mp3enc: a fixed-point MPEG-1 Layer III encoder.

An Encoder in the manner of lameenc's, over the library's stream interface:

    import mp3enc
    enc = mp3enc.Encoder()
    enc.set_bit_rate(192)
    enc.set_in_sample_rate(44100)
    enc.set_channels(2)
    enc.set_quality(2)              # algorithm level, 0 best .. 8 fastest
    mp3 = enc.encode(pcm) + enc.flush()
    complete = enc.header_frame() + mp3   # with the Info/Xing frame in front

encode() takes bytes of 16-bit native-endian samples, channels interleaved,
or numpy arrays of int16 or float32 (full scale at +-1.0): one dimension
(interleaved), shape (frames, channels) or (channels, frames).  VBR:
set_vbr_quality(0..9); ABR: set_abr(kbps).  encode_file() encodes a whole
file through the mp3enc program, tags and all.
"""
import ctypes
import os
import subprocess

__all__ = ["Encoder", "Error", "encode_file", "version", "DELAY_SAMPLES", "FRAME_SAMPLES"]

_HERE = os.path.dirname(os.path.abspath(__file__))

# As stream.h defines them (tests/python checks the two agree).
_OK = 0
_MODES = {"auto": -1, "stereo": 0, "joint": 1, "dual": 2, "mono": 3}
_CBR, _VBR, _ABR = 0, 1, 2
DELAY_SAMPLES = 1104
FRAME_SAMPLES = 1152


class _Settings(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int32) for name in
                ("sample_rate", "channels", "mode", "rate_mode", "bitrate_kbps", "vbr_quality", "quality",
                 "header_frame")]


class _SettingsRoom(ctypes.Structure):
    # Room behind the fields for a library whose settings have grown.
    _fields_ = [("s", _Settings), ("_room", ctypes.c_int32 * 32)]


class _Info(ctypes.Structure):
    _fields_ = [("samples", ctypes.c_uint64), ("frames", ctypes.c_uint64), ("bytes", ctypes.c_uint64),
                ("delay", ctypes.c_int32), ("padding", ctypes.c_int32), ("finished", ctypes.c_int32)]


_WRITE = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8), ctypes.c_size_t)


def _load():
    lib = ctypes.CDLL(os.environ.get("MP3ENC_LIBRARY") or os.path.join(_HERE, "libmp3enc.so.0"))
    p, i32, size = ctypes.c_void_p, ctypes.c_int32, ctypes.c_size_t
    sigs = {
        "mp3enc_settings_init": (None, [ctypes.POINTER(_SettingsRoom)]),
        "mp3enc_open": (i32, [ctypes.POINTER(_SettingsRoom), _WRITE, p, p, ctypes.POINTER(p)]),
        "mp3enc_push_s16": (i32, [p, p, size]),
        "mp3enc_push_float": (i32, [p, p, size]),
        "mp3enc_finish": (i32, [p]),
        "mp3enc_header_size": (size, [p]),
        "mp3enc_header_frame": (i32, [p, p, size, ctypes.POINTER(size)]),
        "mp3enc_info": (i32, [p, ctypes.POINTER(_Info)]),
        "mp3enc_close": (None, [p]),
        "mp3enc_strerror": (ctypes.c_char_p, [i32]),
        "mp3enc_version": (ctypes.c_char_p, []),
    }
    for name, (res, args) in sigs.items():
        f = getattr(lib, name)
        f.restype, f.argtypes = res, args
    return lib


_lib = _load()


class Error(Exception):
    """The encoder refused the settings or failed; the message says why."""


def _check(rc, what):
    if rc != _OK:
        raise Error(f"{what}: {_lib.mp3enc_strerror(rc).decode()}")


def version():
    """The library's version, e.g. "0.1.0"."""
    return _lib.mp3enc_version().decode()


class Encoder:
    """One stream at a time: set up, encode() any number of times, flush().
    After flush() the next encode() starts a new stream with the same
    settings.  Every setter checks the settings at once (Error when the
    library refuses them)."""

    def __init__(self):
        self._settings = _SettingsRoom()
        _lib.mp3enc_settings_init(ctypes.byref(self._settings))
        self._stream = ctypes.c_void_p()
        self._out = bytearray()
        self._header = b""
        self._write = _WRITE(self._on_write)

    # --- settings (lameenc's names first) ---------------------------------
    def set_bit_rate(self, kbps):
        """Constant bitrate in kbit/s (32 .. 320 of the table); the target of
        set_abr() once that was called."""
        self._set(bitrate_kbps=int(kbps))

    def set_in_sample_rate(self, hz):
        self._set(sample_rate=int(hz))

    def set_channels(self, channels):
        self._set(channels=int(channels))

    def set_quality(self, quality):
        """lame's -q scale, 0 best .. 9 fastest, as the algorithm level (0 .. 8;
        9 is taken as 8: set_algorithm_level(9) selects the reference
        encoder)."""
        self._set(quality=min(int(quality), 8))

    def set_algorithm_level(self, level):
        """0 (best, slowest) .. 8 (fastest) the perceptual encoder, 9 the
        reference encoder (constant bitrate or its VBR around the bitrate)."""
        self._set(quality=int(level))

    def set_vbr_quality(self, quality):
        """Variable bitrate by quality, 0 (best) .. 9 (smallest), as lame's -V."""
        self._set(rate_mode=_VBR, vbr_quality=int(quality))

    def set_abr(self, kbps):
        """Average bitrate of 32 .. 320 kbit/s."""
        self._set(rate_mode=_ABR, bitrate_kbps=int(kbps))

    def set_cbr(self, kbps=None):
        """Constant bitrate again (at kbps when given)."""
        self._set(rate_mode=_CBR, **({} if kbps is None else {"bitrate_kbps": int(kbps)}))

    def set_mode(self, mode):
        """"auto" (joint stereo for two channels), "stereo", "joint", "dual" or
        "mono" (two channels mixed down)."""
        if mode not in _MODES:
            raise Error(f"unknown channel mode {mode!r}: one of {', '.join(_MODES)}")
        self._set(mode=_MODES[mode])

    def set_header_frame(self, enabled):
        """Whether header_frame() supplies the Info/Xing frame (default on)."""
        self._set(header_frame=1 if enabled else 0)

    def silence(self):
        """Nothing to silence: the library prints nothing (lameenc's call)."""

    def _set(self, **fields):
        if self._stream:
            raise Error("settings cannot change inside a stream: flush() first")
        old = {k: getattr(self._settings.s, k) for k in fields}
        for k, v in fields.items():
            setattr(self._settings.s, k, v)
        probe = ctypes.c_void_p()
        rc = _lib.mp3enc_open(ctypes.byref(self._settings), self._write, None, None, ctypes.byref(probe))
        _lib.mp3enc_close(probe)
        if rc != _OK:
            for k, v in old.items():
                setattr(self._settings.s, k, v)
            _check(rc, "settings " + ", ".join(f"{k}={v}" for k, v in fields.items()))

    # --- encoding ---------------------------------------------------------
    def _on_write(self, _user, data, length):
        self._out += ctypes.string_at(data, length)
        return 0

    def _open(self):
        if not self._stream:
            self._header = b""
            _check(_lib.mp3enc_open(ctypes.byref(self._settings), self._write, None, None,
                                    ctypes.byref(self._stream)), "opening the stream")

    def _take(self):
        out = bytes(self._out)
        self._out.clear()
        return out

    def encode(self, pcm):
        """Encodes samples; returns the frames completed so far (possibly none)."""
        self._open()
        channels = self._settings.s.channels
        if hasattr(pcm, "dtype"):
            buf, is_float = _from_array(pcm, channels)
            count = len(buf) // (4 if is_float else 2)
        else:
            buf, is_float = memoryview(pcm).cast("B"), False
            if len(buf) % (2 * channels):
                raise Error(f"{len(buf)} bytes are not whole 16-bit samples of {channels} channel(s)")
            count = len(buf) // 2
        if count == 0:
            return self._take()
        c = (ctypes.c_char * len(buf)).from_buffer_copy(buf) if buf.readonly else (ctypes.c_char * len(buf)).from_buffer(buf)
        push = _lib.mp3enc_push_float if is_float else _lib.mp3enc_push_s16
        _check(push(self._stream, c, count // channels), "encoding")
        return self._take()

    def flush(self):
        """Ends the stream: the last frames, the encoder delay flushed."""
        if not self._stream:
            self._open()
        try:
            _check(_lib.mp3enc_finish(self._stream), "finishing the stream")
            size = _lib.mp3enc_header_size(self._stream)
            if size:
                frame = (ctypes.c_uint8 * size)()
                length = ctypes.c_size_t()
                _check(_lib.mp3enc_header_frame(self._stream, frame, size, ctypes.byref(length)), "header frame")
                self._header = bytes(frame[:length.value])
            self.padding = self._info().padding
        finally:
            _lib.mp3enc_close(self._stream)
            self._stream = ctypes.c_void_p()
        return self._take()

    def header_frame(self):
        """After flush(): the Info/Xing frame (frame and byte counts, seek
        table, encoder delay and end padding) that belongs in front of the
        stream's bytes; empty without one."""
        return self._header

    def _info(self):
        info = _Info()
        _check(_lib.mp3enc_info(self._stream, ctypes.byref(info)), "info")
        return info

    def __del__(self):
        if getattr(self, "_stream", None):
            _lib.mp3enc_close(self._stream)


def _from_array(a, channels):
    """A numpy array as interleaved samples: (bytes-like, is_float)."""
    import numpy as np

    if a.dtype == np.float64:
        a = a.astype(np.float32)
    if a.dtype not in (np.int16, np.float32):
        raise Error(f"arrays of int16 or float32 are encoded, not {a.dtype}")
    if a.ndim == 2:
        if a.shape[1] != channels and a.shape[0] == channels:
            a = a.T  # channels first
        elif a.shape[1] != channels:
            raise Error(f"an array of shape {a.shape} is not {channels} channel(s)")
    elif a.ndim != 1:
        raise Error(f"arrays of one or two dimensions are encoded, not {a.ndim}")
    if a.size % channels:
        raise Error(f"{a.size} samples are not whole frames of {channels} channel(s)")
    a = np.ascontiguousarray(a, dtype=a.dtype.newbyteorder("="))
    return memoryview(a).cast("B"), a.dtype == np.float32


_MODE_OPTION = {"stereo": "s", "joint": "j", "dual": "d", "mono": "m"}


def encode_file(source, output, bitrate=None, quality=None, vbr_quality=None, abr=None, mode=None,
                extra=()):
    """Encodes the audio file `source` (any format the command line reads)
    to `output` through the mp3enc program: a complete file with tags, the
    Info frame and the gapless fields.  bitrate (-b), quality (-q), vbr_quality
    (-V), abr (--abr), mode ("stereo", "joint", "dual", "mono"); `extra`, more
    of the program's options.  Error with the program's message on failure."""
    program = os.environ.get("MP3ENC_PROGRAM") or os.path.join(_HERE, "mp3enc")
    args = [program, "--quiet"]
    for option, value in (("-b", bitrate), ("-q", quality), ("-V", vbr_quality), ("--abr", abr)):
        if value is not None:
            args += [option, str(value)]
    if mode is not None:
        if mode not in _MODE_OPTION:
            raise Error(f"unknown channel mode {mode!r}: one of {', '.join(_MODE_OPTION)}")
        args += ["-m", _MODE_OPTION[mode]]
    args += list(extra) + ["--", os.fspath(source), os.fspath(output)]
    r = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        raise Error((r.stderr or r.stdout).strip() or f"mp3enc exited with status {r.returncode}")
