/*
 * Turns facts already gathered about the machine and the build into warnings, each an id paired
 * with a sentence that quotes the offending value where there is one. The two builder functions
 * share no state: each starts from an empty list and appends in a fixed order, so equal input
 * gives equal output. The JSON form takes its id text from the same switch that names the
 * enumerators, which makes those strings part of the recorded format.
 */
#include "core/warnings.h"

#include <cstdio>

namespace benchkit {

const char* warning_name(WarningId id) {
    switch (id) {
        case WarningId::load_average_before:
            return "load_average_before";
        case WarningId::load_average_after:
            return "load_average_after";
        case WarningId::frequency_scaling:
            return "frequency_scaling";
        case WarningId::unoptimised_build:
            return "unoptimised_build";
        case WarningId::sanitizer_build:
            return "sanitizer_build";
    }
    // Reached only by a value that is no enumerator. The switch has no default label, so a
    // compiler that warns about unhandled enumerators can point at a new one without a name.
    return "unknown";
}

namespace {

std::string two_decimals(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

}  // namespace

std::vector<Warning> machine_warnings(const FrequencyScaling& scaling, const LoadAverage& before,
                                      const LoadAverage& after) {
    std::vector<Warning> w;
    // An empty load average is tested before it is dereferenced and gives no warning. The limit
    // itself counts as busy: 1.00 warns, 0.99 does not.
    if (before && (*before)[0] >= busy_load_before) {
        w.push_back({WarningId::load_average_before,
                     "the 1-minute load average was " + two_decimals((*before)[0]) +
                         " before the run: other work kept the processors busy"});
    }
    if (after && (*after)[0] >= busy_load_after) {
        w.push_back({WarningId::load_average_after,
                     "the 1-minute load average was " + two_decimals((*after)[0]) +
                         " after the run: other work shared the machine with the programs"});
    }
    for (const auto& g : scaling.governors) {
        if (g != "performance") {
            w.push_back({WarningId::frequency_scaling,
                         "the cpufreq governor is \"" + g +
                             "\": the clock rate may change during the run (set \"performance\")"});
            // One warning is enough however many governors differ: for "performance", "powersave",
            // "schedutil" the message names only "powersave".
            break;
        }
    }
    return w;
}

std::vector<Warning> build_warnings(const BuildInfo& build) {
    std::vector<Warning> w;
    if (!build.optimised) {
        w.push_back({WarningId::unoptimised_build, "the build is not optimised (build type \"" +
                                                       build.build_type + "\", flags \"" +
                                                       build.cxx_flags + " " +
                                                       build.cxx_flags_build_type + "\")"});
    }
    // Independent of the check above: an unoptimised build with sanitizers gets both warnings.
    if (build.sanitize) {
        w.push_back({WarningId::sanitizer_build,
                     "the build carries sanitizers: its figures measure the checks too"});
    }
    return w;
}

nlohmann::json to_json(const std::vector<Warning>& warnings) {
    // Made an array explicitly, so that no warnings serialise as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& w : warnings)
        list.push_back({{"id", warning_name(w.id)}, {"message", w.message}});
    return list;
}

}  // namespace benchkit
