/*
 * Applies channel swap, scaling, channel selection and filters to interleaved float samples in
 * place. init() turns the options into plain fields and a list of second-order sections, and run()
 * sends each frame through them in that fixed order. Filter memory stays in the sections between
 * calls, so a stream must be passed in order, one Shaper per stream. init() appends to the list
 * without clearing it and therefore expects a fresh object.
 */
#include "shaping.h"

#include <math.h>

#include <utility>

namespace {

const double kPi = 3.14159265358979323846;

}  // namespace

// A 4th-order Butterworth filter as two sections of Q 1/(2 cos(pi/8)) and
// 1/(2 cos(3 pi/8)), by the bilinear transform with the cutoff prewarped.
void Shaper::add_butterworth(double hz, int rate, bool high) {
    // The cutoff as an angle per sample: 1000 Hz at 44100 Hz gives about 0.1425 radians.
    const double w = 2 * kPi * hz / rate;
    for (double q : {0.54119610014619698, 1.3065629648763766}) {
        const double alpha = sin(w) / (2 * q), c = cos(w);
        const double a0 = 1 + alpha;
        // Zeroing also clears the delay lines, so filtering starts as if silence came before.
        Biquad s = {};
        s.b1 = (high ? -(1 + c) : 1 - c) / a0;
        s.b0 = s.b2 = (high ? (1 + c) : 1 - c) / 2 / a0;
        s.a1 = -2 * c / a0;
        s.a2 = (1 - alpha) / a0;
        sections_.push_back(s);
    }
}

bool Shaper::init(const InputPath& path, int channels, int rate, std::string* error) {
    in_channels_ = channels;
    // -1 keeps all channels; selection and swap have a meaning for two-channel input only.
    select_ = channels == 2 ? path.select : -1;
    out_channels_ = select_ >= 0 ? 1 : channels;
    swap_ = channels == 2 && path.swap;
    scale_[0] = path.scale[0];
    scale_[1] = channels == 2 ? path.scale[1] : path.scale[0];
    for (const auto& f : {std::make_pair(path.highpass_hz, true), std::make_pair(path.lowpass_hz, false)}) {
        if (f.first <= 0) continue;
        // At 44100 Hz the limit is 22050: a low-pass at 24000 is passed over, a high-pass there is
        // an error.
        if (f.first >= rate / 2.0) {
            // A low-pass at or above half the rate has nothing to remove.
            if (!f.second) continue;
            *error = "--highpass " + std::to_string((int)f.first) + " Hz is not below half the sample rate (" +
                     std::to_string(rate) + " Hz)";
            return false;
        }
        add_butterworth(f.first, rate, f.second);
    }
    active_ = select_ >= 0 || swap_ || scale_[0] != 1 || scale_[1] != 1 || !sections_.empty();
    return true;
}

void Shaper::run(float* samples, long frames) {
    if (!active_) return;
    for (long i = 0; i < frames; ++i) {
        const float* in = samples + (size_t)i * in_channels_;
        // The frame is copied out first because the output may overwrite it. With one of two
        // channels selected, frame 10 is read from index 20 and written to index 10.
        double v[2] = {in[0], in_channels_ == 2 ? in[1] : 0.0};
        if (swap_) std::swap(v[0], v[1]);
        v[0] *= scale_[0];
        v[1] *= scale_[1];
        if (select_ == 1) v[0] = v[1];
        float* out = samples + (size_t)i * out_channels_;  // never ahead of `in`
        for (int ch = 0; ch < out_channels_; ++ch) {
            double x = v[ch];
            for (Biquad& s : sections_) {
                const double y = s.b0 * x + s.b1 * s.x1[ch] + s.b2 * s.x2[ch] - s.a1 * s.y1[ch] - s.a2 * s.y2[ch];
                s.x2[ch] = s.x1[ch];
                s.x1[ch] = x;
                s.y2[ch] = s.y1[ch];
                s.y1[ch] = y;
                x = y;
            }
            out[ch] = (float)x;
        }
    }
}
