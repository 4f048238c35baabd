// Fixed-point arithmetic primitives (placeholder; the full set lands with
// the signal analysis).
#pragma once
#include <stdint.h>
