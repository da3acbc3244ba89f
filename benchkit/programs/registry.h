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

// What a unit means, from the descriptions and the kit's own units of counted work; null for a
// unit that none gives.
const UnitMeaning* unit_meaning(const std::string& unit);

// What is wrong with a list of descriptions: a name twice, a unit given two meanings, the unit
// of its copies' aggregates not among its units. Empty for a sound list; the registry refuses
// to start with any.
std::vector<std::string> registry_problems(const std::vector<ProgramDescription>& programs);

// Reads one run's output by its description, and fails the checks of every figure in a unit the
// description does not give: its ratio and its aggregate would otherwise be missing unsaid.
ProgramReading read_described(const ProgramDescription& p, const std::string& out,
                              const RunFacts& facts);

// The programs of a test's own build of benchkit, after the kit's: a stand-in program that the
// kit does not ship. Call before anything reads the registry (from a static initialiser).
void register_test_program(const ProgramDescription& (*description)());

}  // namespace benchkit
