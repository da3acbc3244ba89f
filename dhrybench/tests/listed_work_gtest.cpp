// The listed work of a run is in the machine code of this build: dhrybench is run under
// callgrind for two run counts, cut at its clock readings, and every run makes each listed
// call of an operation and executes the driver's own division and multiplication.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "listed_work.h"

namespace {

struct Listed {
    const char* statement;
    std::vector<std::string> mnemonics;
    std::vector<std::string> calls;
    double per_run;
};

const Listed listed_work[] = {
    {"Reset_Ch_1_Bool ()", {}, {"Reset_Ch_1_Bool"}, 1},
    {"Set_Bool_Ch_2 ()", {}, {"Set_Bool_Ch_2"}, 1},
    {"Bool_Glob = ! Compare_Strings (Str_1_Loc, Str_2_Loc)", {}, {"Compare_Strings"}, 1},
    {"Compare_Chars: once in Compare_Strings, once per letter of the letter loop",
     {},
     {"Compare_Chars"},
     3},
    {"Sum_Plus_Two: in the Int_1_Loc loop, in Link_From_Glob and in Update_Records",
     {},
     {"Sum_Plus_Two"},
     3},
    {"Fill_Arrays (Arr_1_Glob, Arr_2_Glob, Int_1_Loc, Int_3_Loc)", {}, {"Fill_Arrays"}, 1},
    {"Update_Records (Ptr_Glob)", {}, {"Update_Records"}, 1},
    {"Link_From_Glob (Next->Ptr_Comp) in Update_Records", {}, {"Link_From_Glob"}, 1},
    {"Map_Enum (Record->Enum_Comp, Next->Enum_Comp) in Update_Records", {}, {"Map_Enum"}, 1},
    {"Is_Enum_2 (Enum_Val) in Map_Enum", {}, {"Is_Enum_2"}, 1},
    {"Adjust_Int (Int_1_Loc)", {}, {"Adjust_Int"}, 1},
    {"Int_1_Loc = Int_2_Loc / Int_3_Loc", {"idiv"}, {}, 1},
    {"Int_2_Loc = Int_2_Loc * Int_1_Loc", {"imul"}, {}, 1},
};

// The span between the clock readings before and after the runs.
const ExecutedWork& timed_span(const SpannedRun& run) { return run.spans.at(1); }

TEST(DhrystoneListedWork, EveryRunMakesEveryListedCallAndStatement) {
    const SpannedRun fewer = run_spanned(DHRYBENCH_PROGRAM, {{}, {}, "1000\n"}, "tick_counter_ms*");
    ASSERT_EQ(fewer.error, "");
    const SpannedRun more = run_spanned(DHRYBENCH_PROGRAM, {{}, {}, "3000\n"}, "tick_counter_ms*");
    ASSERT_EQ(more.error, "");
    ASSERT_GE(fewer.spans.size(), 2u);
    ASSERT_GE(more.spans.size(), 2u);
    for (const Listed& listed : listed_work) {
        const ExecutedWork& a = timed_span(fewer);
        const ExecutedWork& b = timed_span(more);
        const double per_run = per_unit(b.of(listed.mnemonics) + b.calls_to(listed.calls),
                                        a.of(listed.mnemonics) + a.calls_to(listed.calls), 2000);
        std::printf("%s: %.2f per run\n", listed.statement, per_run);
        EXPECT_GE(per_run, listed.per_run)
            << listed.statement << ": " << per_run << " per run, " << listed.per_run
            << " listed; the optimiser dropped this work";
    }
}

}  // namespace
