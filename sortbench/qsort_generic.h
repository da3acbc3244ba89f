// QSORT: a general-purpose quicksort with the argument order of the standard qsort. It knows
// nothing of the element type: it compares only through the caller's function and moves
// elements only as bytes. It allocates nothing; its one working store is a 1024-byte buffer on
// the stack, and elements larger than that are moved by exchanges instead.
#pragma once

#include <cstdint>

// Negative, zero or positive as the first element is less than, equal to or greater than the
// second.
using QsortCompare = std::int32_t (*)(const void* first, const void* second);

// Sorts count elements of size bytes each, ascending by compare. A null base, a size of 0 or a
// null compare leaves everything untouched.
void QSORT(void* base, std::uint32_t count, std::uint32_t size, QsortCompare compare);
