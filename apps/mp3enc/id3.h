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
// fields (those without a frame of their own, and in v2.3 those whose frame
// only v2.4 has, as TXXX frames named by the field), its pictures as APIC
// frames with their types and, when `gapless` is not null,
// the iTunSMPB comment; empty when there is nothing to write.  The iTunSMPB
// text has a fixed width, so a tag rendered with a placeholder has the size
// of the final one.
std::vector<uint8_t> render_id3v2(const TagSet& tags, bool v24, const GaplessFields* gapless);

// Grows a rendered tag to `size` bytes with padding (zero bytes after the
// last frame, its size field set to match; an empty one becomes a tag
// without frames); false when it is larger.
bool pad_id3v2(std::vector<uint8_t>& tag, size_t size);

// The 128-byte ID3v1.1 tag of the tag set (title, artist, album, year,
// comment, track, genre; cut to the fields' widths, Latin-1), its text
// fields padded with zero bytes or with spaces.
std::vector<uint8_t> render_id3v1(const TagSet& tags, bool spaces);
