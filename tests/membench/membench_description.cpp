// How benchkit knows membench: its description, registered with the test build of benchkit that
// runs it (benchkit_membench).
#include <re2/re2.h>

#include "programs/programs.h"

namespace benchkit {
namespace {

// Goes through the whole output and skips lines that do not match in full; when several match, the
// last one sets both values. With no match both stay empty, and the missing rate becomes a
// "format" failure.
ProgramReading read_membench(const std::string& out, const RunFacts& facts) {
    // The check must read 15: membench writes i into byte i before copy i and prints byte 15 of
    // the target, which is 15 only after the last of its 16 copies. A line with another check
    // value counts as no bandwidth line.
    static const RE2 line(std::string(R"(membench: ([0-9]+) MiB copied \(check 15\), )") +
                          number_pattern + " MB/s");
    std::optional<double> rate;
    std::optional<long long> mib;
    std::string a, b;
    std::size_t at = 0;
    std::string_view text;
    while (next_line(out, at, text)) {
        if (RE2::FullMatch(text, line, &a, &b)) {
            mib = parse_integer(a);
            rate = parse_printed_number(b);
        }
    }
    ProgramReading r;
    r.parsed = {{"mib", optional_integer(mib)}, {"mb_per_s", json_number(rate)}};
    r.measures.push_back(maybe("bandwidth", "MB/s", rate, "no bandwidth line", 1));
    if (!rate)
        r.failures.push_back(fail("membench", facts.repetition, "format", "no bandwidth line"));
    check_positive(r.failures, "membench", facts.repetition, "the bandwidth", rate, 1, "MB/s");
    return r;
}

Aggregate membench_aggregate(const std::string&, const std::string& unit) {
    return is_rate_unit(unit) ? Aggregate::rate : Aggregate::none;
}

const ProgramDescription& membench_description() {
    static const ProgramDescription d = {
        .name = "membench",
        .read = read_membench,
        .units = {{"MB/s", Direction::higher_is_better, true}},
        .headline = Headline{"bandwidth", "membench", "membench bandwidth", "membench bandwidth",
                             "higher is better",
                             "MB/s, higher is better; bar: median, whisker: least to greatest of "
                             "repeated runs"},
        .summary_rows = {{"bandwidth", "copy bandwidth"}},
        .aggregate = membench_aggregate,
    };
    return d;
}

// Registration happens while the program's static objects are initialized, before main. It passes
// the function, not the description, so this line does not itself build the description.
[[maybe_unused]] const bool registered = (register_test_program(membench_description), true);

}  // namespace
}  // namespace benchkit
