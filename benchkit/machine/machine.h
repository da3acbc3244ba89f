// What benchkit records of the machine and the build: processor, memory, load, the processor's
// layout (one model, for placing copies and for results.json), the build folder's compiler facts
// and the source revision. The folder's public header: code outside machine/ includes this one.
#pragma once

#include "machine/build_info.h"
#include "machine/machine_info.h"
#include "machine/source_revision.h"
#include "machine/topology.h"
