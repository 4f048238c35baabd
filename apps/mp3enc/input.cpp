#include "input.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>

#include <mpg123.h>
#include <sndfile.h>
#include <soxr.h>

#include "convert.h"
#include "shaping.h"

namespace {

const long kChunkFrames = 4096;

std::string sf_string(SNDFILE* sf, int which) {
    const char* s = sf_get_string(sf, which);
    return s ? std::string(s) : std::string();
}

std::string sf_log(SNDFILE* sf) {
    std::vector<char> log(1 << 16);
    sf_command(sf, SFC_GET_LOG_INFO, log.data(), (int)log.size());
    log.back() = 0;
    return log.data();
}

// Writers that cannot seek back to fix the header (ffmpeg and sox writing
// into a pipe) leave a placeholder as the data size of a WAV or AIFF file:
// 0, 0xffffffff or a value just under 2 GiB.  Such a size promises nothing.
bool placeholder_size(uint64_t bytes) { return bytes == 0 || bytes >= 0x7f000000u; }

// Bytes per frame of the uncompressed PCM subtypes, 0 for the others.
int pcm_frame_bytes(int format, int channels) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return channels;
        case SF_FORMAT_PCM_16: return 2 * channels;
        case SF_FORMAT_PCM_24: return 3 * channels;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4 * channels;
        case SF_FORMAT_DOUBLE: return 8 * channels;
        default: return 0;
    }
}

std::string seconds_text(int64_t frames, int rate) {
    char b[32];
    snprintf(b, sizeof b, "%.3f s", (double)frames / rate);
    return b;
}

std::string cut_short_text(int64_t promised, int64_t held, int rate) {
    return "the file is cut short: its header gives " + seconds_text(promised, rate) + " of audio, it holds " +
           seconds_text(held, rate);
}

// libsndfile opens a WAV or AIFF file whose sound chunk runs past the end of
// the file with the frames the file holds, and notes it in its log as
// "data : 352800 (should be 1764)" (WAV) or " SSND : 352808 (should be
// 1728)" (AIFF, whose chunk holds 8 bytes before the samples).  Returns the
// frames the header gives, or -1 when the file holds them all.
int64_t promised_frames(const std::string& log, const SF_INFO& info) {
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        unsigned long long declared = 0, held = 0;
        char id[8] = {0};
        if (sscanf(line.c_str(), " %4s : %llu (should be %llu)", id, &declared, &held) != 3) continue;
        const bool aiff = strcmp(id, "SSND") == 0;
        if ((!aiff && strcmp(id, "data") != 0) || declared <= held || placeholder_size(declared)) continue;
        const int fb = pcm_frame_bytes(info.format, info.channels);
        const unsigned long long skip = aiff ? 8 : 0;
        const int64_t promised = fb > 0 ? (int64_t)((declared - (declared > skip ? skip : declared)) / (unsigned)fb)
                                        : held > 0 ? (int64_t)((double)info.frames * declared / held) : -1;
        return promised > info.frames ? promised : -1;
    }
    return -1;
}

// The reasons libsndfile's FLAC reader logs for stretches it could not
// decode ("ERROR : FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC"), with
// their count; empty when there were none.
std::string flac_errors(const std::string& log) {
    static const char kTag[] = "ERROR : FLAC__STREAM_DECODER_ERROR_STATUS_";
    int count = 0;
    std::string first;
    for (size_t at = log.find(kTag); at != std::string::npos; at = log.find(kTag, at + 1)) {
        if (count++ == 0) {
            const size_t from = at + sizeof kTag - 1;
            first = log.substr(from, log.find_first_of("\r\n", from) - from);
            for (char& c : first) c = c == '_' ? ' ' : (char)tolower((unsigned char)c);
        }
    }
    if (count == 0) return std::string();
    return "the FLAC stream is damaged (" + std::to_string(count) + (count == 1 ? " decoding error: " : " decoding errors, the first: ") +
           first + ")";
}

