// The driver of the integer benchmark and the five operations that share its module.
#include "dhrystone_driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dhrystone.h"
#include "standard_output.h"

#ifndef DHRYBENCH_REGISTER_FLAG
// Zero unless the build defines it. The value picks one line of the header text and changes no
// declaration in this module.
#define DHRYBENCH_REGISTER_FLAG 0
#endif

// Shared with dhrystone_procs.cpp, which writes Int_Glob and Ch_1_Glob, so these need external
// linkage. Their zero values show in the report when the run count is below 1.
Bench_Record* Ptr_Glob = nullptr;
Bench_Record* Next_Ptr_Glob = nullptr;
Integer Int_Glob = 0;
Boolean Bool_Glob = 0;
Character Ch_1_Glob = 0;
Character Ch_2_Glob = 0;
Array_1_Dim Arr_1_Glob = {};
Array_2_Dim Arr_2_Glob = {};

// The unsigned clock readings are stored as signed Integers; Print_Results turns them back into
// unsigned values before it subtracts.
Integer Start_Ms = 0;
Integer End_Ms = 0;
Integer Elapsed_Ms = 0;
float Usec_Per_Run = 0.0f;
float Runs_Per_Second = 0.0f;

namespace {

// An empty statement that the optimiser must assume reads the value; it adds no instruction.
// Only the last run's final Int_2_Loc reaches the report, and without this GCC and clang
// compute that statement once, after the last run, instead of in every run.
void Use_Value(Integer Value) { asm volatile("" : : "r"(Value)); }

constexpr bool Register_Flag = DHRYBENCH_REGISTER_FLAG != 0;
// The shortest time that yields results: 1999 ms is too short, 2000 ms is enough. The limit also
// keeps the divisor Elapsed_Ms above zero in Print_Results.
constexpr Integer Min_Elapsed_Ms = 2000;
constexpr double Clock_Ticks_Per_Second = 1000.0;
constexpr double Microseconds_Per_Second = 1000000.0;

// The build's own name, for its messages.
const char* Program_Name = "dhrybench";

// Flushing standard output first puts the header and prompt ahead of the message when both streams
// share one destination. The call does not return, so callers go on with a value they have
// checked.
[[noreturn]] void Fail(const char* Message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", Program_Name, Message);
    std::exit(EXIT_FAILURE);
}

// Zero-filled, so that a record no run has written yet still prints defined values.
Bench_Record* Allocate_Record() {
    void* Memory = std::calloc(1, sizeof(Bench_Record));
    if (Memory == nullptr) Fail("out of memory: cannot allocate the benchmark records");
    return static_cast<Bench_Record*>(Memory);
}

// The second record must exist before the first can link to it. It stays all zero until
// Update_Records copies the first one over it. The string has 30 characters, so with its zero byte
// it fills Text exactly.
void Set_Up_Records() {
    Next_Ptr_Glob = Allocate_Record();
    Ptr_Glob = Allocate_Record();
    Ptr_Glob->Ptr_Comp = Next_Ptr_Glob;
    Ptr_Glob->Discr = Enum_0;
    Ptr_Glob->Enum_Comp = Enum_2;
    Ptr_Glob->Int_Comp = 40;
    std::strcpy(Ptr_Glob->Str_Comp, "DHRYSTONE PROGRAM, SOME STRING");
}

void Print_Header() {
    std::printf("\n");
    std::printf("Dhrystone Benchmark, Version 2.1 (Language: C)\n");
    std::printf("\n");
    if (Register_Flag)
        std::printf("Program compiled with 'register' attribute\n");
    else
        std::printf("Program compiled without 'register' attribute\n");
    std::printf("\n");
    std::printf("Please give the number of runs through the benchmark: ");
    // The prompt has no newline, so a line-buffered terminal might not show it before the program
    // waits for input.
    std::fflush(stdout);
}

// EOF matches none of these six characters, so the skipping loop in Read_Number_Of_Runs also stops
// at the end of input.
bool Is_Space(int Ch) {
    return Ch == ' ' || Ch == '\t' || Ch == '\n' || Ch == '\v' || Ch == '\f' || Ch == '\r';
}

bool Is_Digit(int Ch) { return Ch >= '0' && Ch <= '9'; }

// Reads the run count as "%d" would: white space, an optional sign, decimal digits, stopping at
// the first character after them. A count that "%d" could not convert ends the program.
Integer Read_Number_Of_Runs() {
    // Kept as an int so that EOF stays distinct from every character.
    int Ch = std::getchar();
    while (Is_Space(Ch)) Ch = std::getchar();
    if (Ch == EOF) Fail("no number of runs on standard input");
    const bool Negative = Ch == '-';
    // One sign at most is taken, and a digit must follow at once: "- 5" and "+" both fail the next
    // check.
    if (Ch == '-' || Ch == '+') Ch = std::getchar();
    if (!Is_Digit(Ch)) Fail("the number of runs must be a decimal integer");
    // Magnitudes stop growing past 2^31, the first one out of range, so none can overflow.
    std::int64_t Magnitude = 0;
    // Digits are still consumed after the magnitude stops growing. The largest value it can reach
    // is 2147483648 * 10 + 9 = 21474836489, well inside 64 bits, and the range check then rejects
    // it.
    for (; Is_Digit(Ch); Ch = std::getchar())
        if (Magnitude <= INT64_C(2147483648)) Magnitude = Magnitude * 10 + (Ch - '0');
    // Negated in 64 bits, so "-2147483648" gives the smallest Integer, while the same digits
    // without the minus sign are out of range.
    const std::int64_t Value = Negative ? -Magnitude : Magnitude;
    if (Value < INT32_MIN || Value > INT32_MAX)
        Fail("the number of runs must lie between -2147483648 and 2147483647");
    return static_cast<Integer>(Value);
}

// A record's address as the report shows it: the low 32 bits, read as a signed Integer.
Integer Address_As_Integer(const Bench_Record* Record) {
    // The pointer becomes an integer of its own width before it is cut to 32 bits. Addresses whose
    // bit 31 is set print as negative numbers.
    return static_cast<Integer>(
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Record)));
}

