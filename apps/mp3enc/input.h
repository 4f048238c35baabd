// Audio input of mp3enc: any file libsndfile reads, MPEG audio files
// (libmpg123) or headerless PCM, converted to interleaved 16-bit samples with
// clipping, and resampled with libsoxr to the rate it is encoded at
// (encoded_rate) when that is not its own.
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

    // Opens `path` ("-" is standard input).  raw.rate > 0 reads headerless
    // PCM of that format; anything but a regular file is then read as a
    // stream up to its end (a device until input_stop_streams).  The
    // samples take `shape` on their way (channels() counts its output).  On
    // failure returns false with the reason in *error.
    bool open(const std::string& path, const RawFormat& raw, const InputPath& shape, std::string* error);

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
    bool open_resampler(std::string* error);
    // Float frames of the source's channels from the file, 0 at its end, -1
    // on a read error.
    long read_source(float* out, long max_frames, std::string* error);
    long read_resampled(int16_t* out, long max_frames, std::string* error);

    struct State;
    std::unique_ptr<State> s_;
    int channels_ = 0, source_channels_ = 0, source_rate_ = 0, rate_ = 0;
    int64_t frames_ = -1;
    int64_t declared_frames_ = -1;  // at source_rate(), from the header; -1 when unknown or a placeholder
    int64_t source_read_ = 0;       // frames read from the file, at source_rate()
    std::string cut_short_;         // the header's length against the file's, found at open
    TagFields meta_;
};

// Length of an input in frames at the rate it will be encoded at, for the
// progress display before its job starts; false when it cannot be told
// (anything but a regular file is left unread).
bool probe_length(const std::string& path, const RawFormat& raw, const InputPath& shape, int64_t* frames, int* rate);

// Whether `path` ("-" standard input) is a character device, such as
// /dev/zero or a sound card: headerless PCM from it never ends by itself.
bool input_is_device(const std::string& path);
// Ends every headerless stream being read, as if its data had ended (the
// encodings finish and keep what was read); safe in a signal handler.
void input_stop_streams();

// The rate a source of `rate` Hz and `channels` channels is encoded at:
// --resample's; at level 9 (shape.mpeg1_only) the nearest of 32000, 44100,
// 48000; else mp3enc_output_rate's for shape.rate_rule of the channels.
int encoded_rate(int rate, int channels, const InputPath& shape);
