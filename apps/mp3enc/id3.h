// ID3v2 tag of mp3enc, rendered in memory with TagLib and written before the
// first audio frame.
#pragma once
#include <stdint.h>

#include <vector>

#include "options.h"

// The rendered ID3v2.3 tag holding the non-empty fields (given as UTF-8, or
// Latin-1 where a field is not valid UTF-8); empty when every field is empty.
std::vector<uint8_t> render_id3v2(const TagFields& fields);
