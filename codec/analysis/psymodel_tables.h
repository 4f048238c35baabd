// Constant tables of the psychoacoustic model (generated into
// psymodel_tables.cpp by tools/gen_psy_tables.py), by the rate index of
// core/context.h (sample_rate_table).
// Every value is a base-2 logarithm of an energy ratio in Q8, or a critical-
// band rate in Bark, Q8.
#pragma once
#include <stdint.h>

namespace mp3 {

extern const int16_t psy_bark_long[9][22];   // band centres
extern const int16_t psy_quiet_long[9][22];  // threshold in quiet of the band, re a 0 dB SPL line
extern const int16_t psy_spread_long[9][22 * 22];  // [masked * 22 + masker], <= 0
extern const int16_t psy_bark_short[9][13];
extern const int16_t psy_quiet_short[9][13];
extern const int16_t psy_spread_short[9][13 * 13];
// log2(1 + 2^-(k/16)) in Q8, k = 0..256.
extern const uint16_t psy_log_add[257];

}  // namespace mp3
