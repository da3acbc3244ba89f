// Statistics of repeated measurements and of their comparison.
#pragma once

#include "stats/statistics.h"
#include "stats/verdicts.h"
