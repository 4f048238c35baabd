// Encoding of one input file into one MP3 file.
#pragma once
#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>

#include "core/encoder.h"
#include "options.h"

// Samples by which the decoded signal lags the input (tests/cli check it
// through decoders); written into the Info frame as the encoder delay.
const int kEncoderDelay = ENCODER_DELAY_SAMPLES;

struct JobProgress {
    std::atomic<int64_t> done{0};    // frames read, at the encoded rate
    std::atomic<int64_t> total{-1};  // frames in the input, -1 while unknown
    std::atomic<int> rate{0};        // encoded sample rate once open
    std::atomic<int> state{0};       // 0 waiting, 1 encoding, 2 finished, 3 failed
};

struct Job {
    std::string input;   // "-" is standard input
    std::string output;  // "-" is standard output
    JobProgress progress;
    std::string damage;  // set by encode_file when the input was damaged (Input::damage)
};

// Encodes job.input into job.output.  Notes for the user (resampling) go to
// `note`; on failure returns false with the reason in *error (without the
// file name).  A damaged input is encoded as far as it can be read, the
// output is complete, and job.damage says what is wrong with the input.
bool encode_file(const Options& opt, Job& job, const std::function<void(const std::string&)>& note,
                 std::string* error);