// Debian's libsndfile 1.2.0 never returns from sf_open on a WAV file whose
// LIST chunk holds a sub-chunk of an unknown type with a size close to
// 4 GiB: its check of that size against the chunk's wraps around 32 bits
// and its skip over it goes backwards, again and again.  Such a size is
// damage in any file.  Walks the chunks of a regular RIFF (or RIFX) file as
// the library does and tells whether one is there, so that the file is
// refused before the library sees it.
bool wav_sub_chunk_wraps(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, fclose);
    uint8_t head[12];
    if (fread(head, 1, 12, f) != 12 || (memcmp(head, "RIFF", 4) != 0 && memcmp(head, "RIFX", 4) != 0) ||
        memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    const bool big = head[3] == 'X';
#ifdef _WIN32
    struct _stati64 st;
    if (_fstati64(_fileno(f), &st) != 0) return false;
#else
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return false;
#endif
    const uint64_t file_len = (uint64_t)st.st_size;
    auto at = [&](uint64_t pos, uint8_t* b, size_t n) {
#ifdef _WIN32
        const bool sought = _fseeki64(f, (__int64)pos, SEEK_SET) == 0;
#else
        const bool sought = fseeko(f, (off_t)pos, SEEK_SET) == 0;
#endif
        return sought && fread(b, 1, n, f) == n;
    };
    auto u32 = [&](const uint8_t* b) {
        return big ? (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]
                   : (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | b[0];
    };
    static const char* const kText[] = {"ISFT", "ICOP", "IARL", "IART", "ICMT", "ICRD", "IENG",
                                        "IGNR", "INAM", "IPRD", "ISBJ", "ISRC", "IAUT", "ITRK"};
    uint64_t pos = 12;
    uint8_t b[8];
    while (pos + 8 <= file_len && at(pos, b, 8)) {
        const uint32_t size = u32(b + 4);
        pos += 8;
        if ((memcmp(b, "LIST", 4) == 0 || memcmp(b, "INFO", 4) == 0) && size > 8) {
            // The library's walk: `read` counts the bytes of the chunk taken
            // so far, in 32 bits, against the chunk's size cut to the file.
            const uint32_t len = (uint32_t)(pos + size > file_len ? file_len - pos : size);
            uint32_t read = 0;
            uint64_t p = pos;
            while (read < len) {
                uint8_t m[4], z[4];
                if (!at(p, m, 4)) break;
                read += 4;
                p += 4;
                if (memcmp(m, "adtl", 4) == 0 || memcmp(m, "INFO", 4) == 0) continue;
                if (memcmp(m, "exif", 4) == 0 || memcmp(m, "data", 4) == 0 || memcmp(m, "\0\0\0\0", 4) == 0) break;
                if (memcmp(m, "DISP", 4) == 0 || memcmp(m, "ltxt", 4) == 0 || memcmp(m, "note", 4) == 0) break;
                const bool label = memcmp(m, "labl", 4) == 0;
                bool text = false;
                for (const char* t : kText) text = text || memcmp(m, t, 4) == 0;
                // Texts and labels are read into a 2048-byte buffer: larger
                // ones end the walk, as sizes that run past the chunk do.
                if (!at(p, z, 4)) break;
                read += label ? 8 : 4;
                p += label ? 8 : 4;
                uint32_t sub = u32(z) - (label ? 4 : 0);
                sub += sub & 1;
                if ((text || label) && (sub >= 2048 || (label && sub < 1))) break;
                if ((uint32_t)(read + sub) > len) break;      // "too big": the library stops
                if ((uint64_t)read + sub > len) return true;  // the sum wrapped
                read += sub;
                p += sub;
            }
        }
        pos += (uint64_t)size + (size & 1);
    }
    return false;
}

// The SF_INFO that opens headerless PCM of `raw` (zero for a file with a
// header).
SF_INFO raw_info(const RawFormat& raw) {
    SF_INFO info;
    memset(&info, 0, sizeof info);
    if (raw.rate <= 0) return info;
    info.samplerate = raw.rate;
    info.channels = raw.channels;
    const int sub = raw.bits == 8 ? (raw.is_signed ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8)
                    : raw.bits == 24 ? SF_FORMAT_PCM_24
                    : raw.bits == 32 ? SF_FORMAT_PCM_32
                                     : SF_FORMAT_PCM_16;
    info.format = SF_FORMAT_RAW | sub | (raw.big_endian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    return info;
}

// Headerless samples read as a stream up to the end of their file: PCM
// from anything but a regular file (a pipe, FIFO or device), and a WAV
// file's samples under --ignorelength.  libsndfile reads them through the
// functions below, which give the stream no length: it takes the length of
// a device as 0 and would read nothing from /dev/zero.
struct SampleStream {
    FILE* f = nullptr;
    sf_count_t pos = 0;  // bytes read
};
sf_count_t stream_length(void*) { return SF_COUNT_MAX; }
sf_count_t stream_seek(sf_count_t, int, void*) { return -1; }
sf_count_t stream_tell(void* user) { return static_cast<SampleStream*>(user)->pos; }
volatile sig_atomic_t g_stop_streams = 0;  // input_stop_streams
sf_count_t stream_read(void* ptr, sf_count_t count, void* user) {
    SampleStream* s = static_cast<SampleStream*>(user);
    if (g_stop_streams) return 0;
    const size_t n = fread(ptr, 1, (size_t)count, s->f);
    s->pos += (sf_count_t)n;
    return (sf_count_t)n;
}
sf_count_t stream_write(const void*, sf_count_t, void*) { return 0; }

uint32_t le32(const uint8_t* b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }
uint16_t le16(const uint8_t* b) { return (uint16_t)(b[0] | b[1] << 8); }

// Reads a WAV (or RF64) header from `f` up to the first byte of its data
// chunk, reading forward only (a pipe works), and sets *info to the
// headerless format of its samples; false with *error when it is not such
// a file or its samples are not PCM or float.
bool wav_layout(FILE* f, SF_INFO* info, std::string* error) {
    uint8_t h[12];
    if (fread(h, 1, 12, f) != 12 || (memcmp(h, "RIFF", 4) != 0 && memcmp(h, "RF64", 4) != 0) ||
        memcmp(h + 8, "WAVE", 4) != 0) {
        *error = "--ignorelength: not a WAV file";
        return false;
    }
    int tag = -1, channels = 0, rate = 0, bits = 0;
    for (;;) {
        uint8_t c[8];
        if (fread(c, 1, 8, f) != 8) {
            *error = "--ignorelength: the WAV file has no data chunk";
            return false;
        }
        const uint32_t size = le32(c + 4);
        if (memcmp(c, "data", 4) == 0) break;
        if (memcmp(c, "fmt ", 4) == 0 && size >= 16 && size <= 1024) {
            uint8_t fmt[1024];
            if (fread(fmt, 1, size, f) != size) break;
            tag = le16(fmt);
            channels = le16(fmt + 2);
            rate = (int)le32(fmt + 4);
            bits = le16(fmt + 14);
            if (tag == 0xFFFE && size >= 26) tag = le16(fmt + 24);  // the extensible format's sub-format
            if (size & 1) fgetc(f);
            continue;
        }
        for (uint64_t left = (uint64_t)size + (size & 1); left > 0; --left)
            if (fgetc(f) == EOF) break;
    }
    const int sub = tag == 1 ? (bits == 8 ? SF_FORMAT_PCM_U8 : bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24
                                : bits == 32 ? SF_FORMAT_PCM_32 : 0)
                    : tag == 3 ? (bits == 32 ? SF_FORMAT_FLOAT : bits == 64 ? SF_FORMAT_DOUBLE : 0)
                               : 0;
    if (sub == 0 || channels < 1 || rate < 1) {
        *error = "--ignorelength: the WAV file's samples are not PCM or float";
        return false;
    }
    memset(info, 0, sizeof *info);
    info->samplerate = rate;
    info->channels = channels;
    info->format = SF_FORMAT_RAW | sub | SF_ENDIAN_LITTLE;
    return true;
}

// Whether a regular file holds MPEG audio, by the test libsndfile makes: an
// MPEG frame header at its start or right after an ID3v2 tag.
bool mpeg_audio_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, fclose);
    uint8_t b[10];
    if (fread(b, 1, 10, f) != 10) return false;
    if (memcmp(b, "ID3", 3) == 0 && b[3] >= 2 && b[3] <= 4) {
        // A syncsafe size: 7 bits a byte, then the 10-byte header (and as
        // much again for a footer).
        const long size = (long)(b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f);
        if (fseek(f, 10 + size + (b[5] & 0x10 ? 10 : 0), SEEK_SET) != 0 || fread(b, 1, 4, f) != 4) return false;
    }
    return b[0] == 0xff && (b[1] & 0xe0) == 0xe0  // frame sync
           && (b[1] & 0x18) != 0x08               // a valid version
           && (b[1] & 0x06) != 0                  // a valid layer
           && (b[2] & 0xf0) != 0xf0               // a valid bitrate
           && (b[2] & 0x0c) != 0x0c;              // a valid sample rate
}

