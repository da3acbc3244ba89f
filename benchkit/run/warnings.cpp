/*
 * Turns readings of the machine, the build and the copies into warnings, each an id with a
 * message. run_warnings gathers them in a fixed order: the machine's, the build's, the copies
 * outside their window, then those the run found itself. The load during a run comes from
 * load_during_run, which takes either processor busy time or a figure solved from two load
 * averages; load_text repeats that choice, so the message describes the figure that was judged.
 * Nothing is kept between calls.
 */
#include "run/warnings.h"

#include <cmath>
#include <cstdio>

#include "util/util.h"

namespace benchkit {

// The switch has no default, so a compiler that checks enum switches can point out an id added
// without a name. The names go into the JSON, so renaming one changes what its readers see.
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
        case WarningId::copies_outside_window:
            return "copies_outside_window";
        case WarningId::target_cv_missed:
            return "target_cv_missed";
        case WarningId::repetition_drift:
            return "repetition_drift";
        case WarningId::copies_interference:
            return "copies_interference";
        case WarningId::wall_beyond_processor:
            return "wall_beyond_processor";
    }
    return "unknown";
}

namespace {

std::string two_decimals(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

}  // namespace

std::optional<double> load_during_run(const LoadAverage& before, const LoadAverage& after,
                                      double seconds, std::optional<double> busy_during) {
    if (load_from_busy_time(seconds, busy_during)) return busy_during;
    // Written as a negated >= so that a NaN duration is turned away too.
    if (!before || !after || !(seconds >= load_average_least_seconds)) return std::nullopt;
    // The share of the old load average still left at the end: after 120 s it is exp(-2), about
    // 0.135.
    const double decay = std::exp(-seconds / 60.0);
    // From 0.50 to 2.50 over 120 s: (2.50 - 0.50 * 0.135) / 0.865 is about 2.81 tasks. A fall
    // steeper than the decay would solve to a negative number, hence the floor at 0.
    return std::max(0.0, ((*after)[0] - (*before)[0] * decay) / (1.0 - decay));
}

namespace {

// "the 1-minute load average went from 0.50 to 2.50: about 2.81 tasks ran during the run", or
// for a short run "about 2.10 processors were busy during the run".
std::string load_text(const LoadAverage& before, const LoadAverage& after, double seconds,
                      std::optional<double> busy_during, double during) {
    // Past this return both load averages are dereferenced: the caller must have got `during` from
    // load_during_run with the same arguments, which on that path gives a value only when both are
    // present.
    if (load_from_busy_time(seconds, busy_during))
        return "about " + two_decimals(during) + " processors were busy during the run";
    return "the 1-minute load average went from " + two_decimals((*before)[0]) + " to " +
           two_decimals((*after)[0]) + ": about " + two_decimals(during) +
           " tasks ran during the run";
}

}  // namespace

std::vector<Warning> machine_warnings(const FrequencyScaling& scaling, const LoadAverage& before,
                                      const LoadAverage& after, double run_seconds,
                                      std::optional<double> busy_before,
                                      std::optional<double> busy_during) {
    std::vector<Warning> w;
    // A sample can only veto the warning: a load of 10.90 with 0.05 processors busy gives none,
    // while without a sample the load average decides alone.
    if (before && (*before)[0] >= busy_load_before &&
        (!busy_before || *busy_before >= busy_processors_now)) {
        std::string sample =
            busy_before ? " with " + two_decimals(*busy_before) + " processors busy" : "";
        w.push_back({WarningId::load_average_before,
                     "the 1-minute load average was " + two_decimals((*before)[0]) + sample +
                         " before the run: other work kept the processors busy"});
    }
    const auto during = load_during_run(before, after, run_seconds, busy_during);
    if (during && *during >= busy_load_during) {
        w.push_back({WarningId::load_average_after,
                     load_text(before, after, run_seconds, busy_during, *during) +
                         ", the kit's one program among them; other work shared the machine "
                         "with the programs"});
    }
    // One warning is enough, so the loop stops at the first governor that is not "performance"; an
    // empty list gives none.
    for (const auto& g : scaling.governors) {
        if (g != "performance") {
            w.push_back({WarningId::frequency_scaling,
                         "the cpufreq governor is \"" + g +
                             "\": the clock rate may change during the run (set \"performance\")"});
            break;
        }
    }
    return w;
}

std::vector<Warning> build_warnings(const BuildInfo& build) {
    std::vector<Warning> w;
    // The two checks are independent: an unoptimised build with sanitizers gets both warnings, in
    // this order.
    if (!build.optimised) {
        w.push_back({WarningId::unoptimised_build, "the build is not optimised (build type \"" +
                                                       build.build_type + "\", flags \"" +
                                                       build.cxx_flags + " " +
                                                       build.cxx_flags_build_type + "\")"});
    }
    if (build.sanitize) {
        w.push_back({WarningId::sanitizer_build,
                     "the build carries sanitizers: its figures measure the checks too"});
    }
    return w;
}

std::optional<Warning> copies_load_warning(const LoadAverage& before, const LoadAverage& after,
                                           double seconds, double own_tasks,
                                           std::optional<double> busy_during) {
    const auto during = load_during_run(before, after, seconds, busy_during);
    // The general limit of 2.0 includes the kit's one program; here own_tasks stands for the kit,
    // so the limit for others' work is 1.0. With 4.0 own tasks, 4.5 passes and 5.5 warns.
    if (!during || *during - own_tasks < busy_load_during - 1.0) return std::nullopt;
    return Warning{WarningId::load_average_after,
                   load_text(before, after, seconds, busy_during, *during) +
                       ", of which the kit's copies were " + two_decimals(own_tasks) +
                       " on average; other work shared the machine with the programs"};
}

// Applies no limit itself: whoever fills copies_outside has already picked the copies, and their
// texts are joined as they stand.
Warning outside_window_warning(const OutsideWindow& o) {
    const std::string limit = percent_text(outside_window_limit);
    return {WarningId::copies_outside_window,
            std::to_string(o.copies) + " copies of " + o.program + ": " +
                std::to_string(o.copies_outside.size()) + " ran more than " + limit +
                " of their time outside the window in which all copies ran: " +
                join(o.copies_outside, ", ")};
}

std::vector<Warning> run_warnings(const RunConditions& r) {
    std::vector<Warning> w = machine_warnings(r.scaling, r.before, r.after, r.programs_seconds,
                                              r.busy_before, r.busy_during);
    if (r.copies_own_tasks) {
        // The kit's own copies are many tasks at once: only the load above them is others' work.
        std::erase_if(w, [](const Warning& x) { return x.id == WarningId::load_average_after; });
        if (auto x =
                copies_load_warning(r.before, r.after, r.programs_seconds, *r.copies_own_tasks))
            w.push_back(*x);
    }
    for (auto& x : build_warnings(r.build)) w.push_back(x);
    for (const auto& o : r.outside_window) w.push_back(outside_window_warning(o));
    w.insert(w.end(), r.found.begin(), r.found.end());
    return w;
}

nlohmann::json to_json(const std::vector<Warning>& warnings) {
    // Starting from an explicit array makes a run without warnings give [] rather than null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& w : warnings)
        list.push_back({{"id", warning_name(w.id)}, {"message", w.message}});
    return list;
}

}  // namespace benchkit
