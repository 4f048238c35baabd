// --decode: an MP3 file (or any MPEG audio libmpg123 reads) to a 16-bit WAV
// file, or to headerless PCM.  Gapless: libmpg123 takes off the encoder
// delay and end padding the Info frame gives, so a file written by mp3enc or
// lame decodes to exactly the samples that were encoded.
#pragma once
#include <functional>
#include <string>

#include "job.h"
#include "options.h"

// Whether the build has the decoder (libmpg123).
#ifdef MP3ENC_HAVE_MPG123
const bool kDecoderBuilt = true;
#else
const bool kDecoderBuilt = false;
#endif

// Decodes job.input into job.output as encode_file encodes (the same
// outputs, progress and messages).
bool decode_file(const Options& opt, Job& job, const std::function<void(const std::string&)>& start,
                 std::string* error);