struct Mpg123Closer {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Closer>;

// Opens an MP3 (or MPEG layer I or II) file for gapless float samples; its
// length is *exact when its header counts its frames, else an estimate.  The decoder is libmpg123's generic one on every
// platform: its CPU-specific decoders round differently, so one file would
// give other samples, and so other MP3 bytes, on another machine or build.
Mpg123Handle open_mpeg(const std::string& path, SF_INFO* info, bool* exact, std::string* error) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    Mpg123Handle h(mpg123_new("generic", &err));
    if (!h) {
        *error = std::string("cannot set up the MP3 decoder: ") + mpg123_plain_strerror(err);
        return nullptr;
    }
    mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET | MPG123_NO_FRANKENSTEIN, 0.0);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(h.get(), path.c_str()) != MPG123_OK ||
        mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK) {
        *error = std::string("not an audio file this program reads (MP3: ") + mpg123_strerror(h.get()) + ")";
        return nullptr;
    }
    // One format for the whole stream.
    mpg123_format_none(h.get());
    mpg123_format(h.get(), rate, channels, MPG123_ENC_FLOAT_32);
    const off_t length = mpg123_length(h.get());
    // An Info frame with encoder delay and padding (lame's, ours) counts the
    // frames; without one libmpg123 estimates from the file's size.
    long delay = -1;
    *exact = mpg123_getstate(h.get(), MPG123_ENC_DELAY, &delay, nullptr) == MPG123_OK && delay >= 0;
    memset(info, 0, sizeof *info);
    info->samplerate = (int)rate;
    info->channels = channels;
    info->frames = length > 0 ? (sf_count_t)length : -1;
    return h;
}

}  // namespace

