// What benchkit records of the machine and the build: processor, memory, load, topology, the
// build folder's compiler facts and the source revision.
#pragma once

#include "machine/build_info.h"
#include "machine/cpu_topology.h"
#include "machine/machine_info.h"
#include "machine/source_revision.h"
