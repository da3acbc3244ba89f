// The registry's meaning of units, its refusal of unsound descriptions and the check of every
// figure's unit against its program's description.
#include <gtest/gtest.h>

#include "programs/programs.h"
#include "test_data.h"

namespace benchkit {
namespace {

// Pins each unit text to the three lookups the kit makes from it: its direction, whether it is a
// rate that may be summed, and whether it is counted work. Changing a unit's meaning in a
// description has to be matched here.
TEST(Registry, EveryUnitTheProgramsPrintHasTheMeaningUsersRelyOn) {
    struct Case {
        const char* unit;
        Direction direction;
        // sums is compared with is_rate_unit and counted with is_count_unit; no row sets both.
        bool sums, counted;
    };
    const Case cases[] = {
        {"MWIPS", Direction::higher_is_better, true, false},
        {"MFLOPS", Direction::higher_is_better, true, false},
        {"MOPS", Direction::higher_is_better, true, false},
        {"DMIPS", Direction::higher_is_better, true, false},
        {"1/s", Direction::higher_is_better, true, false},
        {"s", Direction::lower_is_better, false, false},
        {"ms", Direction::lower_is_better, false, false},
        {"us", Direction::lower_is_better, false, false},
        {"runs", Direction::control_count, false, false},
        {"calls", Direction::control_count, false, false},
        {"passes (x 100)", Direction::control_count, false, false},
        {"instructions", Direction::lower_is_better, false, true},
        {"misses", Direction::lower_is_better, false, true},
        {"mispredicted branches", Direction::lower_is_better, false, true},
        {"", Direction::plain, false, false},
        // No program gives it: no ratio, no sum, never a count.
        {"furlongs", Direction::plain, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(figure_direction(c.unit), c.direction);
        EXPECT_EQ(is_rate_unit(c.unit), c.sums);
        EXPECT_EQ(is_count_unit(c.unit), c.counted);
    }
}

// Takes the output text itself as the unit of its one figure, so a test picks the unit by what it
// passes as out.
ProgramReading read_one_figure(const std::string& out, const RunFacts&) {
    return {nlohmann::json::object(), {known("bandwidth", out, 1.0)}, {}};
}

Aggregate no_aggregate(const std::string&, const std::string&) { return Aggregate::none; }

// Builds a small sound description around the given units. The empty braces value-initialise the
// fields not set here, and each test then spoils one thing, so a reported problem has a single
// cause.
ProgramDescription stand_in(std::vector<UnitMeaning> units) {
    ProgramDescription d{};
    d.name = "standin";
    d.read = read_one_figure;
    d.units = std::move(units);
    d.aggregate = no_aggregate;
    return d;
}

TEST(Registry, RefusesDescriptionsThatLeaveAUnitUnsaidOrSayItTwoWays) {
    const UnitMeaning up{"MB/s", Direction::higher_is_better, true};
    // Same unit text as up with the opposite direction, which gives the two-meanings case its
    // conflict.
    const UnitMeaning down{"MB/s", Direction::lower_is_better};
    ProgramDescription aggregates_unsaid = stand_in({up});
    // The only unit given is "MB/s", so "calls/s" has no meaning to fall back on.
    aggregates_unsaid.per_second_unit = "calls/s";
    ProgramDescription other = stand_in({down});
    other.name = "other";
    ProgramDescription unread = stand_in({up});
    unread.read = nullptr;
    struct Case {
        const char* what;
        std::vector<ProgramDescription> list;
        // The complete list expected, empty for a sound description.
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"sound", {stand_in({up})}, {}},
        {"one unit twice", {stand_in({up, up})}, {"standin gives the unit \"MB/s\" twice"}},
        {"aggregate unit not given",
         {aggregates_unsaid},
         {"standin's copies add up in \"calls/s\", a unit it does not give"}},
        {"two meanings",
         {stand_in({up}), other},
         {"other gives the unit \"MB/s\" another meaning than standin"}},
        {"a counted unit as a rate",
         {stand_in({{"instructions", Direction::higher_is_better, true}})},
         {"standin gives the unit \"instructions\" another meaning than the counted work"}},
        {"named twice", {stand_in({up}), stand_in({up})}, {"\"standin\" is described twice"}},
        {"no reader", {unread}, {"standin has no reader of its output"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole lists are compared, so an additional problem fails the case just as a missing one
        // does.
        EXPECT_EQ(registry_problems(c.list), c.problems);
    }
    EXPECT_EQ(registry_problems(program_registry()), std::vector<std::string>{});
}

TEST(Registry, AFigureInAUnitItsDescriptionDoesNotGiveFailsTheRun) {
    const ProgramDescription d = stand_in({{"MB/s", Direction::higher_is_better, true}});
    // The repetition is 2, not the default 1 of Failure, so the check below shows that it is
    // carried into the failure.
    const RunFacts facts{1, 2, std::nullopt};
    // Only the text passed as output differs between the two calls: "MB/s" is in the description
    // and "GB/s" is not.
    EXPECT_TRUE(read_described(d, "MB/s", facts).failures.empty());
    const ProgramReading unsaid = read_described(d, "GB/s", facts);
    ASSERT_EQ(unsaid.failures.size(), 1u);
    EXPECT_EQ(unsaid.failures[0].program, "standin");
    EXPECT_EQ(unsaid.failures[0].repetition, 2);
    EXPECT_EQ(unsaid.failures[0].reason,
              "the figure bandwidth is in \"GB/s\", a unit standin's description does not give");
}

TEST(Registry, EveryFigureOfTheProgramsRealOutputsIsInAUnitTheirDescriptionGives) {
    for (const auto& p : program_registry()) {
        SCOPED_TRACE(p.name);
        // The file name is built from the program's name, so a program added to the registry needs
        // an output stored under that name.
        const std::string out = real_output(p.name + ".stdout");
        const ProgramReading reading = read_described(p, out, RunFacts{0, 1, std::nullopt});
        EXPECT_FALSE(reading.measures.empty());
        // Failures of other checks are let through here; only a reason that contains "a unit"
        // fails the test, so rewording that message would leave this loop checking nothing.
        for (const auto& f : reading.failures)
            EXPECT_EQ(f.reason.find("a unit"), std::string::npos) << f.reason;
    }
}

}  // namespace
}  // namespace benchkit
