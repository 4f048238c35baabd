// Encoding of one input file into one MP3 file.
#pragma once
#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "frame/encoder.h"
#include "options.h"

// Samples by which the decoded signal lags the input (tests/cli check it
// through decoders); written into the Info frame as the encoder delay.
const int kEncoderDelay = ENCODER_DELAY_SAMPLES;

enum class JobState { waiting, encoding, done, failed, skipped };

inline bool job_finished(JobState s) { return s == JobState::done || s == JobState::failed || s == JobState::skipped; }

struct JobProgress {
    std::atomic<int64_t> done{0};    // frames read, at the encoded rate
    std::atomic<int64_t> total{-1};  // frames in the input, -1 while unknown
    std::atomic<int> rate{0};        // encoded sample rate once open
    std::atomic<JobState> state{JobState::waiting};
};

struct Job {
    std::string input;   // "-" is standard input
    std::string output;  // "-" is standard output
    std::string error;   // why it failed (failed), or why it was left (skipped)
    JobProgress progress;
    std::string damage;  // set by encode_file when the input was damaged (Input::damage)
};

// Encodes job.input into job.output.  Notes for the user (resampling) go to
// `note`, the settings in use (bitrate, mode, level) to `start`; on failure
// returns false with the reason in *error.  A damaged input is encoded as
// far as it can be read, the output is complete, and job.damage says what is
// wrong with the input.
bool encode_file(const Options& opt, Job& job, const std::function<void(const std::string&)>& note,
                 const std::function<void(const std::string&)>& start, std::string* error);

// The settings line of a job: rate, mode, bitrate mode and algorithm level.
std::string describe_settings(const Options& opt, int rate, char mode, int kbps);

// With --album-gain: reads the inputs of the jobs still waiting and sets
// opt.album_gain_db, opt.album_peak and opt.have_album (false when none
// could be measured).  An input that cannot be read is left out here; its
// job reports why.
void measure_album(Options& opt, const std::vector<Job>& jobs);
