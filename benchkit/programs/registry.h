// The kit's programs, each described once, in the order a run takes them.
#pragma once

#include <string>
#include <vector>

#include "programs/program.h"

namespace benchkit {

const std::vector<ProgramDescription>& program_registry();

// The description of a program by name; null for a name the kit does not have.
const ProgramDescription* program_description(const std::string& name);

// The programs' names, in the registry's order.
const std::vector<std::string>& program_names();

// "rate", "time_per_call" or "" as results.json names an aggregate.
const char* aggregate_name(Aggregate a);

}  // namespace benchkit
