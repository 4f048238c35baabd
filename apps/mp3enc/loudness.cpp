#include "loudness.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef MP3ENC_HAVE_EBUR128
#include <ebur128.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Frames per block handed to the helper thread (about 3 s): long enough that
// the encoder seldom waits for a helper the scheduler was slow to wake.
const size_t kBlockFrames = 1 << 17;

// The largest magnitude of n samples, in integers where the library's own
// goes sample by sample in double; eight at a time where the host has SSE2
// (a loop the compiler leaves scalar at the apps' optimisation level).
int sample_peak(const int16_t* x, size_t n) {
    int p = 0;
    size_t i = 0;
#ifdef __SSE2__
    __m128i hi = _mm_setzero_si128(), lo = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(x + i));
        hi = _mm_max_epi16(hi, v);
        lo = _mm_min_epi16(lo, v);
    }
    int16_t h[8], l[8];
    _mm_storeu_si128((__m128i*)h, hi);
    _mm_storeu_si128((__m128i*)l, lo);
    for (int j = 0; j < 8; ++j) p = std::max(p, std::max((int)h[j], -(int)l[j]));
#endif
    for (; i < n; ++i) p = std::max(p, x[i] < 0 ? -(int)x[i] : (int)x[i]);
    return p;
}

}  // namespace

// The helper thread measures `measured` while the encoder's thread fills
// `filling`; they swap under the lock when both are ready.
struct Loudness::State {
    ebur128_state* st = nullptr;
    int channels = 0;
    bool true_peak = false;
    std::vector<int16_t> filling, measured;  // interleaved
    int peak16 = 0;       // largest magnitude of the samples (the sample peak)
    bool ok = true;       // every block was measured
    std::mutex lock;
    std::condition_variable changed;
    bool busy = false;    // `measured` holds a block not yet measured
    bool quit = false;
    std::thread helper;

    void run() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [this] { return busy || quit; });
            if (!busy) return;
            hold.unlock();
            int p = peak16;
            if (!true_peak) p = std::max(p, sample_peak(measured.data(), measured.size()));
            const bool added = ebur128_add_frames_short(st, measured.data(), measured.size() / (size_t)channels) ==
                               EBUR128_SUCCESS;
            hold.lock();
            peak16 = p;
            ok = ok && added;
            busy = false;
            changed.notify_all();
        }
    }
    // Waits until the helper is idle (its results then visible here).
    void wait() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return !busy; });
    }
    // Hands the filled block to the helper once it is idle.
    void hand_over() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return !busy; });
        measured.swap(filling);
        filling.clear();
        busy = true;
        changed.notify_all();
    }
    ~State() {
        if (helper.joinable()) {
            {
                std::lock_guard<std::mutex> hold(lock);
                quit = true;
            }
            changed.notify_all();
            helper.join();  // after the block in hand, if any
        }
        if (st) ebur128_destroy(&st);
    }
};

Loudness::Loudness() : s_(new State) {}
Loudness::~Loudness() = default;

bool Loudness::open(int channels, int rate, bool true_peak, std::string* error) {
    const int mode = EBUR128_MODE_I | (true_peak ? EBUR128_MODE_TRUE_PEAK : 0);
    s_->st = ebur128_init((unsigned)channels, (unsigned long)rate, mode);
    if (!s_->st) {
        *error = "cannot set up the loudness analysis (out of memory)";
        return false;
    }
    s_->channels = channels;
    s_->true_peak = true_peak;
    s_->filling.reserve(kBlockFrames * (size_t)channels + 4096);
    try {
        s_->helper = std::thread([this] { s_->run(); });
    } catch (const std::system_error&) {
        *error = "cannot start the loudness analysis (no thread)";
        return false;
    }
    return true;
}

bool Loudness::add(const int16_t* pcm, size_t frames) {
    State& s = *s_;
    s.filling.insert(s.filling.end(), pcm, pcm + frames * (size_t)s.channels);
    if (s.filling.size() >= kBlockFrames * (size_t)s.channels) s.hand_over();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.ok;
}

bool Loudness::finish() {
    if (!s_->filling.empty()) s_->hand_over();
    s_->wait();
    return s_->ok;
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
    if (!s_->true_peak) return s_->peak16 / 32768.0;
    double best = 0;
    for (int c = 0; c < s_->channels; ++c) {
        double p = 0;
        if (ebur128_true_peak(s_->st, (unsigned)c, &p) == EBUR128_SUCCESS && p > best) best = p;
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
bool Loudness::finish() { return false; }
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
