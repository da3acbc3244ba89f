/*
 * Searches the registry in its order for the first program with a given feature, and words the
 * labels' heading from the one found.
 */
#include "programs/sections.h"

#include "programs/registry.h"

namespace benchkit {

const ProgramDescription* labelling_program() {
    for (const auto& p : program_registry()) {
        // Points into the registry itself, so p has to stay a reference.
        if (p.labels_build) return &p;
    }
    return nullptr;
}

const ProgramDescription* reference_checked_program() {
    for (const auto& p : program_registry()) {
        if (p.sections.reference_check) return &p;
    }
    return nullptr;
}

std::string labels_heading() {
    const ProgramDescription* p = labelling_program();
    return p ? p->name + " labels" : "labels";
}

}  // namespace benchkit
