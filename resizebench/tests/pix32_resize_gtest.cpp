#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pix32_resize.h"
#include "test_names.h"

namespace {

using Image = std::vector<std::uint32_t>;
using Routine = void (*)(std::uint32_t*, std::uint32_t, std::uint32_t, const std::uint32_t*,
                         std::uint32_t, std::uint32_t);

constexpr std::uint32_t untouched = 0xDEADBEEFu;

// Builds a w x h image whose pixel (x, y) is pixel(x, y).
template <typename F>
Image image(std::uint32_t w, std::uint32_t h, F pixel) {
    Image result;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) result.push_back(pixel(x, y));
    }
    return result;
}

std::uint32_t channels(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3) {
    return c0 | c1 << 8 | c2 << 16 | c3 << 24;
}

struct ResizeCase {
    const char* what;
    Routine routine;
    std::uint32_t Ws, Hs;
    Image src;
    std::uint32_t Wd, Hd;
    Image expected;  // the whole destination buffer afterwards, pre-filled with `untouched`
};

Image run(const ResizeCase& c) {
    Image dst(c.expected.size(), untouched);
    c.routine(dst.data(), c.Wd, c.Hd, c.src.data(), c.Ws, c.Hs);
    return dst;
}

const Image four_untouched(4, untouched);
const Image two_by_two = {1, 2, 3, 4};

// Channel 0 of the 2x2 source: 0, 100 over 200, 40; enlarged to 3x3.
const Image enlarge_src = {0, 100, 200, 40};
const Image enlarge_3x3 = {0, 16, 83, 33, 42, 80, 166, 147, 69};

Image shifted(const Image& img, unsigned bits) {
    Image result;
    for (std::uint32_t p : img) result.push_back(p << bits);
    return result;
}

// 4x4 source of 2x2 blocks {1, 2, 5, 6} (mean 3.5) and {3, 4, 7, 9} (mean 5.75), in channels 0
// and 3.
const Image blocks_src = {1, 2, 3, 4, 5, 6, 7, 9, 3, 4, 1, 2, 7, 9, 5, 6};
Image in_channels_0_and_3(const Image& img) {
    Image result;
    for (std::uint32_t p : img) result.push_back(p | p << 24);
    return result;
}

// A source that rises by 10 per column in channels 0 and 3 and by 10 per row in channel 1:
// bilinear samples of it are linear in the position, so the expected means are easy to work out.
Image ramps(std::uint32_t w, std::uint32_t h) {
    return image(
        w, h, [](std::uint32_t x, std::uint32_t y) { return channels(10 * x, 10 * y, 0, 10 * x); });
}
Image ramp_means(const std::vector<std::uint32_t>& by_column,
                 const std::vector<std::uint32_t>& by_row) {
    return image(static_cast<std::uint32_t>(by_column.size()),
                 static_cast<std::uint32_t>(by_row.size()), [&](std::uint32_t x, std::uint32_t y) {
                     return channels(by_column[x], by_row[y], 0, by_column[x]);
                 });
}

// 5x5 source: x + 10 y inside the first 4x4, 255 in the last column and row.
const Image five_by_five = image(
    5, 5, [](std::uint32_t x, std::uint32_t y) { return (x == 4 || y == 4) ? 255u : x + 10 * y; });

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.what; }

const ResizeCase resize_cases[] = {
    {"zero source width", pix32_resize, 0, 2, two_by_two, 2, 2, four_untouched},
    {"zero source height", pix32_resize, 2, 0, two_by_two, 2, 2, four_untouched},
    {"zero destination width", pix32_resize, 2, 2, two_by_two, 0, 2, four_untouched},
    {"zero destination height", pix32_resize, 2, 2, two_by_two, 2, 0, four_untouched},
    {"block mean, zero source width", pix32_reducedsizeI, 0, 2, two_by_two, 2, 2, four_untouched},
    {"block mean, zero destination height", pix32_reducedsizeI, 2, 2, two_by_two, 2, 0,
     four_untouched},
    {"equal sizes copy",
     pix32_resize,
     3,
     2,
     {0x01020304u, 0xFFFFFFFFu, 0, 0x80FF7F01u, 0x00FF00FFu, 0xFE000001u},
     3,
     2,
     {0x01020304u, 0xFFFFFFFFu, 0, 0x80FF7F01u, 0x00FF00FFu, 0xFE000001u}},
    {"2x2 to 3x3 enlargement", pix32_resize, 2, 2, enlarge_src, 3, 3, enlarge_3x3},
    {"2x2 to 3x3 enlargement in channel 3", pix32_resize, 2, 2, shifted(enlarge_src, 24), 3, 3,
     shifted(enlarge_3x3, 24)},
    {"4x4 to 2x2 block means round down", pix32_resize, 4, 4, in_channels_0_and_3(blocks_src), 2, 2,
     in_channels_0_and_3({3, 5, 5, 3})},
    // nx = 3, ny = 2, stepx = 7/9, stepy = 5/6.
    {"7x5 to 3x3 fractional reduction", pix32_resize, 7, 5, ramps(7, 5), 3, 3,
     ramp_means({4, 26, 49}, {1, 15, 32})},
    // Halves the width exactly but enlarges the height: nx = 3, ny = 2, stepx = 2/3,
    // stepy = 3/10; the last row's second sample lies past the edge row. A block mean would
    // give 5 and 25 across.
    {"4x3 to 2x5 supersampled, not block-averaged", pix32_resize, 4, 3, ramps(4, 3), 2, 5,
     ramp_means({3, 21}, {0, 2, 8, 14, 19})},
    {"block mean called directly ignores the last column and row",
     pix32_reducedsizeI,
     5,
     5,
     five_by_five,
     2,
     2,
     {5, 7, 25, 27}},
    {"block mean from a narrower source writes nothing", pix32_reducedsizeI, 2, 2, two_by_two, 3, 1,
     Image(3, untouched)},
    {"block mean from a lower source writes nothing", pix32_reducedsizeI, 2, 2, two_by_two, 1, 3,
     Image(3, untouched)},
};