// The expected Discr and Str_Comp are fixed here because both records end with the same ones; the
// caller passes the expectations that differ.
void Print_Record(const char* Heading, const Bench_Record& Record, const char* Ptr_Should_Be,
                  int Enum_Should_Be, int Int_Should_Be) {
    std::printf("%s\n", Heading);
    std::printf("  Ptr_Comp:          %d\n", Address_As_Integer(Record.Ptr_Comp));
    std::printf("        should be:   %s\n", Ptr_Should_Be);
    std::printf("  Discr:             %d\n", static_cast<int>(Record.Discr));
    std::printf("        should be:   %d\n", 0);
    std::printf("  Enum_Comp:         %d\n", static_cast<int>(Record.Enum_Comp));
    std::printf("        should be:   %d\n", Enum_Should_Be);
    std::printf("  Int_Comp:          %d\n", Record.Int_Comp);
    std::printf("        should be:   %d\n", Int_Should_Be);
    std::printf("  Str_Comp:          %s\n", Record.Str_Comp);
    std::printf("        should be:   DHRYSTONE PROGRAM, SOME STRING\n");
}

// The locals of Dhrystone_Main come in as arguments and the globals are read directly. Expected
// values are printed beside the actual ones but not compared, so a mismatch does not alter the
// exit status.
void Print_Final_Values(Integer Int_1_Loc, Integer Int_2_Loc, Integer Int_3_Loc,
                        Enum_Type Enum_Loc, const Text& Str_1_Loc, const Text& Str_2_Loc) {
    std::printf("Execution ends\n");
    std::printf("\n");
    std::printf("Final values of the variables used in the benchmark:\n");
    std::printf("\n");
    std::printf("Int_Glob:            %d\n", Int_Glob);
    std::printf("        should be:   %d\n", 5);
    std::printf("Bool_Glob:           %d\n", Bool_Glob);
    std::printf("        should be:   %d\n", 1);
    std::printf("Ch_1_Glob:           %c\n", Ch_1_Glob);
    std::printf("        should be:   %c\n", 'A');
    std::printf("Ch_2_Glob:           %c\n", Ch_2_Glob);
    std::printf("        should be:   %c\n", 'B');
    std::printf("Arr_1_Glob[8]:       %d\n", Arr_1_Glob[8]);
    std::printf("        should be:   %d\n", 7);
    // Set to 10 before the runs and raised by one in each: Fill_Arrays gets Int_1 = 3, so its
    // Int_Loc is 8 and its counter is cell [8][7].
    std::printf("Arr_2_Glob[8][7]:    %d\n", Arr_2_Glob[8][7]);
    std::printf("        should be:   Number_Of_Runs + 10\n");
    Print_Record("Ptr_Glob->", *Ptr_Glob, "(implementation-dependent)", 2, 17);
    Print_Record("Next_Ptr_Glob->", *Next_Ptr_Glob, "(implementation-dependent), same as above",
                 1, 18);
    std::printf("Int_1_Loc:           %d\n", Int_1_Loc);
    std::printf("        should be:   %d\n", 5);
    std::printf("Int_2_Loc:           %d\n", Int_2_Loc);
    std::printf("        should be:   %d\n", 13);
    std::printf("Int_3_Loc:           %d\n", Int_3_Loc);
    std::printf("        should be:   %d\n", 7);
    std::printf("Enum_Loc:            %d\n", static_cast<int>(Enum_Loc));
    std::printf("        should be:   %d\n", 1);
    std::printf("Str_1_Loc:           %s\n", Str_1_Loc);
    std::printf("        should be:   DHRYSTONE PROGRAM, 1'ST STRING\n");
    std::printf("Str_2_Loc:           %s\n", Str_2_Loc);
    std::printf("        should be:   DHRYSTONE PROGRAM, 2'ND STRING\n");
    std::printf("\n");
}

