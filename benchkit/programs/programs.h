// What benchkit knows of each of the kit's programs: one description per program (its own file:
// reading its output, its figures, its checks, its headline), and the registry that lists them.
#pragma once

#include "programs/dhrybench.h"
#include "programs/figures.h"
#include "programs/program.h"
#include "programs/reading.h"
#include "programs/registry.h"
#include "programs/resizebench.h"
#include "programs/sortbench.h"
#include "programs/validation.h"
#include "programs/whet_reference.h"
#include "programs/whetbench.h"
