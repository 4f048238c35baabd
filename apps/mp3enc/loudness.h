// ReplayGain 2.0 of what mp3enc encodes: the EBU R128 integrated loudness
// (libebur128) of the samples given to the encoder, and their peak.  The
// analysis is a sizeable share of the work of encoding, so it runs beside
// the encoder: samples are gathered into blocks of a few seconds, and a
// helper thread measures each block while the next one fills.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

// The loudness ReplayGain 2.0 brings every track to, in LUFS.
const double kReplayGainReference = -18.0;

class Loudness {
public:
    Loudness();
    ~Loudness();
    Loudness(const Loudness&) = delete;
    Loudness& operator=(const Loudness&) = delete;

    // true_peak: the peak of the signal between samples (4x oversampled),
    // else the largest sample.  False with *error when libebur128 fails.
    bool open(int channels, int rate, bool true_peak, std::string* error);
    // Interleaved samples, `frames` per channel (copied).  False when the
    // analysis failed (out of memory).
    bool add(const int16_t* pcm, size_t frames);
    // Measures what is left and waits for the helper; the queries below
    // need it.  False as add().
    bool finish();
    // Gain in dB that brings the signal to kReplayGainReference; false for
    // a signal with no loudness to measure (silence, or shorter than 0.4 s).
    bool gain(double* db) const;
    // Peak magnitude over the channels, full scale 1.0.
    double peak() const;

    // The gain of several signals taken as one (an album); false as gain().
    static bool gain_of(const std::vector<const Loudness*>& parts, double* db);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// ReplayGain as the tag fields write it: "-8.40 dB", "0.476715".
std::string gain_text(double db);
std::string peak_text(double peak);
