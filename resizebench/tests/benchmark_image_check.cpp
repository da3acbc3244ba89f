// Checks that the benchmark's image, the 640x480 test image enlarged to 1920x1080, is one of the
// two evaluations the resize allows: plain double arithmetic throughout, or every formula with a
// 64-bit significand and its result rounded to double where it is stored. A plain program, not
// a GoogleTest one, so that the 32-bit x87 build runs it without compiling GoogleTest. Exit
// status 0 when the image is one of them.
#include <cstdint>
#include <cstdio>

#include "resize_benchmark.h"

namespace {

using Extended = long double;  // 64-bit significand on x87

// FNV-1a over the image's bytes, channel 0 first.
std::uint64_t image_hash(const std::uint32_t* image, std::uint32_t pixels) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        for (unsigned shift = 0; shift < 32; shift += 8) {
            hash ^= (image[i] >> shift) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// The image that plain double arithmetic gives (the SSE2 builds of GCC and clang).
constexpr std::uint64_t plain_double_hash = 0x5a2efebbedf506d1ull;

std::uint32_t channel_result(double value) {
    const auto c = static_cast<std::uint32_t>(value);
    return c > 255u ? 255u : c;
}

// The enlargement with a 64-bit significand, each named result rounded to double.
std::uint32_t extended_pixel(std::uint32_t x, std::uint32_t y) {
    constexpr std::uint32_t Ws = test_src_width;
    constexpr std::uint32_t Hs = test_src_height;
    const double rx = static_cast<double>(Ws) / static_cast<double>(test_dst_width);
    const double ry = static_cast<double>(Hs) / static_cast<double>(test_dst_height);
    double u = static_cast<double>(static_cast<Extended>(x) * rx - 0.5L);
    double v = static_cast<double>(static_cast<Extended>(y) * ry - 0.5L);
    if (u < 0.0) u = 0.0;
    if (v < 0.0) v = 0.0;
    const auto x0 = static_cast<std::uint32_t>(u);
    const auto y0 = static_cast<std::uint32_t>(v);
    const double fx = static_cast<double>(static_cast<Extended>(u) - x0);
    const double fy = static_cast<double>(static_cast<Extended>(v) - y0);
    const double gx = static_cast<double>(1.0L - fx);
    const double gy = static_cast<double>(1.0L - fy);
    const double w00 = static_cast<double>(static_cast<Extended>(gx) * gy);
    const double w10 = static_cast<double>(static_cast<Extended>(fx) * gy);
    const double w01 = static_cast<double>(static_cast<Extended>(gx) * fy);
    const double w11 = static_cast<double>(static_cast<Extended>(fx) * fy);
    const std::uint32_t x1 = x0 + 1 < Ws ? x0 + 1 : x0;
    const std::uint32_t y1 = y0 + 1 < Hs ? y0 + 1 : y0;
    const std::uint32_t p00 = test_buf[y0 * Ws + x0];
    const std::uint32_t p10 = test_buf[y0 * Ws + x1];
    const std::uint32_t p01 = test_buf[y1 * Ws + x0];
    const std::uint32_t p11 = test_buf[y1 * Ws + x1];
    std::uint32_t pixel = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const Extended sum = static_cast<Extended>((p00 >> shift) & 0xFFu) * w00 +
                             static_cast<Extended>((p10 >> shift) & 0xFFu) * w10 +
                             static_cast<Extended>((p01 >> shift) & 0xFFu) * w01 +
                             static_cast<Extended>((p11 >> shift) & 0xFFu) * w11;
        pixel |= channel_result(static_cast<double>(sum)) << shift;
    }
    return pixel;
}

// Pixels of the benchmark image that differ from the 64-bit-significand evaluation.
std::uint32_t differences_from_extended() {
    std::uint32_t differences = 0;
    for (std::uint32_t y = 0; y < test_dst_height; ++y) {
        for (std::uint32_t x = 0; x < test_dst_width; ++x) {
            if (test_buf2[y * test_dst_width + x] != extended_pixel(x, y)) ++differences;
        }
    }
    return differences;
}

}  // namespace

int main() {
    test_init1();
    test_1();
    const std::uint64_t hash = image_hash(test_buf2, test_dst_width * test_dst_height);
    if (hash == plain_double_hash) {
        std::printf("benchmark image: plain double evaluation\n");
        return 0;
    }
    const std::uint32_t differences = differences_from_extended();
    if (differences == 0) {
        std::printf("benchmark image: 64-bit significand, rounded to double where stored\n");
        return 0;
    }
    std::printf(
        "benchmark image (hash %016llx) is neither the plain double image (hash %016llx) nor the "
        "64-bit-significand evaluation: %u pixels differ from the latter\n",
        static_cast<unsigned long long>(hash), static_cast<unsigned long long>(plain_double_hash),
        differences);
    return 1;
}
