#include "qsort_generic.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr std::uint32_t insertion_limit = 32;  // arrays up to this length skip partitioning
constexpr std::uint32_t buffer_size = 1024;    // the largest element insertion can hold

unsigned char* element(unsigned char* base, std::uint32_t index, std::uint32_t size) {
    return base + static_cast<std::size_t>(index) * size;
}

void exchange_bytes(unsigned char* x, unsigned char* y, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) {
        const unsigned char held = x[i];
        x[i] = y[i];
        y[i] = held;
    }
}

// Splits around the value the middle element has now; the pivot pointer follows that element
// when an exchange moves it, so no copy of an element of unknown size is needed. Returns the
// number of elements in the left part.
std::uint32_t quick_sort_partition(unsigned char* base, std::uint32_t n, std::uint32_t size,
                                   QsortCompare compare) {
    const unsigned char* pivot = element(base, n / 2, size);
    unsigned char* left = base;
    unsigned char* right = element(base, n, size);
    std::uint32_t k = 0;
    for (;;) {
        while (compare(left, pivot) < 0) {
            left += size;
            ++k;
        }
        right -= size;
        while (compare(pivot, right) < 0) right -= size;
        if (left >= right) return k;
        exchange_bytes(left, right, size);
        if (pivot == left) {
            pivot = right;
        } else if (pivot == right) {
            pivot = left;
        }
        // Both cursors step past the exchanged pair. Rescanning the element just placed at the
        // right would split a run of equal keys one element at a time: quadratic time and a
        // recursion as deep as the array (a stack overflow for 100,000 equal elements).
        left += size;
        ++k;
    }
}

// Insertion growing a sorted run from the end towards the start: element c is compared in
// place with its followers, then moved once behind the last smaller one.
void quick_sort_insert_move(unsigned char* base, std::uint32_t n, std::uint32_t size,
                            QsortCompare compare) {
    unsigned char held[buffer_size];
    for (std::uint32_t c = n - 1; c-- > 0;) {
        unsigned char* current = element(base, c, size);
        std::uint32_t p = c;
        while (p < n - 1 && compare(current, element(base, p + 1, size)) > 0) ++p;
        if (p != c) {
            std::memcpy(held, current, size);
            std::memmove(current, current + size, static_cast<std::size_t>(p - c) * size);
            std::memcpy(element(base, p, size), held, size);
        }
    }
}

// Insertion by exchanging neighbours, for elements too large for the buffer.
void quick_sort_insert_swap(unsigned char* base, std::uint32_t n, std::uint32_t size,
                            QsortCompare compare) {
    for (std::uint32_t i = 1; i < n; ++i) {
        for (std::uint32_t j = i;
             j > 0 && compare(element(base, j, size), element(base, j - 1, size)) < 0; --j) {
            exchange_bytes(element(base, j, size), element(base, j - 1, size), size);
        }
    }
}

void quick_sort_sub(unsigned char* base, std::uint32_t n, std::uint32_t size,
                    QsortCompare compare) {
    if (n > insertion_limit) {
        const std::uint32_t k = quick_sort_partition(base, n, size, compare);
        quick_sort_sub(base, k, size, compare);
        quick_sort_sub(element(base, k, size), n - k, size, compare);
    } else if (n <= 1) {
        return;
    } else if (size <= buffer_size) {
        quick_sort_insert_move(base, n, size, compare);
    } else {
        quick_sort_insert_swap(base, n, size, compare);
    }
}

}  // namespace

void QSORT(void* base, std::uint32_t count, std::uint32_t size, QsortCompare compare) {
    if (base == nullptr || size == 0 || compare == nullptr) return;
    quick_sort_sub(static_cast<unsigned char*>(base), count, size, compare);
}
