// The sort routines whose speed sortbench measures. Each sorts an array of signed 32-bit
// integers ascending, in place, without allocating; none keeps state between calls.
#pragma once

#include <cstdint>

// The shape of every sort routine: the array's first element and its element count.
using SortRoutine = void (*)(std::int32_t* first, std::uint32_t count);

// Straight insertion; the small-array stage of ex_quick_sort.
void insert_sort(std::int32_t* a, std::uint32_t n);

// Shell sort with the gaps 1, 4, 13, 40, ... (h = 3h + 1), exchanging pairs.
void shell_sort(std::int32_t* a, std::uint32_t n);

// Comb sort, the gap shrunk by 10/13 after each pass.
void comb_sort(std::int32_t* a, std::uint32_t n);

// Quicksort around the middle element that hands arrays of up to 32 elements to insertion.
void ex_quick_sort(std::int32_t* a, std::uint32_t n);

// The standard library's qsort with qsort_cmp.
void c_qsort(std::int32_t* a, std::uint32_t n);

// The kit's own general-purpose QSORT with qsort_cmp.
void my_QSORT(std::int32_t* a, std::uint32_t n);

// qsort's comparison for two signed 32-bit integers: the first minus the second. Its sign is
// right while the difference fits in 32 bits; the harness's values (0 to 10,035,199) always do.
std::int32_t qsort_cmp(const void* first, const void* second);
