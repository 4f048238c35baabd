#include "loudness.h"

#include <math.h>
#include <stdio.h>

#ifdef MP3ENC_HAVE_EBUR128
#include <ebur128.h>

struct Loudness::State {
    ebur128_state* st = nullptr;
    int channels = 0;
    bool true_peak = false;
    ~State() {
        if (st) ebur128_destroy(&st);
    }
};

Loudness::Loudness() : s_(new State) {}
Loudness::~Loudness() = default;

bool Loudness::open(int channels, int rate, bool true_peak, std::string* error) {
    const int mode = EBUR128_MODE_I | (true_peak ? EBUR128_MODE_TRUE_PEAK : EBUR128_MODE_SAMPLE_PEAK);
    s_->st = ebur128_init((unsigned)channels, (unsigned long)rate, mode);
    if (!s_->st) {
        *error = "cannot set up the loudness analysis (out of memory)";
        return false;
    }
    s_->channels = channels;
    s_->true_peak = true_peak;
    return true;
}

bool Loudness::add(const int16_t* pcm, size_t frames) {
    return frames == 0 || ebur128_add_frames_short(s_->st, pcm, frames) == EBUR128_SUCCESS;
}

namespace {

bool gain_from(double lufs, double* db) {
    if (!isfinite(lufs)) return false;
    *db = kReplayGainReference - lufs;
    return true;
}

}  // namespace

bool Loudness::gain(double* db) const {
    double lufs = 0;
    if (ebur128_loudness_global(s_->st, &lufs) != EBUR128_SUCCESS) return false;
    return gain_from(lufs, db);
}

double Loudness::peak() const {
    double best = 0;
    for (int c = 0; c < s_->channels; ++c) {
        double p = 0;
        const int rc = s_->true_peak ? ebur128_true_peak(s_->st, (unsigned)c, &p)
                                     : ebur128_sample_peak(s_->st, (unsigned)c, &p);
        if (rc == EBUR128_SUCCESS && p > best) best = p;
    }
    return best;
}

bool Loudness::gain_of(const std::vector<const Loudness*>& parts, double* db) {
    std::vector<ebur128_state*> states;
    for (const Loudness* p : parts) states.push_back(p->s_->st);
    if (states.empty()) return false;
    double lufs = 0;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS) return false;
    return gain_from(lufs, db);
}

#else
// A build without libebur128 (options.h: kReplayGainBuilt) measures nothing.
struct Loudness::State {};
Loudness::Loudness() : s_(new State) {}
Loudness::~Loudness() = default;
bool Loudness::open(int, int, bool, std::string* error) {
    *error = "this build has no ReplayGain analysis (libebur128)";
    return false;
}
bool Loudness::add(const int16_t*, size_t) { return false; }
bool Loudness::gain(double*) const { return false; }
double Loudness::peak() const { return 0; }
bool Loudness::gain_of(const std::vector<const Loudness*>&, double*) { return false; }
#endif

std::string gain_text(double db) {
    char b[32];
    snprintf(b, sizeof b, "%.2f dB", db);
    return b;
}

std::string peak_text(double peak) {
    char b[32];
    snprintf(b, sizeof b, "%.6f", peak);
    return b;
}