void input_stop_streams() { g_stop_streams = 1; }

bool input_is_device(const std::string& path) {
    struct stat st;
    const int rc = path == "-" ? fstat(fileno(stdin), &st) : stat(path.c_str(), &st);
    return rc == 0 && S_ISCHR(st.st_mode);
}

int encoded_rate(int rate, int channels, const InputPath& shape) {
    if (shape.resample_hz > 0) return shape.resample_hz;
    Mp3EncSettings st = shape.rate_rule[channels == 1 ? 0 : 1];
    st.sample_rate = rate;
    if (shape.mpeg1_only) st.quality = MP3ENC_QUALITY_REFERENCE;
    return mp3enc_output_rate(&st);
}

bool probe_length(const std::string& path, const RawFormat& raw, const InputPath& shape, int64_t* frames, int* rate) {
    // Only a regular file can be opened twice: a pipe, FIFO or device would
    // lose to this look the bytes its job needs.
    struct stat st;
    if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (raw.rate <= 0 && wav_sub_chunk_wraps(path)) return false;
    SF_INFO info = raw_info(raw);
    std::string ignored;
    bool exact = false;
    if (raw.rate <= 0 && mpeg_audio_file(path)) {
        if (!open_mpeg(path, &info, &exact, &ignored)) return false;
    } else {
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        if (!sf) return false;
        sf_close(sf);
    }
    if (info.samplerate <= 0 || info.frames < 0 || info.frames >= (sf_count_t)1 << 50) return false;
    *rate = encoded_rate(info.samplerate, shape.select >= 0 ? 1 : info.channels, shape);
    *frames = (int64_t)((double)info.frames * *rate / info.samplerate + 0.5);
    return true;
}

struct Input::State {
    SNDFILE* sf = nullptr;
    Mpg123Handle mp3;        // instead of sf for MPEG audio files
    SampleStream stream;     // samples read as a stream (stream_read) when stream.f is set
    soxr_t soxr = nullptr;
    std::vector<float> in;  // resampler input, interleaved
    long in_pos = 0, in_len = 0;
    bool in_end = false;
    ConvertFn convert = convert_select(mp3::CPU_ALL);
    Shaper shaper;
    ~State() {
        if (soxr) soxr_delete(soxr);
        if (sf) sf_close(sf);
        if (stream.f && stream.f != stdin) fclose(stream.f);
    }
};

Input::Input() : s_(new State) {}
Input::~Input() = default;

