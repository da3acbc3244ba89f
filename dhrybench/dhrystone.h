// The integer benchmark's data and the eleven operations one run calls.
//
// The operations live in two modules compiled apart, never link-time optimised: the driver's
// module holds Update_Records, Adjust_Int, Link_From_Glob, Set_Bool_Ch_2 and Reset_Ch_1_Bool;
// dhrystone_procs.cpp holds the rest. The measured work is these calls, so each one must stay
// a real call, also where caller and callee share a module.
#pragma once

#include <cstdint>

using Integer = std::int32_t;
using Boolean = std::int32_t;     // 0 is false, 1 is true
using Character = signed char;    // ordered comparisons are signed on every platform
using Text = char[31];            // 30 characters and the terminating zero byte
using Array_1_Dim = Integer[50];
using Array_2_Dim = Integer[50][50];  // [row][column], rows one after the other

enum Enum_Type : std::int32_t { Enum_0 = 0, Enum_1 = 1, Enum_2 = 2, Enum_3 = 3, Enum_4 = 4 };

struct Bench_Record {
    Bench_Record* Ptr_Comp;
    Enum_Type Discr;
    // The variant for Discr == Enum_0, the only one ever created.
    Enum_Type Enum_Comp;
    Integer Int_Comp;
    Text Str_Comp;
};

// Keeps a call within one module a call: without it GCC and clang expand the operations of the
// same module inline, and the run makes none of those calls. What else the compiler learns
// about the callee stays its own to use.
#define DHRY_REAL_CALL __attribute__((noinline))

extern Bench_Record* Ptr_Glob;
extern Bench_Record* Next_Ptr_Glob;
extern Integer Int_Glob;
extern Boolean Bool_Glob;
extern Character Ch_1_Glob;
extern Character Ch_2_Glob;
extern Array_1_Dim Arr_1_Glob;
extern Array_2_Dim Arr_2_Glob;

// The driver's module.
void Update_Records(Bench_Record* Record);
void Adjust_Int(Integer& Int_Ref);
void Link_From_Glob(Bench_Record*& Ptr_Ref);
void Set_Bool_Ch_2();
void Reset_Ch_1_Bool();

// dhrystone_procs.cpp.
void Map_Enum(Enum_Type Enum_Val, Enum_Type& Enum_Ref);
void Sum_Plus_Two(Integer Int_1, Integer Int_2, Integer& Int_Ref);
void Fill_Arrays(Array_1_Dim& Arr_1, Array_2_Dim& Arr_2, Integer Int_1, Integer Int_2);
Enum_Type Compare_Chars(Character Ch_1, Character Ch_2);
Boolean Compare_Strings(const Text& Str_1, const Text& Str_2);
Boolean Is_Enum_2(Enum_Type Enum_Val);
