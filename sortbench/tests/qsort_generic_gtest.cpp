#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "qsort_generic.h"
#include "sort_routines.h"

namespace {

// Elements of size bytes in one byte vector. Size 1: the byte is the key. Size 4: the key, a
// signed 32-bit value. Larger: the key, the element's input position, then filler bytes made
// from that position, so that an element torn apart or half moved shows.
struct Elements {
    std::uint32_t size;
    std::vector<unsigned char> bytes;
};

std::int32_t key_of(const unsigned char* element, std::uint32_t size) {
    if (size == 1) return element[0];
    std::int32_t key = 0;
    std::memcpy(&key, element, sizeof key);
    return key;
}

unsigned char filler(std::uint32_t position, std::uint32_t offset) {
    return static_cast<unsigned char>(position * 131 + offset);
}

Elements make_elements(const std::vector<std::int32_t>& keys, std::uint32_t size) {
    Elements elements{size, std::vector<unsigned char>(keys.size() * size)};
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        unsigned char* element = elements.bytes.data() + static_cast<std::size_t>(i) * size;
        if (size == 1) {
            element[0] = static_cast<unsigned char>(keys[i]);
            continue;
        }
        std::memcpy(element, &keys[i], 4);
        if (size < 8) continue;
        std::memcpy(element + 4, &i, 4);
        for (std::uint32_t offset = 8; offset < size; ++offset) element[offset] = filler(i, offset);
    }
    return elements;
}

std::int32_t compare_keys_1(const void* first, const void* second) {
    return key_of(static_cast<const unsigned char*>(first), 1) -
           key_of(static_cast<const unsigned char*>(second), 1);
}

std::uint32_t compare_size = 0;
std::int32_t compare_keys(const void* first, const void* second) {
    const std::int32_t a = key_of(static_cast<const unsigned char*>(first), compare_size);
    const std::int32_t b = key_of(static_cast<const unsigned char*>(second), compare_size);
    return (a > b) - (a < b);
}

std::vector<std::int32_t> make_keys(int pattern, std::uint32_t n, std::uint32_t size) {
    std::vector<std::int32_t> keys(n);
    std::mt19937 generator(n + size);
    const std::int32_t spread = size == 1 ? 255 : static_cast<std::int32_t>(n) / 4 + 3;
    std::uniform_int_distribution<std::int32_t> few(0, spread);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        switch (pattern) {
            case 0:
                keys[i] = size == 1 ? index % 256 : index;
                break;  // ascending
            case 1:
                keys[i] = size == 1 ? 255 - index % 256 : 100000 - index;
                break;  // descending
            case 2:
                keys[i] = few(generator);
                break;  // duplicates
            default:
                keys[i] = 9;
                break;  // all equal
        }
    }
    if (size == 1 && pattern == 0) std::sort(keys.begin(), keys.end());
    return keys;
}

void expect_sorted_like_std_sort(const Elements& sorted, const std::vector<std::int32_t>& keys) {
    std::vector<std::int32_t> expected = keys;
    if (sorted.size == 1) {
        for (std::int32_t& key : expected) key = static_cast<unsigned char>(key);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<bool> seen(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const unsigned char* element = sorted.bytes.data() + i * sorted.size;
        ASSERT_EQ(key_of(element, sorted.size), expected[i]) << "at " << i;
        if (sorted.size < 8) continue;
        std::uint32_t position = 0;
        std::memcpy(&position, element + 4, 4);
        ASSERT_LT(position, keys.size());
        ASSERT_FALSE(seen[position]) << "element " << position << " twice";
        seen[position] = true;
        ASSERT_EQ(key_of(element, sorted.size), keys[position]);
        for (std::uint32_t offset = 8; offset < sorted.size; ++offset)
            ASSERT_EQ(element[offset], filler(position, offset)) << "element " << position;
    }
}

class ElementSize : public testing::TestWithParam<std::uint32_t> {};

// Sizes 1 and 4 and 1024 sort their small parts with the buffered insertion, 1025 with the
// exchange insertion.
TEST_P(ElementSize, QsortSortsLikeStdSort) {
    const std::uint32_t size = GetParam();
    std::vector<std::uint32_t> lengths = {0, 1, 2, 17, 18, 32, 33, 40, 100, 128, 1000};
    if (size == 4) lengths.push_back(100003);
    for (const std::uint32_t n : lengths) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " pattern=" << pattern);
            const std::vector<std::int32_t> keys = make_keys(pattern, n, size);
            Elements elements = make_elements(keys, size);
            compare_size = size;
            QSORT(elements.bytes.data(), n, size, size == 1 ? compare_keys_1 : compare_keys);
            expect_sorted_like_std_sort(elements, keys);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ElementSize, testing::Values(1u, 4u, 1024u, 1025u));

