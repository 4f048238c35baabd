// Helpers of the analysis tests: an initialised instance and reproducible
// random numbers.
#pragma once
#include <stdint.h>

#include <vector>

#include "frame/context.h"
#include "frame/encoder.h"
#include "support/instance.h"
#include "support/random.h"
#include "support/stream.h"


constexpr double kPi = 3.14159265358979323846;
