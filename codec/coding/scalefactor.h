// Scalefactors of both granules of a channel from their band levels, with
// preflag and scfsi.
#pragma once
#include <stdint.h>

#include "core/context.h"

void estimate_channel_scalefactors(EncoderContext* ctx, int ch);
void estimate_granule_scalefactors(EncoderContext* ctx, int ch, int gr);
