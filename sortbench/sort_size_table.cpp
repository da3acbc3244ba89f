#include "sort_harness.h"

// Array length and base count per row: each routine sorts about ten million elements a row.
// clang-format off
SizeRow size_table[size_table_rows] = {
#if !defined(SORTBENCH_SMALL_SIZE_TABLE) && !defined(SORTBENCH_COUNTED_SIZE_TABLE)
    {     10, 100000, {}},
    {     20,  50000, {}},
    {     30,  33333, {}},
    {     40,  25000, {}},
    {     50,  20000, {}},
    {     64,  15620, {}},
    {    100,  10000, {}},
    {    128,   7810, {}},
    {    256,   3900, {}},
    {    512,   1950, {}},
    {   1024,    980, {}},
    {  10000,    100, {}},
    { 100000,     10, {}},
    {1000000,      1, {}},
#elif defined(SORTBENCH_COUNTED_SIZE_TABLE)
    // For counting executed instructions only: a hundredth of the calls, at least ten, of the
    // same routines on the same ascending arrays. A call's count does not depend on how many
    // calls follow it, and a span's few fixed instructions stay below 0.01 % of a call's share.
    {     10,   1000, {}},
    {     20,    500, {}},
    {     30,    333, {}},
    {     40,    250, {}},
    {     50,    200, {}},
    {     64,    156, {}},
    {    100,    100, {}},
    {    128,     78, {}},
    {    256,     39, {}},
    {    512,     19, {}},
    {   1024,      9, {}},
    {  10000,      1, {}},
    { 100000,      1, {}},
    {1000000,      1, {}},
#else
    // For whole-program tests only: fourteen rows again, with 286,620 elements per routine
    // instead of 139,982,300, so that a run takes a fraction of a second in the sanitizer build
    // too (the full table takes about 8 s, 31 s there).
    {   10, 100, {}},
    {   20,  50, {}},
    {   30,  33, {}},
    {   40,  25, {}},
    {   50,  20, {}},
    {   64,  15, {}},
    {  100,  10, {}},
    {  128,   7, {}},
    {  256,   3, {}},
    {  512,   2, {}},
    { 1024,   1, {}},
    { 2000,   1, {}},
    { 5000,   1, {}},
    {10000,   1, {}},
#endif
};
// clang-format on
