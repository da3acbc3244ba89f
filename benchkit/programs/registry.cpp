/*
 * Holds the descriptions of the kit's programs in one list, built on first use and unchanged
 * afterwards, from which lookup by name and the list of names are both drawn.
 */
#include "programs/registry.h"

#include "programs/dhrybench.h"
#include "programs/resizebench.h"
#include "programs/sortbench.h"
#include "programs/whetbench.h"

namespace benchkit {

const std::vector<ProgramDescription>& program_registry() {
    static const std::vector<ProgramDescription> programs = {
        whetbench_description(),
        dhrybench_description(),
        sortbench_description(),
        resizebench_description(),
    };
    return programs;
}

const ProgramDescription* program_description(const std::string& name) {
    for (const auto& p : program_registry()) {
        // The pointer leads into the static list, so it stays valid after the call. Names must
        // match exactly, case included.
        if (p.name == name) return &p;
    }
    return nullptr;
}

const std::vector<std::string>& program_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& p : program_registry()) list.push_back(p.name);
        return list;
    }();
    return names;
}

// The switch has no default, so compilers can warn when a new Aggregate value is not handled.
const char* aggregate_name(Aggregate a) {
    switch (a) {
        case Aggregate::rate:
            return "rate";
        case Aggregate::time_per_call:
            return "time_per_call";
        case Aggregate::none:
            break;
    }
    return "";
}

}  // namespace benchkit
