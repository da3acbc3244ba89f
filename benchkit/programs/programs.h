// What benchkit knows of each of the kit's programs: how to read its output, its figures and the
// checks of its own evidence.
#pragma once

#include "programs/figures.h"
#include "programs/output_json.h"
#include "programs/parsers.h"
#include "programs/registry.h"
#include "programs/validation.h"
#include "programs/whet_reference.h"
