/*
 * Turns a program's unit count and its number of clock spans into counted work, or into a problem
 * text with an empty list when either does not fit.
 */
#include "programs/counted_work.h"

namespace benchkit {

std::string readings_problem(std::size_t expected_readings, std::size_t spans) {
    // n readings leave n - 1 spans between them.
    return "expected " + std::to_string(expected_readings) + " clock readings, found " +
           std::to_string(spans + 1);
}

std::vector<CountedWork> one_timed_span(std::optional<long long> units, std::size_t spans,
                                        const std::string& units_missing, std::string& problem) {
    if (!units || *units <= 0) {
        problem = units_missing;
        return {};
    }
    if (spans != 1) {
        // Three spans, for example, read "expected 2 clock readings, found 4".
        problem = readings_problem(2, spans);
        return {};
    }
    return {CountedWork{"", {0}, static_cast<double>(*units)}};
}

}  // namespace benchkit
