// Audio input of mp3enc: any file libsndfile reads (or headerless 16-bit PCM),
// converted to interleaved 16-bit samples with clipping, and resampled with
// libsoxr to the rate it is encoded at (encode_rate) when that is not its own.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "options.h"

class Input {
public:
    Input();
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Opens `path` ("-" is standard input).  raw_rate > 0 reads headerless
    // little-endian 16-bit PCM with the given rate and channel count.  On
    // failure returns false with the reason in *error.
    // The samples come at encode_rate(source rate, channels, opt).
    bool open(const std::string& path, int raw_rate, int raw_channels, const Options& opt, std::string* error);

    int channels() const { return channels_; }
    int source_rate() const { return source_rate_; }
    int rate() const { return rate_; }           // of the samples read()
    bool resampled() const { return rate_ != source_rate_; }
    int64_t frames() const { return frames_; }   // at rate(), -1 when unknown
    const TagFields& metadata() const { return meta_; }

    // Reads up to `max_frames` frames of interleaved samples at rate().
    // Returns the frames read, 0 at the end, -1 on a read error (*error set).
    long read(int16_t* out, long max_frames, std::string* error);

    // Once read() has returned 0: what is wrong with an input that was read
    // to its end but is damaged (cut short of the length its header gives,
    // or a FLAC stream with undecodable stretches), or empty when it is
    // whole.  The samples read are all that could be decoded.
    std::string damage() const;

private:
    long read_resampled(int16_t* out, long max_frames, std::string* error);

    struct State;
    std::unique_ptr<State> s_;
    int channels_ = 0, source_rate_ = 0, rate_ = 0;
    int64_t frames_ = -1;
    int64_t declared_frames_ = -1;  // at source_rate(), from the header; -1 when unknown or a placeholder
    int64_t source_read_ = 0;       // frames read from the file, at source_rate()
    std::string cut_short_;         // the header's length against the file's, found at open
    TagFields meta_;
};

// Length of an input in frames at the rate it will be encoded at, for the
// progress display before its job starts; false when it cannot be told
// (anything but a regular file is left unread).
bool probe_length(const std::string& path, const Options& opt, int64_t* frames, int* rate);

// The MPEG-1 rate a source rate is encoded at: the nearest of 32000, 44100, 48000.
// (Level 9, the reference encoder, encodes nothing else.)
int nearest_mpeg_rate(int rate);

// The rate a source of `rate` Hz and `channels` is encoded at with the
// options (mp3enc --help tells the rule): --resample; at level 9 the nearest
// MPEG-1 rate; else never above the source's own standard rate, and lower at
// low bitrates where lame goes lower.
int encode_rate(int rate, int channels, const Options& opt);
