// The operations of one run that live apart from the driver.
#include <cstdint>
#include <cstring>

#include "dhrystone.h"

// Called by Map_Enum in this module; that call is part of the measured work.
DHRY_REAL_CALL Boolean Is_Enum_2(Enum_Type Enum_Val) { return Enum_Val == Enum_2 ? 1 : 0; }

void Map_Enum(Enum_Type Enum_Val, Enum_Type& Enum_Ref) {
    Enum_Ref = Enum_Val;
    if (!Is_Enum_2(Enum_Val)) Enum_Ref = Enum_3;
    switch (Enum_Val) {
    case Enum_0: Enum_Ref = Enum_0; break;
    case Enum_1: Enum_Ref = Int_Glob > 100 ? Enum_0 : Enum_3; break;
    case Enum_2: Enum_Ref = Enum_1; break;
    case Enum_3: break;
    case Enum_4: Enum_Ref = Enum_2; break;
    }
}

void Sum_Plus_Two(Integer Int_1, Integer Int_2, Integer& Int_Ref) {
    const Integer Int_Loc = Int_1 + 2;
    Int_Ref = Int_2 + Int_Loc;
}

void Fill_Arrays(Array_1_Dim& Arr_1, Array_2_Dim& Arr_2, Integer Int_1, Integer Int_2) {
    const Integer Int_Loc = Int_1 + 5;
    Arr_1[Int_Loc] = Int_2;
    Arr_1[Int_Loc + 1] = Arr_1[Int_Loc];
    Arr_1[Int_Loc + 30] = Int_Loc;
    for (Integer Int_Index = Int_Loc; Int_Index <= Int_Loc + 1; ++Int_Index)
        Arr_2[Int_Loc][Int_Index] = Int_Loc;
    // This cell counts the runs; past the largest count it wraps as a 32-bit register would.
    Integer& Run_Counter = Arr_2[Int_Loc][Int_Loc - 1];
    Run_Counter = static_cast<Integer>(static_cast<std::uint32_t>(Run_Counter) + 1u);
    Arr_2[Int_Loc + 20][Int_Loc] = Arr_1[Int_Loc];
    Int_Glob = 5;
}

// Called by Compare_Strings in this module; that call is part of the measured work.
DHRY_REAL_CALL Enum_Type Compare_Chars(Character Ch_1, Character Ch_2) {
    if (Ch_1 != Ch_2) return Enum_0;
    Ch_1_Glob = Ch_1;
    return Enum_1;
}

Boolean Compare_Strings(const Text& Str_1, const Text& Str_2) {
    Integer Int_Loc = 2;
    Character Ch_Loc = 0;
    while (Int_Loc <= 2) {
        if (Compare_Chars(static_cast<Character>(Str_1[Int_Loc]),
                          static_cast<Character>(Str_2[Int_Loc + 1])) == Enum_0) {
            Ch_Loc = 'A';
            Int_Loc += 1;
        }
    }
    if (Ch_Loc >= 'W' && Ch_Loc < 'Z') Int_Loc = 7;
    if (Ch_Loc == 'R') return 1;
    if (std::strcmp(Str_1, Str_2) > 0) {
        Int_Loc += 7;
        Int_Glob = Int_Loc;
        return 1;
    }
    return 0;
}
