/*
 * Gives the sort templates and the two qsort-style functions one common signature, so that the
 * harness can keep them in a table and call them through a pointer.
 */
#include "sort_routines.h"

#include <cstdlib>
#include <type_traits>

#include "qsort_generic.h"
#include "sort_routine_bodies.h"

// qsort_cmp serves std::qsort and QSORT alike, whose comparisons return int.
static_assert(std::is_same_v<std::int32_t, int>);

void insert_sort(std::int32_t* a, std::uint32_t n) { insert_sort_body(a, n); }

void shell_sort(std::int32_t* a, std::uint32_t n) { shell_sort_body(a, n); }

void comb_sort(std::int32_t* a, std::uint32_t n) { comb_sort_body(a, n); }

void ex_quick_sort(std::int32_t* a, std::uint32_t n) { ex_quick_sort_body(a, n); }

// Shares its comparison and element size with my_QSORT, so the two timings differ by the sort
// behind them.
void c_qsort(std::int32_t* a, std::uint32_t n) { std::qsort(a, n, sizeof *a, qsort_cmp); }

void my_QSORT(std::int32_t* a, std::uint32_t n) { QSORT(a, n, sizeof *a, qsort_cmp); }

std::int32_t qsort_cmp(const void* first, const void* second) {
    // 3 and 7 give -4, so 3 goes first.
    return *static_cast<const std::int32_t*>(first) - *static_cast<const std::int32_t*>(second);
}
