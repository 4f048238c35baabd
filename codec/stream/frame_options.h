// The library's frame options (Mp3EncFrameOptions of stream.h) as the
// core's (EncoderFrameOptions), for the stream and frame interfaces.
#pragma once
#include "frame/encoder.h"
#include "stream.h"

namespace mp3 {

// False for a field the core's cannot hold (the core checks the rest).
inline bool frame_options_to_core(const Mp3EncFrameOptions& o, EncoderFrameOptions* out) {
    auto in = [](int32_t v, int32_t hi) { return v >= 0 && v <= hi; };
    if (!in(o.reservoir, MP3ENC_RESERVOIR_ISO) || !in(o.header_flags, 15) || !in(o.min_kbps, 320) ||
        !in(o.max_kbps, 320))
        return false;
    out->crc = o.crc ? 1 : 0;
    out->reservoir = (uint8_t)o.reservoir;
    out->header_flags = (uint8_t)o.header_flags;
    out->floor_in_silence = o.floor_in_silence ? 1 : 0;
    out->min_kbps = (uint16_t)o.min_kbps;
    out->max_kbps = (uint16_t)o.max_kbps;
    return true;
}

}  // namespace mp3
