#include "analysis/fixedpoint.h"
