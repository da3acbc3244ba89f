// The operations of one run, each on a small fixture of program-wide variables and records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dhrystone.h"
#include "dhrystone_driver.h"

namespace {

// All three strings are 30 characters long and share their first 19, so a comparison is decided at
// the 20th: 'S', '1' or '2'. With the terminator, each copy needs 31 bytes.
constexpr char Some_String[] = "DHRYSTONE PROGRAM, SOME STRING";
constexpr char First_String[] = "DHRYSTONE PROGRAM, 1'ST STRING";
constexpr char Second_String[] = "DHRYSTONE PROGRAM, 2'ND STRING";

// Program-wide variables as the driver's set-up leaves them, on two records of its own.
class Dhrystone_Data : public ::testing::Test {
protected:
    // Each test runs on a new fixture object, so both records start zeroed and a value found in
    // the second record was put there by the test or by the call under test.
    Bench_Record First_Record{};
    Bench_Record Second_Record{};

    // The globals outlive a test, unlike the records. Without this reset, a test would see what
    // the previous one left, and Ptr_Glob would point into a destroyed fixture.
    void SetUp() override {
        Int_Glob = 0;
        Bool_Glob = 0;
        Ch_1_Glob = 0;
        Ch_2_Glob = 0;
        std::memset(Arr_1_Glob, 0, sizeof Arr_1_Glob);
        std::memset(Arr_2_Glob, 0, sizeof Arr_2_Glob);
        Next_Ptr_Glob = &Second_Record;
        Ptr_Glob = &First_Record;
        // Update_Records is handed only Ptr_Glob, so this link is what ties the second record to
        // the first.
        Ptr_Glob->Ptr_Comp = Next_Ptr_Glob;
        Ptr_Glob->Discr = Enum_0;
        Ptr_Glob->Enum_Comp = Enum_2;
        Ptr_Glob->Int_Comp = 40;
        std::strcpy(Ptr_Glob->Str_Comp, Some_String);
    }
};

TEST_F(Dhrystone_Data, MapEnumFollowsItsTableAndIntGlobAbove100) {
    struct Case {
        Enum_Type Value;
        Integer Int_Glob_Before;
        Enum_Type Expected;
    };
    // Enum_1 is the value tried on both sides of the limit: at 100 it gives Enum_3, at 101 Enum_0,
    // so the limit itself does not count as above. The 7 lies past the named values and is
    // expected to give Enum_3.
    const Case Cases[] = {
        {Enum_0, 100, Enum_0}, {Enum_1, 100, Enum_3}, {Enum_1, 101, Enum_0},
        {Enum_2, 100, Enum_1}, {Enum_3, 100, Enum_3}, {Enum_4, 100, Enum_2},
        {static_cast<Enum_Type>(7), 100, Enum_3},
    };
    for (const Case& C : Cases) {
        Int_Glob = C.Int_Glob_Before;
        // The preset matches no expected result, so a call that leaves its output unwritten fails
        // the row.
        Enum_Type Result = static_cast<Enum_Type>(99);
        Map_Enum(C.Value, Result);
        EXPECT_EQ(Result, C.Expected) << "value " << C.Value << ", Int_Glob " << C.Int_Glob_Before;
        EXPECT_EQ(Int_Glob, C.Int_Glob_Before);
    }
}

TEST_F(Dhrystone_Data, CompareCharsSetsCh1GlobOnlyOnEqualCharacters) {
    // 'Z' is neither argument of the unequal call, so a store of either character would show.
    Ch_1_Glob = 'Z';
    EXPECT_EQ(Compare_Chars('A', 'C'), Enum_0);
    EXPECT_EQ(Ch_1_Glob, 'Z');
    EXPECT_EQ(Compare_Chars('C', 'C'), Enum_1);
    EXPECT_EQ(Ch_1_Glob, 'C');
}

TEST_F(Dhrystone_Data, AdjustIntChangesTheValueOnlyWhenCh1GlobIsA) {
    struct Case {
        Character Ch_1;
        Integer Int_Glob_Before;
        Integer Value;
        Integer Expected;
    };
    // Both 'A' rows fit value + 9 - Int_Glob: 1 + 9 - 5 = 5 and -20 + 9 - 0 = -11. In the 'B' row
    // the 1 must come back untouched.
    const Case Cases[] = {{'A', 5, 1, 5}, {'B', 5, 1, 1}, {'A', 0, -20, -11}};
    for (const Case& C : Cases) {
        Ch_1_Glob = C.Ch_1;
        Int_Glob = C.Int_Glob_Before;
        Integer Value = C.Value;
        Adjust_Int(Value);
        EXPECT_EQ(Value, C.Expected) << "Ch_1_Glob " << char(C.Ch_1) << ", value " << C.Value;
    }
}

TEST_F(Dhrystone_Data, SetBoolCh2OrsIntoBoolGlobAndResetClearsIt) {
    struct Case {
        Character Ch_1;
        Boolean Bool_Before;
        Boolean Expected;
    };
    // The rows cover both letters with both earlier values. {'B', 1, 1} tells an OR from a plain
    // assignment, which would drop the earlier 1.
    const Case Cases[] = {{'A', 0, 1}, {'B', 0, 0}, {'B', 1, 1}, {'A', 1, 1}};
    for (const Case& C : Cases) {
        Ch_1_Glob = C.Ch_1;
        Bool_Glob = C.Bool_Before;
        Set_Bool_Ch_2();
        EXPECT_EQ(Bool_Glob, C.Expected) << char(C.Ch_1) << " " << C.Bool_Before;
        EXPECT_EQ(Ch_2_Glob, 'B');
    }
    // The last row leaves Bool_Glob at 1, so the 0 expected below has to come from this call.
    Reset_Ch_1_Bool();
    EXPECT_EQ(Ch_1_Glob, 'A');
    EXPECT_EQ(Bool_Glob, 0);
}

TEST_F(Dhrystone_Data, UpdateRecordsLeavesTheSecondRecordPointingToItself) {
    Int_Glob = 5;
    // The filler makes stale fields visible: what the test expects in the second record must be
    // written by the call, its pointer included. The first record's link holds only the address
    // and is unaffected.
    std::memset(&Second_Record, 0x5a, sizeof Second_Record);
    Update_Records(Ptr_Glob);

    EXPECT_EQ(First_Record.Ptr_Comp, &Second_Record);
    EXPECT_EQ(First_Record.Discr, Enum_0);
    EXPECT_EQ(First_Record.Enum_Comp, Enum_2);
    EXPECT_EQ(First_Record.Int_Comp, 17);
    EXPECT_STREQ(First_Record.Str_Comp, Some_String);

    EXPECT_EQ(Second_Record.Ptr_Comp, &Second_Record);
    EXPECT_EQ(Second_Record.Discr, Enum_0);
    // The first record's Enum_2 has gone through Map_Enum, which turns it into Enum_1.
    EXPECT_EQ(Second_Record.Enum_Comp, Enum_1);
    EXPECT_EQ(Second_Record.Int_Comp, 18);
    // Comparing the full width of Text, not just up to the terminator, shows that the whole field
    // was copied over the filler.
    EXPECT_EQ(std::memcmp(Second_Record.Str_Comp, Some_String, sizeof(Text)), 0);
    EXPECT_EQ(Int_Glob, 5);
}

TEST_F(Dhrystone_Data, UpdateRecordsCopiesTheNextRecordBackForAnotherDiscriminant) {
    Int_Glob = 5;
    // This discriminant selects the other branch, where the second record is copied over the first
    // instead of being completed.
    First_Record.Discr = Enum_1;
    Update_Records(Ptr_Glob);
    // The copy back overwrites the 17 that Link_From_Glob stored with next's 5.
    EXPECT_EQ(First_Record.Int_Comp, 5);
    EXPECT_EQ(First_Record.Discr, Enum_1);
    EXPECT_EQ(First_Record.Enum_Comp, Enum_2);
    EXPECT_EQ(First_Record.Ptr_Comp, &Second_Record);
    EXPECT_EQ(Second_Record.Int_Comp, 5);
    // Still the copied Enum_2: the mapping to Enum_1 belongs to the Enum_0 branch.
    EXPECT_EQ(Second_Record.Enum_Comp, Enum_2);
}

TEST_F(Dhrystone_Data, FillArraysWritesTheCellsOfItsIndexAndCountsInCell87) {
    // Starting from 10 tells an increment (11) from a store of 1.
    Arr_2_Glob[8][7] = 10;
    // First index 3 gives working index 3 + 5 = 8. The cells checked in the first array are 8, 9
    // and 8 + 30 = 38; in the second they are columns 7 to 9 of row 8, and column 8 of row 8 + 20
    // = 28.
    Fill_Arrays(Arr_1_Glob, Arr_2_Glob, 3, 7);
    EXPECT_EQ(Arr_1_Glob[8], 7);
    EXPECT_EQ(Arr_1_Glob[9], 7);
    EXPECT_EQ(Arr_1_Glob[38], 8);
    EXPECT_EQ(Arr_2_Glob[8][8], 8);
    EXPECT_EQ(Arr_2_Glob[8][9], 8);
    EXPECT_EQ(Arr_2_Glob[28][8], 7);
    EXPECT_EQ(Arr_2_Glob[8][7], 11);
    EXPECT_EQ(Int_Glob, 5);

    // The count works because SetUp zeroed both arrays and the seven listed cells all end up
    // non-zero: three in the first array, four in the second.
    int Changed = 0;
    for (const Integer Cell : Arr_1_Glob) Changed += Cell != 0;
    for (const auto& Row : Arr_2_Glob)
        for (const Integer Cell : Row) Changed += Cell != 0;
    EXPECT_EQ(Changed, 3 + 4) << "cells outside the listed ones were written";
}

TEST_F(Dhrystone_Data, FillArraysCountWrapsPastTheLargestInteger) {
    // One more than 2147483647 must read as -2147483648. Plain signed addition leaves that
    // overflow undefined in C++, so the counter has to wrap explicitly.
    Arr_2_Glob[8][7] = INT32_MAX;
    Fill_Arrays(Arr_1_Glob, Arr_2_Glob, 3, 7);
    EXPECT_EQ(Arr_2_Glob[8][7], INT32_MIN);
}

TEST_F(Dhrystone_Data, FillArraysStaysInsideTheArraysAtTheLargestFirstIndex) {
    // Index 14 gives 14 + 5 = 19, whose farthest cells are 19 + 30 = 49 in the first array and row
    // 19 + 20 = 39 in the second.
    Fill_Arrays(Arr_1_Glob, Arr_2_Glob, 14, 3);
    EXPECT_EQ(Arr_1_Glob[19], 3);
    EXPECT_EQ(Arr_1_Glob[20], 3);
    EXPECT_EQ(Arr_1_Glob[49], 19);
    EXPECT_EQ(Arr_2_Glob[19][19], 19);
    EXPECT_EQ(Arr_2_Glob[19][20], 19);
    EXPECT_EQ(Arr_2_Glob[19][18], 1);
    EXPECT_EQ(Arr_2_Glob[39][19], 3);
}

TEST_F(Dhrystone_Data, CompareStringsIsTrueOnlyWhenTheFirstOrdersAfterTheSecond) {
    struct Case {
        const char* First;
        const char* Second;
        Boolean Expected;
        Integer Int_Glob_After;
    };
    const Case Cases[] = {
        {Second_String, First_String, 1, 10},
        {First_String, First_String, 0, 77},
        {First_String, Second_String, 0, 77},
        // Bytes order as unsigned values: 0xE9 comes after '2'.
        {"DHRYSTONE PROGRAM, \xE9'ND STRING", Second_String, 1, 10},
    };
    for (const Case& C : Cases) {
        Text First;
        Text Second;
        std::strcpy(First, C.First);
        std::strcpy(Second, C.Second);
        // 77 is a marker: a true result replaces it with 10, while equal or lower first strings
        // must leave it alone.
        Int_Glob = 77;
        Ch_1_Glob = 'Q';
        EXPECT_EQ(Compare_Strings(First, Second), C.Expected) << C.First << " / " << C.Second;
        EXPECT_EQ(Int_Glob, C.Int_Glob_After) << C.First << " / " << C.Second;
        // Compare_Strings calls Compare_Chars, which stores a matching character in Ch_1_Glob, so
        // the surviving 'Q' shows that no pair matched.
        EXPECT_EQ(Ch_1_Glob, 'Q');
    }
}

TEST(Dhrystone_Run_Loop, MakesExactlyTheCountedRunsUpToTheLargestInteger) {
    struct Case {
        Integer First;
        Integer Last;
        std::vector<Integer> Expected;
    };
    // The extremes catch arithmetic on the bounds: INT32_MIN - 1 does not fit in 32 bits, and a
    // counter stepped past INT32_MAX before the end test would overflow.
    const Case Cases[] = {
        {1, 0, {}},
        {1, -5, {}},
        {1, INT32_MIN, {}},
        {1, 1, {1}},
        {1, 3, {1, 2, 3}},
        {INT32_MAX - 2, INT32_MAX, {INT32_MAX - 2, INT32_MAX - 1, INT32_MAX}},
        {INT32_MAX, INT32_MAX, {INT32_MAX}},
    };
    for (const Case& C : Cases) {
        std::vector<Integer> Seen;
        For_Each_Run(C.First, C.Last, [&](Integer Run_Number) {
            Seen.push_back(Run_Number);
            // A loop that steps past the count would never end otherwise.
            if (Seen.size() > C.Expected.size()) throw std::runtime_error("runs past the count");
        });
        EXPECT_EQ(Seen, C.Expected) << C.First << " to " << C.Last;
    }
}

}  // namespace
