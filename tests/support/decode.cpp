/*
 * Decodes an encoded stream by two routes and collects the samples along with every complaint. The
 * ffmpeg route works through files: the stream goes into a temporary file, a shell command decodes
 * it, and the samples and messages are read back from files named after it. The libmpg123 route
 * feeds the bytes from memory while the process's stderr points at a temporary file. On both
 * routes a single message is enough to clear ok, even if decoding reached the end.
 */
#include "support/decode.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#ifdef MP3ENC_HAVE_MPG123
#include <mpg123.h>
#endif

namespace {
// Shared by the whole process and atomic, so two calls never build the same path; the process id
// in the name keeps parallel test programs apart.
std::atomic<int> g_counter{0};

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

std::string write_temp_file(const std::vector<uint8_t>& bytes, const char* suffix) {
    const char* dir = getenv("TMPDIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/mp3enc-test-" + std::to_string(getpid()) + "-" +
                       std::to_string(g_counter++) + suffix;
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

bool have_ffmpeg() {
#ifdef __EMSCRIPTEN__
    return false;  // WebAssembly under Node starts no other programs
#else
    return system("ffmpeg -version >/dev/null 2>&1") == 0;
#endif
}

DecodeResult decode_ffmpeg(const std::vector<uint8_t>& stream, int channels) {
    DecodeResult r;
    const std::string in = write_temp_file(stream, ".mp3");
    const std::string out = in + ".pcm";
    const std::string err = in + ".err";
    const std::string cmd = "ffmpeg -nostdin -hide_banner -v error -xerror -f mp3 -i '" + in +
                            "' -f s16le -acodec pcm_s16le -y '" + out + "' 2>'" + err + "'";
    const int rc = system(cmd.c_str());
    r.messages = read_file(err);
    const std::string pcm = read_file(out);
    // Two bytes make one sample, so 4608 bytes give 2304 values; an odd last byte would be
    // dropped.
    r.pcm.resize(pcm.size() / 2);
    if (!pcm.empty()) memcpy(r.pcm.data(), pcm.data(), r.pcm.size() * 2);
    r.channels = channels;
    r.ok = rc == 0 && r.messages.empty();
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

#ifdef MP3ENC_HAVE_MPG123
bool have_mpg123() { return true; }

DecodeResult decode_mpg123(const std::vector<uint8_t>& stream) {
    DecodeResult r;
    // libmpg123 reports warnings and errors on stderr: capture it.
    fflush(stderr);
    const std::string errpath = write_temp_file({}, ".err");
    // Keeps the real stderr so it can be put back. The swap is made on descriptor 2 itself, which
    // also catches what the library prints.
    const int saved = dup(2);
    FILE* errf = fopen(errpath.c_str(), "w");
    dup2(fileno(errf), 2);

    int err = MPG123_OK;
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    bool failed = mh == nullptr;
    if (mh) {
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_NO_RESYNC, 0.0);
        mpg123_param(mh, MPG123_RESYNC_LIMIT, 0, 0.0);
        // Clears the accepted formats, then allows 16-bit output only; the division of bytes by 2
        // below depends on that.
        mpg123_format_none(mh);
        for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
            mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        failed = mpg123_open_feed(mh) != MPG123_OK;
        if (!failed) failed = mpg123_feed(mh, stream.data(), stream.size()) != MPG123_OK;
        while (!failed) {
            off_t num = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int rc = mpg123_decode_frame(mh, &num, &audio, &bytes);
            // Announces the format and carries no samples, so the loop asks again.
            if (rc == MPG123_NEW_FORMAT) {
                long rate = 0;
                int ch = 0, enc = 0;
                mpg123_getformat(mh, &rate, &ch, &enc);
                r.rate = (int)rate;
                r.channels = ch;
                continue;
            }
            // The whole stream was fed at once, so a request for more input is the normal end.
            if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
            if (rc != MPG123_OK) {
                r.messages += std::string("mpg123_decode_frame: ") + mpg123_strerror(mh) + "\n";
                failed = true;
                break;
            }
            mpg123_frameinfo fi;
            if (mpg123_info(mh, &fi) == MPG123_OK) {
                int mode = fi.mode == MPG123_M_STEREO ? 0 : fi.mode == MPG123_M_JOINT ? 1 : fi.mode == MPG123_M_DUAL ? 2 : 3;
                r.frames.push_back({fi.bitrate, (int)fi.rate, mode});
            }
            const size_t n = bytes / 2;
            const size_t at = r.pcm.size();
            r.pcm.resize(at + n);
            memcpy(r.pcm.data() + at, audio, n * 2);
        }
        mpg123_delete(mh);
    }
    // Buffered text must reach the file before descriptor 2 is switched back, or it would appear
    // on the real stderr and be missing from messages.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(errf);
    r.messages += read_file(errpath);
    unlink(errpath.c_str());
    r.ok = !failed && r.messages.empty();
    return r;
}
#else
bool have_mpg123() { return false; }
DecodeResult decode_mpg123(const std::vector<uint8_t>&) { return DecodeResult(); }
#endif
