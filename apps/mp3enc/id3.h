// ID3v2 tag of mp3enc, rendered in memory with TagLib and written before the
// first audio frame.
#pragma once
#include <stdint.h>

#include <vector>

#include "tags.h"

// Apple's gapless fields (the iTunSMPB comment), in samples of the decoded
// stream: `delay` leading samples to drop (the encoder's delay and the
// decoder's), `padding` trailing ones, `samples` the input's length.
struct GaplessFields {
    int delay = 0;
    int padding = 0;
    int64_t samples = 0;
};

// The rendered ID3v2.3 tag (ID3v2.4 when `v24`) holding the tag set's
// fields, its front cover as an APIC frame and, when `gapless` is not null,
// the iTunSMPB comment; empty when there is nothing to write.  The iTunSMPB
// text has a fixed width, so a tag rendered with a placeholder has the size
// of the final one.
std::vector<uint8_t> render_id3v2(const TagSet& tags, bool v24, const GaplessFields* gapless);

// Grows a rendered tag to `size` bytes with padding (zero bytes after the
// last frame, its size field set to match); false when it is larger.
bool pad_id3v2(std::vector<uint8_t>& tag, size_t size);
