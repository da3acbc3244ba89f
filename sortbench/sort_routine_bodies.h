// The bodies of the integer sort routines, written over the element type so that a test can
// instantiate them with an element that records its comparisons. sort_routines.cpp
// instantiates them for std::int32_t only, where every comparison is a plain signed "<".
#pragma once

#include <cstdint>
#include <utility>

template <typename Element>
void insert_sort_body(Element* a, std::uint32_t n) {
    for (std::uint32_t i = 1; i < n; ++i) {
        const Element v = a[i];
        std::uint32_t j = i;
        for (; j > 0 && v < a[j - 1]; --j) a[j] = a[j - 1];
        a[j] = v;
    }
}

template <typename Element>
void shell_sort_body(Element* a, std::uint32_t n) {
    std::uint32_t h = 1;
    while (h < n / 9) h = 3 * h + 1;
    for (; h > 0; h /= 3) {
        for (std::uint32_t i = h; i < n; ++i) {
            for (std::uint32_t j = i; j >= h && a[j] < a[j - h]; j -= h) std::swap(a[j], a[j - h]);
        }
    }
}

template <typename Element>
void comb_sort_body(Element* a, std::uint32_t n) {
    std::uint32_t gap = n * 10 / 13;
    for (;;) {
        bool exchanged = false;
        for (std::uint32_t i = 0; i + gap < n; ++i) {
            if (a[i + gap] < a[i]) {
                std::swap(a[i], a[i + gap]);
                exchanged = true;
            }
        }
        if (gap > 1) {
            gap = gap * 10 / 13;
        } else if (!exchanged) {
            return;
        }
    }
}

// Splits around a copy of the middle value. Both cursors step past an exchanged pair: leaving r
// on the element just placed there would split a run of equal values one element at a time
// (quadratic time, recursion as deep as the array). The left part recurses, the right part
// continues the loop.
template <typename Element>
void ex_quick_sort_body(Element* a, std::uint32_t n) {
    while (n > 32) {
        const Element v = a[n / 2];
        std::uint32_t l = 0;
        std::uint32_t r = n - 1;
        for (;;) {
            while (a[l] < v) ++l;
            while (v < a[r]) --r;
            if (l >= r) break;
            std::swap(a[l], a[r]);
            ++l;
            --r;
        }
        ex_quick_sort_body(a, l);
        a += l;
        n -= l;
    }
    if (n >= 2) insert_sort_body(a, n);
}
