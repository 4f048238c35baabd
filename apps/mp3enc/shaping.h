// The input path of mp3enc (InputPath): channel swap and selection, scaling
// and the high- and low-pass filters, on libsndfile's float samples (full
// scale +-1, interleaved) at the input's rate, before any resampling and
// the conversion to 16 bits (which clips).
#pragma once
#include <string>
#include <vector>

#include "options.h"

class Shaper {
public:
    // For `channels` input channels at `rate` Hz; false with *error when a
    // filter frequency is not below half the rate.
    bool init(const InputPath& path, int channels, int rate, std::string* error);
    // Whether run() changes anything.
    bool active() const { return active_; }
    int out_channels() const { return out_channels_; }
    // Rewrites `frames` frames of in_channels samples in place as frames of
    // out_channels() samples.
    void run(float* samples, long frames);

private:
    // One second-order section, direct form I, per output channel.
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double x1[2], x2[2], y1[2], y2[2];
    };
    void add_butterworth(double hz, int rate, bool high);

    bool active_ = false, swap_ = false;
    int in_channels_ = 0, out_channels_ = 0, select_ = -1;
    double scale_[2] = {1, 1};
    std::vector<Biquad> sections_;
};
