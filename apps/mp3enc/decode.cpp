/*
 * Decodes one MPEG audio input with libmpg123 into 16-bit samples and writes them, with or without
 * a WAV header, to an OutputFile. The header goes out first, sized from the expected length; the
 * read loop then counts the bytes it writes, and a differing count has the header written again in
 * place. Failures return false with the reason in *error, and the commit comes last, after the
 * whole stream has been decoded.
 */
#include "decode.h"

#include <stdint.h>
#include <string.h>

#include "output.h"

#ifdef MP3ENC_HAVE_MPG123
#include <mpg123.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// Lets unique_ptr close and free the handle on every return path of decode_file.
struct HandleDeleter {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

// Stores the low byte first whatever the host's byte order, as RIFF requires: 44100 (0xAC44)
// becomes 44 AC.
void put16(uint8_t* p, unsigned v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

// The 44-byte header of a 16-bit PCM WAV file holding `data_bytes` bytes.
std::vector<uint8_t> wav_header(int rate, int channels, uint32_t data_bytes) {
    std::vector<uint8_t> h(44);
    memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data; a sum past
    // 32 bits is pinned to the maximum instead of wrapping.
    put32(&h[4], data_bytes > 0xffffffffu - 36 ? 0xffffffffu : data_bytes + 36);
    memcpy(&h[8], "WAVEfmt ", 8);
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], (unsigned)channels);
    put32(&h[24], (uint32_t)rate);
    put32(&h[28], (uint32_t)(rate * channels * 2));
    put16(&h[32], (unsigned)(channels * 2));
    put16(&h[34], 16);
    memcpy(&h[36], "data", 4);
    put32(&h[40], data_bytes);
    return h;
}

// A WAV file's data size field holds at most this many bytes.
const uint64_t kWavMaxData = 0xffffffffu - 36;

}  // namespace

bool decode_file(const Options& opt, Job& job, const std::function<void(const std::string&)>& start,
                 std::string* error) {
    const std::string in_name = job.input == "-" ? std::string("standard input") : job.input;
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> mh(mpg123_new(nullptr, &err));
    if (!mh) {
        *error = in_name + ": cannot set up the decoder: " + mpg123_plain_strerror(err);
        return false;
    }
    // 16-bit output at the stream's own rate and channels; no messages of
    // the library's own (its errors are reported below), gapless trimming.
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Clears the accepted formats so that the loop below leaves signed 16-bit as the only
    // encoding; the 2 bytes per sample assumed in the sizes further down depend on it.
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    for (size_t i = 0; i < nrates; ++i) mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    const int rc = job.input == "-" ? mpg123_open_fd(mh.get(), 0) : mpg123_open(mh.get(), job.input.c_str());
    if (rc != MPG123_OK) {
        *error = in_name + ": cannot open: " + mpg123_strerror(mh.get());
        return false;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK) {
        *error = in_name + ": not an MPEG audio file this program decodes (" + mpg123_strerror(mh.get()) + ")";
        return false;
    }
    const off_t length = mpg123_length(mh.get());  // samples per channel, gapless; <0 when unknown
    job.progress.rate = (int)rate;
    job.progress.total = length >= 0 ? (int64_t)length : -1;
    job.progress.state = JobState::encoding;
    start("decoding " + std::to_string(rate) + " Hz " + (channels == 2 ? "stereo" : "mono") + " to " +
          (opt.no_tag ? "headerless 16-bit PCM" : "16-bit WAV"));

    OutputFile out;
    if (!out.open(job.output, error)) return false;
    const bool header = !opt.no_tag;
    // A pipe gets the length libmpg123 expects (it cannot be rewritten).
    const uint64_t expect = length >= 0 ? (uint64_t)length * (uint64_t)channels * 2 : kWavMaxData;
    if (header) {
        // The clamp comes before the cast, which would otherwise wrap a long stream to a small
        // size.
        const std::vector<uint8_t> h = wav_header((int)rate, channels, (uint32_t)(expect > kWavMaxData ? kWavMaxData : expect));
        if (!out.write(h.data(), h.size(), error)) return false;
    }
    uint64_t bytes = 0;
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        size_t got = 0;
        const int r = mpg123_read(mh.get(), buf.data(), buf.size(), &got);
        // Written before r is examined, because a call can deliver bytes together with a status
        // other than MPG123_OK.
        if (got && !out.write(buf.data(), got, error)) return false;
        bytes += got;
        job.progress.done = (int64_t)(bytes / (uint64_t)(2 * channels));
        if (r == MPG123_DONE) break;
        // A new format with the same rate and channels is harmless and decoding goes on.
        if (r == MPG123_NEW_FORMAT) {
            long r2 = 0;
            int c2 = 0, e2 = 0;
            mpg123_getformat(mh.get(), &r2, &c2, &e2);
            if (r2 != rate || c2 != channels) {
                *error = in_name + ": the stream changes its sample rate or channels midway; it cannot be one WAV file";
                return false;
            }
            continue;
        }
        if (r != MPG123_OK) {
            *error = in_name + ": decoding failed: " + mpg123_strerror(mh.get());
            return false;
        }
    }
    if (header && bytes > kWavMaxData) {
        *error = in_name + ": the decoded audio is larger than a WAV file can hold (4 GiB); decode with -t to headerless PCM";
        return false;
    }
    // An unknown length on a pipe keeps its maximum size and still succeeds; a known length that
    // proves wrong must be corrected or the job fails. With 4000 bytes expected and 3996 written,
    // a seekable output gets its first 44 bytes replaced.
    if (header && bytes != expect && (length >= 0 || out.seekable())) {
        if (!out.seekable()) {
            *error = in_name + ": the decoded length differs from the one written in the WAV header, and " +
                     (job.output == "-" ? std::string("standard output") : job.output) + " cannot be rewritten";
            return false;
        }
        const std::vector<uint8_t> h = wav_header((int)rate, channels, (uint32_t)bytes);
        if (!out.write_at(0, h.data(), h.size(), error)) return false;
    }
    return out.commit(error);
}

#else

bool decode_file(const Options&, Job& job, const std::function<void(const std::string&)>&, std::string* error) {
    *error = job.input + ": this build has no decoder (libmpg123)";
    return false;
}

#endif
