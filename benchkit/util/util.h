// benchkit's utilities: they know nothing of programs, runs or comparisons.
#pragma once

#include "util/files.h"
#include "util/numbers.h"
#include "util/output.h"
#include "util/text.h"
