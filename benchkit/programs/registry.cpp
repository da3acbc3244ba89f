/*
 * Gathers the descriptions of the programs into one list, checks them against each other and
 * answers lookups by program name and by unit. The list is built and checked on the first call of
 * program_registry() and does not change afterwards; the names and the unit table are derived from
 * it on their own first use. A description with problems stops the process before any lookup is
 * answered. Reading an output goes through the description's own reader, then through a check that
 * each figure's unit is one the description gives.
 */
#include "programs/registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "programs/dhrybench.h"
#include "programs/reading.h"
#include "programs/resizebench.h"
#include "programs/sortbench.h"
#include "programs/whetbench.h"

namespace benchkit {

namespace {

// Counts of executed work under Valgrind, the same for every program counted.
const std::vector<UnitMeaning>& counted_units() {
    // The two flags are, in order, sums_over_copies and counted: these units do not add up over
    // copies, and their ratios need no samples.
    static const std::vector<UnitMeaning> units = {
        {"instructions", Direction::lower_is_better, false, true},
        {"misses", Direction::lower_is_better, false, true},
        {"mispredicted branches", Direction::lower_is_better, false, true},
    };
    return units;
}

// A static inside a function, so that it exists whenever register_test_program() is first called,
// even from another file's static initializer.
std::vector<const ProgramDescription& (*)()>& test_programs() {
    static std::vector<const ProgramDescription& (*)()> list;
    return list;
}

bool same_meaning(const UnitMeaning& a, const UnitMeaning& b) {
    return a.direction == b.direction && a.sums_over_copies == b.sums_over_copies &&
           a.counted == b.counted;
}

std::map<std::string, UnitMeaning> unit_table(const std::vector<ProgramDescription>& programs,
                                              std::vector<std::string>* problems) {
    std::map<std::string, UnitMeaning> table;
    std::map<std::string, std::string> given_by;
    auto add = [&](const UnitMeaning& u, const std::string& by) {
        // The first meaning given to a unit stays; a later one is only compared with it. As the
        // counted units go in first, a program that gives "misses" as higher is better is the one
        // reported.
        auto [it, fresh] = table.try_emplace(u.unit, u);
        if (fresh) {
            given_by[u.unit] = by;
        } else if (!same_meaning(it->second, u) && problems) {
            problems->push_back(by + " gives the unit \"" + u.unit + "\" another meaning than " +
                                given_by[u.unit]);
        }
    };
    for (const auto& u : counted_units()) add(u, "the counted work");
    for (const auto& p : programs) {
        for (const auto& u : p.units) add(u, p.name);
    }
    return table;
}

}  // namespace

std::vector<std::string> registry_problems(const std::vector<ProgramDescription>& programs) {
    std::vector<std::string> problems;
    std::map<std::string, int> names;
    for (const auto& p : programs) {
        if (p.name.empty()) problems.push_back("a program without a name");
        // Equal to 2 rather than above 1, so that a name described three times is reported once.
        if (++names[p.name] == 2) problems.push_back("\"" + p.name + "\" is described twice");
        if (!p.read) problems.push_back(p.name + " has no reader of its output");
        if (!p.aggregate) problems.push_back(p.name + " does not say how its figures add up");
        std::map<std::string, int> units;
        for (const auto& u : p.units) {
            if (++units[u.unit] == 2)
                problems.push_back(p.name + " gives the unit \"" + u.unit + "\" twice");
        }
        if (!p.per_second_unit.empty() && !units.count(p.per_second_unit)) {
            problems.push_back(p.name + "'s copies add up in \"" + p.per_second_unit +
                               "\", a unit it does not give");
        }
    }
    // Called for its problems alone: it finds units that two programs, or a program and the
    // counted work, give different meanings. It works on the list passed in, as unit_meaning()
    // would call program_registry() again while that is still being built.
    unit_table(programs, &problems);
    return problems;
}

const std::vector<ProgramDescription>& program_registry() {
    static const std::vector<ProgramDescription> programs = [] {
        std::vector<ProgramDescription> list = {
            whetbench_description(),
            dhrybench_description(),
            sortbench_description(),
            resizebench_description(),
        };
        for (auto description : test_programs()) list.push_back(description());
        const std::vector<std::string> problems = registry_problems(list);
        if (!problems.empty()) {
            for (const auto& p : problems)
                std::fprintf(stderr, "benchkit: registry: %s\n", p.c_str());
            std::abort();  // a fault of the build, never of a run
        }
        return list;
    }();
    return programs;
}

// Must be called before the first use of program_registry(), which reads this list just once. The
// function is stored here and called only then.
void register_test_program(const ProgramDescription& (*description)()) {
    test_programs().push_back(description);
}

const ProgramDescription* program_description(const std::string& name) {
    for (const auto& p : program_registry()) {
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

// Null for a unit that nothing gives. The pointer leads into a static table and stays valid
// between calls. No problems are collected here, as building the registry has already ruled out
// conflicting meanings.
const UnitMeaning* unit_meaning(const std::string& unit) {
    static const std::map<std::string, UnitMeaning> table = unit_table(program_registry(), nullptr);
    auto it = table.find(unit);
    return it == table.end() ? nullptr : &it->second;
}

ProgramReading read_described(const ProgramDescription& p, const std::string& out,
                              const RunFacts& facts) {
    ProgramReading reading = p.read(out, facts);
    for (const auto& m : reading.measures) {
        bool given = false;
        for (const auto& u : p.units) given = given || u.unit == m.unit;
        // The figure stays in the reading, and each figure in such a unit adds a failure of its
        // own.
        if (!given) {
            reading.failures.push_back(fail(p.name, facts.repetition, "format",
                                            "the figure " + m.name + " is in \"" + m.unit +
                                                "\", a unit " + p.name +
                                                "'s description does not give"));
        }
    }
    return reading;
}

const char* aggregate_name(Aggregate a) {
    switch (a) {
        case Aggregate::rate:
            return "rate";
        case Aggregate::time_per_call:
            return "time_per_call";
        case Aggregate::none:
            break;
    }
    // Reached for Aggregate::none, whose name is empty.
    return "";
}

}  // namespace benchkit
