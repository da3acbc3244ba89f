/*
 * Tests the sort routines from two sides. The parameterized test runs the entries of routines over
 * several lengths and patterns and compares the results with std::sort. The later tests run the
 * _body functions on Probe elements, whose operator< reports to the global comparison_log, so that
 * gap sequences, partition steps and comparison counts can be checked exactly. The log must be
 * empty before a body whose comparisons are checked: ascending_probes clears it, and tests that
 * build their own probes and read the log clear it themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sort_routine_bodies.h"
#include "sort_routines.h"

namespace {

enum class Pattern { ascending, descending, random_with_duplicates, all_equal };

std::vector<std::int32_t> make_input(Pattern pattern, std::uint32_t n) {
    std::vector<std::int32_t> values(n);
    // Seeded with the length, so a failing length meets the same values again on the next run.
    std::mt19937 generator(n);
    // Few distinct values, so that duplicates abound; the differences stay within qsort_cmp's
    // 32-bit contract.
    std::uniform_int_distribution<std::int32_t> few(-(static_cast<std::int32_t>(n) / 4) - 3,
                                                    static_cast<std::int32_t>(n) / 4 + 3);
    for (std::uint32_t i = 0; i < n; ++i) {
        switch (pattern) {
            case Pattern::ascending:
                values[i] = static_cast<std::int32_t>(i) - 7;
                break;
            case Pattern::descending:
                values[i] = 1000000 - static_cast<std::int32_t>(i);
                break;
            case Pattern::random_with_duplicates:
                values[i] = few(generator);
                break;
            case Pattern::all_equal:
                values[i] = 42;
                break;
        }
    }
    return values;
}

struct Routine {
    const char* name;
    SortRoutine sort;
    std::uint32_t longest;  // insertion is quadratic: it is not given the large length
};

const Routine routines[] = {
    {"insert_sort", insert_sort, 1000}, {"shell_sort", shell_sort, 100003},
    {"comb_sort", comb_sort, 100003},   {"ex_quick_sort", ex_quick_sort, 100003},
    {"c_qsort", c_qsort, 100003},       {"my_QSORT", my_QSORT, 100003},
};

void PrintTo(const Routine& routine, std::ostream* out) { *out << routine.name; }

class EveryRoutine : public testing::TestWithParam<Routine> {};

TEST_P(EveryRoutine, SortsLikeStdSort) {
    // 17 and 18 lie on either side of the length where shell sort gains a second gap, 32 and 33 on
    // either side of where ex_quick_sort starts to partition.
    const std::uint32_t lengths[] = {0, 1, 2, 17, 18, 32, 33, 40, 100, 128, 1000, 100003};
    const Pattern patterns[] = {Pattern::ascending, Pattern::descending,
                                Pattern::random_with_duplicates, Pattern::all_equal};
    for (const std::uint32_t n : lengths) {
        if (n > GetParam().longest) continue;
        for (const Pattern pattern : patterns) {
            SCOPED_TRACE(testing::Message()
                         << "n=" << n << " pattern=" << static_cast<int>(pattern));
            std::vector<std::int32_t> values = make_input(pattern, n);
            std::vector<std::int32_t> expected = values;
            std::sort(expected.begin(), expected.end());
            // One guard element on each side: a routine must stay within its n elements.
            values.insert(values.begin(), -99999999);
            // Less than any input value, so a sort that took in one element too many at the end
            // would move it.
            values.push_back(-88888888);
            // The pointer is taken after both insertions, since either may move the storage. With
            // n = 0 it points at the back guard, which must stay put.
            GetParam().sort(values.data() + 1, n);
            EXPECT_EQ(values.front(), -99999999);
            EXPECT_EQ(values.back(), -88888888);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), values.begin() + 1));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routines, EveryRoutine, testing::ValuesIn(routines),
                         [](const testing::TestParamInfo<Routine>& info) {
                             // Becomes part of the test name, where googletest accepts only
                             // letters, digits and underscores.
                             return info.param.name;
                         });

// The exact difference is checked, not just its sign. The last case is near the edge: -2000000000
// still fits in 32 bits, while values 3000000000 apart would overflow.
TEST(QsortCmp, IsTheFirstValueMinusTheSecond) {
    const struct {
        std::int32_t first, second, result;
    } cases[] = {
        {0, 0, 0},
        {3, 5, -2},
        {5, 3, 2},
        {-7, 7, -14},
        {10035199, 0, 10035199},
        {0, 10035199, -10035199},
        {-1000000000, 1000000000, -2000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qsort_cmp(&c.first, &c.second), c.result) << c.first << " vs " << c.second;
    }
}

// An element that records each comparison made with "<": the two values, in operand order.
struct ComparisonLog {
    std::vector<std::pair<std::int32_t, std::int32_t>> first_pairs;  // the first few, in order
    std::vector<std::int32_t> distance_runs;  // left minus right value, consecutive repeats merged
    std::uint64_t count = 0;
};

ComparisonLog comparison_log;

struct Probe {
    std::int32_t value;
    std::int32_t id;  // where the value stood in the input, for stability checks
};

// This is Probe's only comparison operator, so a body has to compare through it. Operand order is
// kept: v < a[r] with values 16 and 32 logs the pair (16, 32) and the distance -16.
bool operator<(const Probe& left, const Probe& right) {
    ComparisonLog& log = comparison_log;
    ++log.count;
    // Capped so that a run over 100003 elements does not store every pair; the longest prefix a
    // test reads is 34.
    if (log.first_pairs.size() < 200) log.first_pairs.emplace_back(left.value, right.value);
    const std::int32_t distance = left.value - right.value;
    if (log.distance_runs.empty() || log.distance_runs.back() != distance)
        log.distance_runs.push_back(distance);
    return left.value < right.value;
}

std::vector<Probe> ascending_probes(std::uint32_t n) {
    std::vector<Probe> probes(n);
    for (std::uint32_t i = 0; i < n; ++i)
        probes[i] = {static_cast<std::int32_t>(i), static_cast<std::int32_t>(i)};
    comparison_log = {};
    return probes;
}

// On ascending input nothing moves and every comparison of a gap h is between values h apart,
// so the merged distances are the gap sequence.
TEST(ShellSort, GapSequences) {
    // Each gap is three times the next smaller one plus 1: 1, 4, 13, 40, 121.
    const std::pair<std::uint32_t, std::vector<std::int32_t>> cases[] = {
        {17, {1}},
        {18, {4, 1}},
        {100, {13, 4, 1}},
        {128, {40, 13, 4, 1}},
        {1000000, {265720, 88573, 29524, 9841, 3280, 1093, 364, 121, 40, 13, 4, 1}},
    };
    for (const auto& [n, gaps] : cases) {
        SCOPED_TRACE(n);
        std::vector<Probe> probes = ascending_probes(n);
        shell_sort_body(probes.data(), n);
        EXPECT_EQ(comparison_log.distance_runs, gaps);
        std::uint64_t comparisons = 0;
        // Each element from index gap on is compared once with the one gap places to its left: for
        // n = 18 that is (18 - 4) + (18 - 1) = 31.
        for (const std::int32_t gap : gaps) comparisons += n - static_cast<std::uint32_t>(gap);
        EXPECT_EQ(comparison_log.count, comparisons);
    }
}

TEST(CombSort, GapSequences) {
    // The gaps fit division by 1.3, rounded down: 10 gives 7, then 5, 3, 2 and 1. Repeated gap-1
    // passes would merge into one run, so their number does not show here.
    const std::pair<std::uint32_t, std::vector<std::int32_t>> cases[] = {
        {2, {1}}, {3, {2, 1}}, {10, {7, 5, 3, 2, 1}}};
    for (const auto& [n, gaps] : cases) {
        SCOPED_TRACE(n);
        std::vector<Probe> probes = ascending_probes(n);
        comb_sort_body(probes.data(), n);
        EXPECT_EQ(comparison_log.distance_runs, gaps);
    }
}

TEST(CombSort, TenAscendingElementsTake32Comparisons) {
    std::vector<Probe> probes = ascending_probes(10);
    comb_sort_body(probes.data(), 10);
    // A pass with gap h makes 10 - h comparisons for the gaps 7, 5, 3, 2 and 1; ascending input
    // needs the gap-1 pass just once.
    EXPECT_EQ(comparison_log.count, 3u + 5 + 7 + 8 + 9);
}

// {1, 2, 0}: the gap-2 pass exchanges 1 and 0, the first gap-1 pass exchanges 2 and 1, and a
// second gap-1 pass finds nothing to exchange: 1 + 2 + 2 comparisons.
TEST(CombSort, GapOneRepeatsUntilAPassExchangesNothing) {
    std::vector<Probe> probes = {{1, 0}, {2, 1}, {0, 2}};
    comparison_log = {};
    comb_sort_body(probes.data(), 3);
    // The element further right is the left operand. The array goes from 1 2 0 to 0 2 1 to 0 1 2.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
        {0, 1}, {2, 0}, {1, 2}, {1, 0}, {2, 1}};
    EXPECT_EQ(comparison_log.first_pairs, expected);
    EXPECT_EQ(probes[0].value, 0);
    EXPECT_EQ(probes[1].value, 1);
    EXPECT_EQ(probes[2].value, 2);
}

TEST(ExQuickSort, ThirtyTwoElementsAreSortedByInsertionAlone) {
    std::vector<Probe> probes = ascending_probes(32);
    ex_quick_sort_body(probes.data(), 32);
    EXPECT_EQ(comparison_log.count, 31u);
    EXPECT_EQ(comparison_log.distance_runs,
              std::vector<std::int32_t>{1});  // held value vs. its left neighbour
}

TEST(ExQuickSort, ThirtyThreeElementsArePartitionedOnceAroundTheMiddle) {
    std::vector<Probe> probes = ascending_probes(33);
    ex_quick_sort_body(probes.data(), 33);
    std::vector<std::pair<std::int32_t, std::int32_t>> partition;
    // Both scans stop at the middle element, which is not less than itself: 17 comparisons each,
    // 34 together.
    for (std::int32_t l = 0; l <= 16; ++l) partition.emplace_back(l, 16);   // a[l] < v
    for (std::int32_t r = 32; r >= 16; --r) partition.emplace_back(16, r);  // v < a[r]
    const std::vector<std::pair<std::int32_t, std::int32_t>> first(
        comparison_log.first_pairs.begin(), comparison_log.first_pairs.begin() + 34);
    EXPECT_EQ(first, partition);
    // Then insertion of a[0..15] and of a[16..32].
    EXPECT_EQ(comparison_log.count, 34u + 15 + 16);
}

// A run of equal values is split in the middle: n log n comparisons, not n squared / 2.
TEST(ExQuickSort, EqualValuesAreSplitInTheMiddle) {
    std::vector<Probe> probes(100003, Probe{5, 0});
    comparison_log = {};
    ex_quick_sort_body(probes.data(), 100003);
    // 100003 times its base-2 logarithm is about 1.66 million, so the bound leaves some room; n
    // squared / 2 would be about 5 billion.
    EXPECT_LT(comparison_log.count, 2500000u);
}

TEST(InsertSort, EqualElementsKeepTheirOrder) {
    std::vector<Probe> probes;
    // The values run 0, 2, 4, 1, 3 and repeat, so each occurs eight times with rising ids.
    for (std::int32_t i = 0; i < 40; ++i) probes.push_back({(i * 7) % 5, i});
    insert_sort_body(probes.data(), 40);
    for (std::size_t i = 1; i < probes.size(); ++i) {
        ASSERT_LE(probes[i - 1].value, probes[i].value);
        if (probes[i - 1].value == probes[i].value) {
            EXPECT_LT(probes[i - 1].id, probes[i].id);
        }
    }
}

}  // namespace