bool Input::open(const std::string& path, const RawFormat& raw, const InputPath& shape, std::string* error) {
    SF_INFO info = raw_info(raw);
    bool regular = false;
    if (path != "-") {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            *error = std::string("cannot open: ") + strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot open: it is a folder (an output folder is given with --outdir DIR)";
            return false;
        }
        regular = S_ISREG(st.st_mode);
        if (regular && raw.rate <= 0 && wav_sub_chunk_wraps(path)) {
            *error = "damaged WAV file: a sub-chunk of its LIST chunk gives a size of about 4 GiB";
            return false;
        }
    }
    // MPEG audio is read by libmpg123, a length in its header or not.
    const bool mp3 = regular && raw.rate <= 0 && mpeg_audio_file(path);
    bool exact = false;
    const bool wav_stream = raw.rate <= 0 && shape.ignore_length && !mp3;
    if ((raw.rate > 0 && !regular) || wav_stream) {
        s_->stream.f = path == "-" ? stdin : fopen(path.c_str(), "rb");
        if (!s_->stream.f) {
            *error = std::string("cannot open: ") + strerror(errno);
            return false;
        }
        if (wav_stream && !wav_layout(s_->stream.f, &info, error)) return false;
    }
    if (mp3) {
        s_->mp3 = open_mpeg(path, &info, &exact, error);
        if (!s_->mp3) return false;
    } else {
        // libsndfile keeps the reason of a failed open in a global: one open
        // at a time, so that parallel jobs report their own reasons.
        static std::mutex open_lock;
        std::unique_lock<std::mutex> lock(open_lock);
        if (s_->stream.f) {
            SF_VIRTUAL_IO io = {stream_length, stream_seek, stream_read, stream_write, stream_tell};
            s_->sf = sf_open_virtual(&io, SFM_READ, &info, &s_->stream);
        } else {
            s_->sf = sf_open(path.c_str(), SFM_READ, &info);
        }
        const std::string why = s_->sf ? std::string() : std::string(sf_strerror(nullptr));
        lock.unlock();
        if (!s_->sf) {
            if (why.find("System error") != std::string::npos)
                *error = "cannot read: " + why;
            else
                *error = "not an audio file this program reads (" + why + ")";
            return false;
        }
        // Samples are read as float, integer formats normalised to [-1, 1).
        sf_command(s_->sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    }
    if (info.channels < 1 || info.channels > 2) {
        *error = std::to_string(info.channels) + " channels: only mono and stereo input can be encoded";
        return false;
    }
    if (info.samplerate < 1000 || info.samplerate > 768000) {
        *error = "unsupported sample rate " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    source_channels_ = info.channels;
    source_rate_ = info.samplerate;
    if (!s_->shaper.init(shape, source_channels_, source_rate_, error)) return false;
    channels_ = s_->shaper.out_channels();
    rate_ = encoded_rate(source_rate_, channels_, shape);
    const bool known = info.frames > 0 && info.frames < (sf_count_t)1 << 50;
    if (known) frames_ = rate_ == source_rate_ ? info.frames : (int64_t)((double)info.frames * rate_ / source_rate_ + 0.5);
    if (info.frames == 0) frames_ = 0;
    if (mp3) {
        // Only a length the header counts is held against the frames
        // decoded (an estimate is shown).  The file's tags are TagLib's.
        if (known && exact) declared_frames_ = info.frames;
        return open_resampler(error);
    }
    // What the header promises, for damage(): a regular file cut short is
    // opened with the frames it holds and the header's length in the log; a
    // pipe cut short ends before the frames the header gives.
    const int fb = pcm_frame_bytes(info.format, info.channels);
    // An MP3 file's length is libsndfile's estimate from its size unless an
    // Info frame gives it: it promises nothing either.
    const bool estimate = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    if (known && !estimate && (fb == 0 || !placeholder_size((uint64_t)info.frames * (unsigned)fb)))
        declared_frames_ = info.frames;
    const int64_t promised = promised_frames(sf_log(s_->sf), info);
    if (promised > 0) cut_short_ = cut_short_text(promised, info.frames, source_rate_);

    meta_.title = sf_string(s_->sf, SF_STR_TITLE);
    meta_.artist = sf_string(s_->sf, SF_STR_ARTIST);
    meta_.album = sf_string(s_->sf, SF_STR_ALBUM);
    meta_.year = sf_string(s_->sf, SF_STR_DATE);
    meta_.track = sf_string(s_->sf, SF_STR_TRACKNUMBER);
    meta_.comment = sf_string(s_->sf, SF_STR_COMMENT);
    return open_resampler(error);
}

bool Input::open_resampler(std::string* error) {
    if (rate_ != source_rate_) {
        // Float in, 16-bit out: soxr rounds and clips.  No dither, so that the
        // same input always gives the same samples.
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t err = nullptr;
        s_->soxr = soxr_create(source_rate_, rate_, (unsigned)channels_, &err, &io, &q, nullptr);
        if (!s_->soxr || err) {
            *error = std::string("cannot set up the resampler: ") + (err ? err : "unknown error");
            return false;
        }
        s_->in.resize((size_t)kChunkFrames * source_channels_);
    }
    return true;
}

long Input::read(int16_t* out, long max_frames, std::string* error) {
    if (s_->soxr) return read_resampled(out, max_frames, error);
    // Read as float (libsndfile's integer reads of float files would not
    // scale them) and round to 16 bits with clipping.  Scaling by 32768 is
    // exact, so 16-bit input comes back unchanged.
    std::vector<float>& f = s_->in;
    if (f.size() < (size_t)max_frames * source_channels_) f.resize((size_t)max_frames * source_channels_);
    const long got = read_source(f.data(), max_frames, error);
    if (got < 0) return -1;
    source_read_ += got;
    s_->shaper.run(f.data(), got);
    s_->convert(f.data(), out, (size_t)got * channels_);
    return got;
}

long Input::read_source(float* out, long max_frames, std::string* error) {
    long got = 0;
    if (s_->mp3) {
        const size_t frame_bytes = sizeof(float) * (size_t)source_channels_;
        while (got < max_frames) {
            size_t done = 0;
            const int rc = mpg123_read(s_->mp3.get(), (unsigned char*)(out + (size_t)got * source_channels_),
                                       (size_t)(max_frames - got) * frame_bytes, &done);
            got += (long)(done / frame_bytes);
            if (rc == MPG123_DONE) break;
            if (rc == MPG123_NEW_FORMAT) {
                *error = "read error: the MP3 stream changes its sample rate or channels midway";
                return -1;
            }
            if (rc != MPG123_OK) {
                *error = std::string("read error: ") + mpg123_strerror(s_->mp3.get());
                return -1;
            }
        }
        return got;
    }
    while (got < max_frames) {
        const sf_count_t n = sf_readf_float(s_->sf, out + (size_t)got * source_channels_, max_frames - got);
        if (n <= 0) break;
        got += (long)n;
    }
    if (got < max_frames && sf_error(s_->sf) != SF_ERR_NO_ERROR) {
        *error = std::string("read error: ") + sf_strerror(s_->sf);
        return -1;
    }
    return got;
}

long Input::read_resampled(int16_t* out, long max_frames, std::string* error) {
    State& s = *s_;
    long produced = 0;
    while (produced < max_frames) {
        if (s.in_pos == s.in_len && !s.in_end) {
            const long n = read_source(s.in.data(), kChunkFrames, error);
            if (n < 0) return -1;
            s.in_end = n == 0;
            s.in_pos = 0;
            s.in_len = n;
            source_read_ += s.in_len;
            s.shaper.run(s.in.data(), s.in_len);
        }
        const bool draining = s.in_pos == s.in_len;  // and so in_end
        size_t idone = 0, odone = 0;
        soxr_error_t err = soxr_process(s.soxr, draining ? nullptr : s.in.data() + (size_t)s.in_pos * channels_,
                                        (size_t)(s.in_len - s.in_pos), &idone, out + (size_t)produced * channels_,
                                        (size_t)(max_frames - produced), &odone);
        if (err) {
            *error = std::string("resampler error: ") + err;
            return -1;
        }
        s.in_pos += (long)idone;
        produced += (long)odone;
        if (draining && odone == 0) break;
    }
    return produced;
}

std::string Input::damage() const {
    if (!cut_short_.empty()) return cut_short_;
    // Undecodable stretches also leave the stream short of its length.
    const bool short_of_header = declared_frames_ > 0 && source_read_ < declared_frames_;
    const std::string flac = s_->sf ? flac_errors(sf_log(s_->sf)) : std::string();
    if (!flac.empty() && short_of_header)
        return flac + ": it holds " + seconds_text(source_read_, source_rate_) + " of the " +
               seconds_text(declared_frames_, source_rate_) + " its header gives";
    if (!flac.empty()) return flac;
    if (short_of_header) return cut_short_text(declared_frames_, source_read_, source_rate_);
    return std::string();
}