// Number_Of_Runs × 1000 is exact in double precision for every 32-bit count.
double Runs_Times_Clock_Rate(Integer Number_Of_Runs, Runs_Product_Precision Precision) {
    const double Product = static_cast<double>(Number_Of_Runs) * Clock_Ticks_Per_Second;
    // The float result widens back to double on return, with the rounding kept. The smallest
    // positive count this changes is 134219: 134219000 becomes 134219008.
    if (Precision == Single_Precision) return static_cast<float>(Product);
    return Product;
}

void Print_Results(Integer Number_Of_Runs, Runs_Product_Precision Precision) {
    // Unsigned difference: readings on either side of a counter wrap still subtract correctly.
    Elapsed_Ms = static_cast<Integer>(static_cast<std::uint32_t>(End_Ms) -
                                      static_cast<std::uint32_t>(Start_Ms));
    // The comparison is signed, so a clock set back from 9000 to 1000 gives -8000 and lands here
    // too.
    if (Elapsed_Ms < Min_Elapsed_Ms) {
        std::printf("Measured time too small to obtain meaningful results\n");
        std::printf("Please increase number of runs\n");
        std::printf("\n");
        return;
    }
    const double Runs_Product = Runs_Times_Clock_Rate(Number_Of_Runs, Precision);
    // For 1000000 runs in 2000 ms the product is 1000000000: 2000 * 1000000 / 1000000000 = 2.0
    // microseconds per run, and 1000000000 / 2000 = 500000 runs per second.
    Usec_Per_Run = static_cast<float>(static_cast<double>(Elapsed_Ms) * Microseconds_Per_Second /
                                      Runs_Product);
    Runs_Per_Second = static_cast<float>(Runs_Product / static_cast<double>(Elapsed_Ms));
    std::printf("Microseconds for one run through Dhrystone: ");
    std::printf("%6.1f \n", static_cast<double>(Usec_Per_Run));
    std::printf("Dhrystones per Second:                      ");
    std::printf("%6.1f \n", static_cast<double>(Runs_Per_Second));
    std::printf("\n");
}

}  // namespace

// The operations of this module: the run loop below and Update_Records call them, and those
// calls are part of the measured work.
DHRY_REAL_CALL void Reset_Ch_1_Bool() {
    // Must come before Set_Bool_Ch_2 in a run, which tests for this 'A'. Adjust_Int tests for it
    // again at the end of the run.
    Ch_1_Glob = 'A';
    Bool_Glob = 0;
}

DHRY_REAL_CALL void Set_Bool_Ch_2() {
    const Boolean Bool_Loc = Ch_1_Glob == 'A' ? 1 : 0;
    // After Reset_Ch_1_Bool this gives 0 | 1 = 1; the run loop later overwrites it with the string
    // comparison's result. The 'B' stored next is the upper bound of the run's letter loop.
    Bool_Glob = Bool_Glob | Bool_Loc;
    Ch_2_Glob = 'B';
}

DHRY_REAL_CALL void Link_From_Glob(Bench_Record*& Ptr_Ref) {
    if (Ptr_Glob != nullptr) Ptr_Ref = Ptr_Glob->Ptr_Comp;
    // Besides setting Ptr_Ref, this changes the record Ptr_Glob points to. Int_Glob is 5 by then,
    // so Int_Comp becomes 5 + (10 + 2) = 17, the final value in the report.
    Sum_Plus_Two(10, Int_Glob, Ptr_Glob->Int_Comp);
}

DHRY_REAL_CALL void Adjust_Int(Integer& Int_Ref) {
    // In a run Int_Ref arrives as 1: 1 + 10 = 11, less 1 is 10, less Int_Glob (5) leaves 5.
    // Enum_Loc stays Enum_0, so the loop body runs once.
    Integer Int_Loc = Int_Ref + 10;
    Enum_Type Enum_Loc = Enum_0;
    do {
        if (Ch_1_Glob == 'A') {
            Int_Loc -= 1;
            Int_Ref = Int_Loc - Int_Glob;
            Enum_Loc = Enum_0;
        }
    } while (Enum_Loc != Enum_0);
}

