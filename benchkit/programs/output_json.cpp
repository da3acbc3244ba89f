/*
 * Turns the parsed reports of the four programs into JSON objects, one to_json overload per output
 * type. Each overload fills its nested arrays first and then returns one object with a fixed set
 * of keys, so a count that was not found still has its key. The overloads only read their argument
 * and share no state, so they can be called in any order. The decimals counts, the found flags and
 * the text form of the Dhrystone rate stay in the structs and are not written.
 */
#include "programs/output_json.h"

#include "util/util.h"

namespace benchkit {

using nlohmann::json;

namespace {

// An empty optional gives JSON null, so a count that was never read stays distinct from a printed
// 0.
json optional_integer(const std::optional<long long>& v) { return v ? json(*v) : json(); }

}  // namespace

json to_json(const WhetOutput& w) {
    // Started as an array rather than a default json, so that a report without calibration lines
    // gives [] and not null.
    json calibration = json::array();
    for (const auto& c : w.calibration) {
        calibration.push_back({{"seconds", json_number(c.seconds)}, {"passes", c.passes}});
    }
    json sections = json::array();
    for (const auto& s : w.sections) {
        sections.push_back({{"number", s.number},
                            {"title", s.title},
                            {"kind", s.kind},
                            {"result", json_number(s.result)},
                            {"result_text", s.result_text},
                            {"rate", json_number(s.rate)},
                            {"seconds", json_number(s.seconds)}});
    }
    return {{"precision", w.precision},
            {"unattended", w.unattended},
            {"calibration", calibration},
            {"passes", optional_integer(w.passes)},
            {"compiler_label", w.compiler_label},
            {"options_label", w.options_label},
            {"sections", sections},
            {"mwips", json_number(w.mwips)},
            {"total_seconds", json_number(w.total_seconds)},
            {"wrong_answer", w.wrong_answer},
            {"problems", w.problems}};
}

json to_json(const DhryOutput& d) {
    json values = json::array();
    for (const auto& v : d.values) {
        values.push_back({{"name", v.name}, {"value", v.value}, {"should_be", v.should_be}});
    }
    return {{"runs", optional_integer(d.runs)},
            {"execution_ended", d.execution_ended},
            {"values", values},
            {"too_small", d.too_small},
            {"usec_per_run", json_number(d.usec_per_run)},
            {"dhrystones_per_second", json_number(d.dhrystones_per_second)},
            {"problems", d.problems}};
}

json to_json(const SortOutput& s) {
    json routines = json::array();
    for (const auto& r : s.routines) {
        json times = json::array();
        // One entry per cell, blank ones included, so that entry i still belongs to lengths[i].
        for (const auto& t : r.us_per_call) times.push_back(json_number(t));
        routines.push_back({{"title", r.title}, {"id", r.id}, {"us_per_call", times}});
    }
    return {{"lengths", s.lengths},
            {"base_counts", s.base_counts},
            {"routines", routines},
            {"error_lines", s.error_lines},
            {"problems", s.problems}};
}

json to_json(const ResizeOutput& r) {
    return {{"calls", optional_integer(r.calls)},
            {"name", r.name},
            {"ms_per_call", json_number(r.ms_per_call)},
            {"problems", r.problems}};
}

}  // namespace benchkit
