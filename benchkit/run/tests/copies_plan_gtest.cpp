// The --copies and --cpus lists checked against a made-up machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/tests/fake_machine.h"
#include "run/copies_run.h"

using namespace benchkit;

TEST_F(FakeMachine, TheCopiesAndCpusListsAreCheckedAgainstTheMachine) {
    const Topology t = read_topology(root.string());
    // Seven processors, 0 to 6, so "all" means 7 copies unless a --cpus list narrows it.
    const std::vector<int> usable = {0, 1, 2, 3, 4, 5, 6};
    struct Case {
        std::string copies, cpus;
        std::vector<int> ladder;  // empty: refused
        std::string error_part;
    };
    // A ladder comes out ascending and without duplicates, whatever the order given: "all,1,2,2"
    // makes 1, 2, 7. With cpus "0-2" three processors remain, so "all" is 3 and a count of 4 is
    // refused.
    const Case cases[] = {
        {"1,2,4,all", "", {1, 2, 4, 7}, ""},
        {"all,1,2,2", "", {1, 2, 7}, ""},
        {"1,all", "0-2", {1, 3}, ""},
        {"4", "0-2", {}, "4 copies need as many processors, and this run may use 3 (0-2)"},
        {"1,two", "", {}, "\"two\" is not a copy count"},
        {"0", "", {}, "at least 1"},
        {"1,", "", {}, "give copy counts"},
        {"", "", {}, "give copy counts"},
        {"1", "7", {}, "processor 7 is not online or not allowed"},
        {"1", "3-1", {}, "not a processor list"},
        {"1", "a", {}, "not a processor list"},
    };
    for (const auto& c : cases) {
        CopiesPlan plan;
        std::string error;
        const bool made = make_copies_plan(c.copies, c.cpus, t, usable, plan, error);
        // One comparison covers both outcomes: a plan must be made exactly when the case lists a
        // ladder. A refusal must also give its reason in `error`, matched by a part of it.
        EXPECT_EQ(made, !c.ladder.empty()) << c.copies << " " << c.cpus << ": " << error;
        if (made) {
            EXPECT_EQ(plan.ladder, c.ladder) << c.copies;
        } else {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        }
    }
}
