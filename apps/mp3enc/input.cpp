#include "input.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>

#include <sndfile.h>
#include <soxr.h>

namespace {

const long kChunkFrames = 4096;

std::string sf_string(SNDFILE* sf, int which) {
    const char* s = sf_get_string(sf, which);
    return s ? std::string(s) : std::string();
}

}  // namespace

int nearest_mpeg_rate(int rate) {
    const int rates[] = {32000, 44100, 48000};
    int best = rates[0];
    for (int r : rates) {
        if (abs(r - rate) < abs(best - rate)) best = r;
    }
    return best;
}

bool probe_length(const std::string& path, int raw_rate, int raw_channels, int64_t* frames, int* rate) {
    if (path == "-") return false;
    SF_INFO info;
    memset(&info, 0, sizeof info);
    if (raw_rate > 0) {
        info.samplerate = raw_rate;
        info.channels = raw_channels;
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf) return false;
    sf_close(sf);
    if (info.samplerate <= 0 || info.frames < 0 || info.frames >= (sf_count_t)1 << 50) return false;
    *rate = nearest_mpeg_rate(info.samplerate);
    *frames = (int64_t)((double)info.frames * *rate / info.samplerate + 0.5);
    return true;
}

struct Input::State {
    SNDFILE* sf = nullptr;
    soxr_t soxr = nullptr;
    std::vector<float> in;  // resampler input, interleaved
    long in_pos = 0, in_len = 0;
    bool in_end = false;
    ~State() {
        if (soxr) soxr_delete(soxr);
        if (sf) sf_close(sf);
    }
};

Input::Input() : s_(new State) {}
Input::~Input() = default;

bool Input::open(const std::string& path, int raw_rate, int raw_channels, std::string* error) {
    SF_INFO info;
    memset(&info, 0, sizeof info);
    if (raw_rate > 0) {
        info.samplerate = raw_rate;
        info.channels = raw_channels;
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    if (path != "-") {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            *error = std::string("cannot open: ") + strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot open: it is a folder";
            return false;
        }
    }
    // libsndfile keeps the reason of a failed open in a global: one open at
    // a time, so that parallel jobs report their own reasons.
    static std::mutex open_lock;
    std::unique_lock<std::mutex> lock(open_lock);
    s_->sf = sf_open(path.c_str(), SFM_READ, &info);
    const std::string why = s_->sf ? std::string() : std::string(sf_strerror(nullptr));
    lock.unlock();
    if (!s_->sf) {
        if (why.find("System error") != std::string::npos)
            *error = "cannot read: " + why;
        else
            *error = "not an audio file this program reads (" + why + ")";
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        *error = std::to_string(info.channels) + " channels: only mono and stereo input can be encoded";
        return false;
    }
    if (info.samplerate < 1000 || info.samplerate > 768000) {
        *error = "unsupported sample rate " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    // Samples are read as float, integer formats normalised to [-1, 1).
    sf_command(s_->sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    channels_ = info.channels;
    source_rate_ = info.samplerate;
    rate_ = nearest_mpeg_rate(source_rate_);
    const bool known = info.frames > 0 && info.frames < (sf_count_t)1 << 50;
    if (known) frames_ = rate_ == source_rate_ ? info.frames : (int64_t)((double)info.frames * rate_ / source_rate_ + 0.5);
    if (info.frames == 0) frames_ = 0;

    meta_.title = sf_string(s_->sf, SF_STR_TITLE);
    meta_.artist = sf_string(s_->sf, SF_STR_ARTIST);
    meta_.album = sf_string(s_->sf, SF_STR_ALBUM);
    meta_.year = sf_string(s_->sf, SF_STR_DATE);
    meta_.track = sf_string(s_->sf, SF_STR_TRACKNUMBER);
    meta_.comment = sf_string(s_->sf, SF_STR_COMMENT);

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
        s_->in.resize((size_t)kChunkFrames * channels_);
    }
    return true;
}

long Input::read(int16_t* out, long max_frames, std::string* error) {
    if (s_->soxr) return read_resampled(out, max_frames, error);
    // Read as float (libsndfile's integer reads of float files would not
    // scale them) and round to 16 bits with clipping.  Scaling by 32768 is
    // exact, so 16-bit input comes back unchanged.
    std::vector<float>& f = s_->in;
    if (f.size() < (size_t)max_frames * channels_) f.resize((size_t)max_frames * channels_);
    long got = 0;
    while (got < max_frames) {
        const sf_count_t n = sf_readf_float(s_->sf, f.data() + (size_t)got * channels_, max_frames - got);
        if (n <= 0) break;
        got += (long)n;
    }
    if (got < max_frames && sf_error(s_->sf) != SF_ERR_NO_ERROR) {
        *error = std::string("read error: ") + sf_strerror(s_->sf);
        return -1;
    }
    const size_t count = (size_t)got * channels_;
    for (size_t i = 0; i < count; ++i) {
        const float v = f[i] * 32768.0f;
        out[i] = v != v ? (int16_t)0 : v >= 32767.0f ? (int16_t)32767 : v <= -32768.0f ? (int16_t)-32768 : (int16_t)lrintf(v);
    }
    return got;
}

long Input::read_resampled(int16_t* out, long max_frames, std::string* error) {
    State& s = *s_;
    long produced = 0;
    while (produced < max_frames) {
        if (s.in_pos == s.in_len && !s.in_end) {
            const sf_count_t n = sf_readf_float(s.sf, s.in.data(), kChunkFrames);
            if (n <= 0) {
                if (sf_error(s.sf) != SF_ERR_NO_ERROR) {
                    *error = std::string("read error: ") + sf_strerror(s.sf);
                    return -1;
                }
                s.in_end = true;
            }
            s.in_pos = 0;
            s.in_len = n > 0 ? (long)n : 0;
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
