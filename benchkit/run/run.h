// `benchkit run`: one build's programs run, validated and recorded, as single runs or as copies at
// once.
#pragma once

#include "run/copies_run.h"
#include "run/kit_run.h"
#include "run/progress.h"
#include "run/run_budget.h"
#include "run/run_evidence.h"
#include "run/warnings.h"