DHRY_REAL_CALL void Update_Records(Bench_Record* Record) {
    // Held in a local because the link fields are rewritten below. Record is Ptr_Glob's own record
    // here, so the copy gives the second record its Discr and string, and the second record ends
    // up linked to itself.
    Bench_Record* Next = Record->Ptr_Comp;
    *Next = *Ptr_Glob;
    Record->Int_Comp = 5;
    Next->Int_Comp = Record->Int_Comp;
    Next->Ptr_Comp = Record->Ptr_Comp;
    Link_From_Glob(Next->Ptr_Comp);
    if (Next->Discr == Enum_0) {
        // Replaces the 5 copied above; Sum_Plus_Two then makes it 10 + (6 + 2) = 18. Map_Enum
        // turns the first record's Enum_2 into Enum_1 for the second.
        Next->Int_Comp = 6;
        Map_Enum(Record->Enum_Comp, Next->Enum_Comp);
        Next->Ptr_Comp = Ptr_Glob->Ptr_Comp;
        Sum_Plus_Two(Next->Int_Comp, 10, Next->Int_Comp);
    } else {
        *Record = *Record->Ptr_Comp;
    }
}

int Dhrystone_Main(const char* Name, std::uint32_t (*Read_Clock_Ms)(),
                   Runs_Product_Precision Precision) {
    Program_Name = Name;
    Integer Int_1_Loc = 0;
    Integer Int_2_Loc = 0;
    Integer Int_3_Loc = 0;
    Enum_Type Enum_Loc = Enum_0;
    Text Str_1_Loc;
    Text Str_2_Loc = {};  // the report shows it empty when no run is made

    // Done before the header is printed, so a failed allocation leaves standard output empty.
    Set_Up_Records();
    std::strcpy(Str_1_Loc, "DHRYSTONE PROGRAM, 1'ST STRING");
    Arr_2_Glob[8][7] = 10;

    Print_Header();
    const Integer Number_Of_Runs = Read_Number_Of_Runs();
    std::printf("\n");
    std::printf("Execution starts, %d runs through Dhrystone\n", Number_Of_Runs);
    std::fflush(stdout);  // no output may fall between the clock readings

    Start_Ms = static_cast<Integer>(Read_Clock_Ms());
    // The body works on the enclosing locals by reference, so the last run's values reach the
    // report. A count below 1 makes no run.
    For_Each_Run(1, Number_Of_Runs, [&](Integer Run_Number) {
        Reset_Ch_1_Bool();
        Set_Bool_Ch_2();
        Int_1_Loc = 2;
        Int_2_Loc = 3;
        std::strcpy(Str_2_Loc, "DHRYSTONE PROGRAM, 2'ND STRING");
        Enum_Loc = Enum_1;
        Bool_Glob = Compare_Strings(Str_1_Loc, Str_2_Loc) ? 0 : 1;
        // One pass: Int_1_Loc goes from 2 to 3, and Int_3_Loc becomes 7, first as 5 * 2 - 3 and
        // then as 3 + (2 + 2).
        while (Int_1_Loc < Int_2_Loc) {
            Int_3_Loc = 5 * Int_1_Loc - Int_2_Loc;
            Sum_Plus_Two(Int_1_Loc, Int_2_Loc, Int_3_Loc);
            Int_1_Loc += 1;
        }
        Fill_Arrays(Arr_1_Glob, Arr_2_Glob, Int_1_Loc, Int_3_Loc);
        Update_Records(Ptr_Glob);
        for (Character Letter_Loc = 'A'; Letter_Loc <= Ch_2_Glob; ++Letter_Loc) {
            // The letters are 'A' and 'B', neither equal to 'C', so Compare_Chars returns Enum_0
            // while Enum_Loc is Enum_1. The branch is not entered, and Ch_1_Glob keeps its 'A'.
            if (Enum_Loc == Compare_Chars(Letter_Loc, 'C')) {
                Map_Enum(Enum_0, Enum_Loc);
                std::strcpy(Str_2_Loc, "DHRYSTONE PROGRAM, 3'RD STRING");
                Int_2_Loc = Run_Number;
                Int_Glob = Run_Number;
            }
        }
        // From 3 and 3: Int_2_Loc = 9, Int_1_Loc = 9 / 7 = 1, then Int_2_Loc = 7 * (9 - 7) - 1 =
        // 13.
        Int_2_Loc = Int_2_Loc * Int_1_Loc;
        Int_1_Loc = Int_2_Loc / Int_3_Loc;
        Int_2_Loc = 7 * (Int_2_Loc - Int_3_Loc) - Int_1_Loc;
        Use_Value(Int_2_Loc);
        Adjust_Int(Int_1_Loc);
    });
    End_Ms = static_cast<Integer>(Read_Clock_Ms());

    Print_Final_Values(Int_1_Loc, Int_2_Loc, Int_3_Loc, Enum_Loc, Str_1_Loc, Str_2_Loc);
    Print_Results(Number_Of_Runs, Precision);
    // Checked after the last print, so that lost output turns into a failing exit status.
    if (!standard_output_written(Program_Name)) return exit_output_lost;
    return 0;
}