// Up to 32 elements are only insertion-sorted, and both insertions keep equal keys in order.
TEST(Qsort, InsertionKeepsEqualElementsInOrder) {
    for (const std::uint32_t size : {1024u, 1025u}) {
        SCOPED_TRACE(size);
        std::vector<std::int32_t> keys;
        for (std::int32_t i = 0; i < 32; ++i) keys.push_back((i * 7) % 3);
        Elements elements = make_elements(keys, size);
        compare_size = size;
        QSORT(elements.bytes.data(), 32, size, compare_keys);
        for (std::uint32_t i = 1; i < 32; ++i) {
            const unsigned char* before = elements.bytes.data() + (i - 1) * size;
            const unsigned char* after = before + size;
            ASSERT_LE(key_of(before, size), key_of(after, size));
            std::uint32_t position_before = 0;
            std::uint32_t position_after = 0;
            std::memcpy(&position_before, before + 4, 4);
            std::memcpy(&position_after, after + 4, 4);
            if (key_of(before, size) == key_of(after, size)) {
                EXPECT_LT(position_before, position_after);
            }
        }
    }
}

// The key pairs each comparison was given, in call order; keys are read unaligned, as elements
// of 1025 bytes are.
std::vector<std::pair<std::int32_t, std::int32_t>> compared;
std::int32_t recording_qsort_cmp(const void* first, const void* second) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, second, sizeof b);
    compared.emplace_back(a, b);
    return (a > b) - (a < b);
}

// The buffered insertion compares each element, from the end, with its follower; the exchange
// insertion compares each element, from the start, with its predecessor.
TEST(Qsort, ElementsUpTo1024BytesAreInsertedThroughTheBuffer) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> buffered = {{1, 2}, {0, 1}};
    const std::vector<std::pair<std::int32_t, std::int32_t>> exchanged = {{1, 0}, {2, 1}};
    for (const std::uint32_t size : {4u, 1024u, 1025u}) {
        SCOPED_TRACE(size);
        Elements elements = make_elements({0, 1, 2}, size);
        compared.clear();
        QSORT(elements.bytes.data(), 3, size, recording_qsort_cmp);
        EXPECT_EQ(compared, size <= 1024 ? buffered : exchanged);
    }
}

// my_QSORT is QSORT(a, n, 4, qsort_cmp); here qsort_cmp is reached through a recorder.
TEST(Qsort, FortyAscendingIntegersTake79Comparisons) {
    std::vector<std::int32_t> values(40);
    for (std::int32_t i = 0; i < 40; ++i) values[static_cast<std::size_t>(i)] = i;
    compared.clear();
    QSORT(values.data(), 40, 4, recording_qsort_cmp);
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    for (std::int32_t l = 0; l <= 20; ++l) expected.emplace_back(l, 20);      // left scan: 21
    for (std::int32_t r = 39; r >= 20; --r) expected.emplace_back(20, r);     // right scan: 20
    for (std::int32_t c = 18; c >= 0; --c) expected.emplace_back(c, c + 1);   // left part 0..19
    for (std::int32_t c = 38; c >= 20; --c) expected.emplace_back(c, c + 1);  // right part 20..39
    EXPECT_EQ(compared.size(), 79u);
    EXPECT_EQ(compared, expected);
}

// A run of equal keys is split in the middle: n log n comparisons, not n squared / 2.
TEST(Qsort, EqualKeysAreSplitInTheMiddle) {
    std::vector<std::int32_t> values(100003, 5);
    compared.clear();
    QSORT(values.data(), 100003, 4, recording_qsort_cmp);
    EXPECT_LT(compared.size(), 2500000u);
}

TEST(Qsort, NullBaseZeroSizeOrNullComparisonTouchesNothing) {
    std::vector<std::int32_t> values = {5, 4, 3, 2, 1};
    const std::vector<std::int32_t> untouched = values;
    compared.clear();
    QSORT(nullptr, 5, 4, recording_qsort_cmp);
    QSORT(values.data(), 5, 0, recording_qsort_cmp);
    QSORT(values.data(), 5, 4, nullptr);
    EXPECT_TRUE(compared.empty());
    EXPECT_EQ(values, untouched);
}

}  // namespace