class ResizeCases : public testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeCases, WritesTheExpectedDestination) {
    EXPECT_EQ(run(GetParam()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Pix32, ResizeCases, testing::ValuesIn(resize_cases), NameByWhat());

// Sizes covering all three methods: enlargement, whole-multiple and equal sizes, fractional
// and mixed-direction supersampling.
struct Sizes {
    std::uint32_t Ws, Hs, Wd, Hd;
};
const Sizes property_sizes[] = {{5, 4, 13, 9}, {1, 1, 4, 3},  {12, 8, 4, 4},
                                {6, 6, 6, 6},  {13, 9, 5, 4}, {8, 3, 3, 7},
                                {7, 1, 2, 5},  {3, 7, 8, 2},  {64, 48, 192, 108}};

Image resized(const Image& src, const Sizes& s) {
    Image dst(s.Wd * s.Hd, untouched);
    pix32_resize(dst.data(), s.Wd, s.Hd, src.data(), s.Ws, s.Hs);
    return dst;
}

Image random_image(std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
    return image(w, h, [&](std::uint32_t, std::uint32_t) { return rng(); });
}

std::uint32_t channel(std::uint32_t p, unsigned k) { return (p >> (8 * k)) & 0xFFu; }

// A constant channel stays constant, except that a weighted sum of doubles can land a rounding
// error below the whole number, and truncation then gives one less. Block means are exact.
TEST(Pix32Properties, ConstantImageStaysConstantUpToTruncation) {
    for (const Sizes& s : property_sizes) {
        const bool whole_blocks =
            s.Ws >= s.Wd && s.Ws % s.Wd == 0 && s.Hs >= s.Hd && s.Hs % s.Hd == 0;
        for (std::uint32_t c : {0u, 1u, 77u, 128u, 254u, 255u}) {
            const Image dst = resized(Image(s.Ws * s.Hs, channels(c, 255 - c, c, c)), s);
            for (std::uint32_t p : dst) {
                for (unsigned k = 0; k < 4; ++k) {
                    const std::uint32_t want = k == 1 ? 255 - c : c;
                    const std::uint32_t got = channel(p, k);
                    if (whole_blocks) {
                        ASSERT_EQ(got, want)
                            << s.Ws << 'x' << s.Hs << " to " << s.Wd << 'x' << s.Hd;
                    } else {
                        ASSERT_TRUE(got == want || got + 1 == want)
                            << got << " for " << want << " at " << s.Ws << 'x' << s.Hs << " to "
                            << s.Wd << 'x' << s.Hd;
                    }
                }
            }
        }
    }
}

// Each channel is computed from the same channel of the source alone: masking a channel in the
// source gives that channel of the full result and zero elsewhere.
TEST(Pix32Properties, ChannelsNeverBleedIntoEachOther) {
    std::mt19937 rng(12345);
    for (const Sizes& s : property_sizes) {
        const Image src = random_image(s.Ws, s.Hs, rng);
        const Image full = resized(src, s);
        for (unsigned k = 0; k < 4; ++k) {
            const std::uint32_t mask = 0xFFu << (8 * k);
            Image only_k;
            for (std::uint32_t p : src) only_k.push_back(p & mask);
            const Image dst = resized(only_k, s);
            for (std::size_t i = 0; i < dst.size(); ++i) {
                ASSERT_EQ(dst[i], full[i] & mask) << "channel " << k << " pixel " << i;
            }
        }
    }
}

// All four channels, channel 3 included, follow one formula: rotating the channels of the
// source rotates those of the result.
TEST(Pix32Properties, ChannelsAreTreatedAlike) {
    std::mt19937 rng(777);
    const auto rotate = [](std::uint32_t p) { return p << 8 | p >> 24; };
    for (const Sizes& s : property_sizes) {
        const Image src = random_image(s.Ws, s.Hs, rng);
        Image rotated_src;
        for (std::uint32_t p : src) rotated_src.push_back(rotate(p));
        Image expected;
        for (std::uint32_t p : resized(src, s)) expected.push_back(rotate(p));
        EXPECT_EQ(resized(rotated_src, s), expected)
            << s.Ws << 'x' << s.Hs << " to " << s.Wd << 'x' << s.Hd;
    }
}

}  // namespace
