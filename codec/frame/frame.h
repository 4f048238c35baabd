// Frame assembly: header and side information into the ring of pending
// headers, main data into a staging area, the bit-reservoir account, and the
// placement of main data and headers in the output byte stream.
#pragma once
#include <stdint.h>

#include "frame/context.h"

namespace mp3 {

void write_side_info(EncoderContext* ctx);
void write_main_data(EncoderContext* ctx);
// Writes the frame's new stream bytes through out_writer (already attached).
void assemble_frame(EncoderContext* ctx);

// Bytes the next assemble_frame may output at most, whatever its main data:
// the rest of the frame begun, every pending frame and a frame of this size.
int32_t frame_output_bound(const EncoderContext* ctx, int32_t this_frame_bytes);
// Bytes encoder_finish outputs: the rest of the frame begun and every pending
// frame in full.
int32_t finish_output_bytes(const EncoderContext* ctx);
// Writes those bytes through out_writer and empties the ring.
void finish_stream(EncoderContext* ctx);

}  // namespace mp3
