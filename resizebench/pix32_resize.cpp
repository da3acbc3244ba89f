/*
 * Resizes images by computing each destination pixel as a weighted sum or mean of source pixels,
 * channel by channel in double precision. pix32_resize chooses among three paths from the two size
 * ratios: the two bilinear ones share bilinear_sample, while the block mean reads the source
 * pixels directly. Each path ends in pixel_from, so fractions are dropped once, when the finished
 * pixel is packed. No state is kept between calls.
 */
#include "pix32_resize.h"

namespace {

struct Channels {
    double c0, c1, c2, c3;
};

double channel_of(std::uint32_t pixel, unsigned shift) {
    return static_cast<double>((pixel >> shift) & 0xFFu);
}

// Truncates toward zero; a result above 255 is stored as 255.
std::uint32_t channel_result(double value) {
    // The cast is defined only while the truncated value fits 32 unsigned bits. The callers pass
    // means of channel values, which lie between 0 and 255 apart from rounding error.
    const auto c = static_cast<std::uint32_t>(value);
    return c > 255u ? 255u : c;
}

// Puts the channels back at the shifts channel_of took them from. The limit of 255 in
// channel_result keeps one channel from spilling into the next.
std::uint32_t pixel_from(const Channels& value) {
    return channel_result(value.c0) | channel_result(value.c1) << 8 |
           channel_result(value.c2) << 16 | channel_result(value.c3) << 24;
}

double weighted_channel(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11,
                        double w00, double w10, double w01, double w11, unsigned shift) {
    return channel_of(p00, shift) * w00 + channel_of(p10, shift) * w10 +
           channel_of(p01, shift) * w01 + channel_of(p11, shift) * w11;
}

// The four-neighbour weighted sum at source position (u, v). Past the last column or row the
// edge pixel stands in for its missing neighbour.
Channels bilinear_sample(const std::uint32_t* src, std::uint32_t Ws, std::uint32_t Hs, double u,
                         double v) {
    // Index 0 arrives here as -0.5. Unclamped, it would still truncate to column 0 but leave fx at
    // -0.5, giving one neighbour a negative weight and the other 1.5.
    if (u < 0.0) u = 0.0;
    if (v < 0.0) v = 0.0;
    const auto x0 = static_cast<std::uint32_t>(u);
    const auto y0 = static_cast<std::uint32_t>(v);
    const double fx = u - static_cast<double>(x0);
    const double fy = v - static_cast<double>(y0);
    const double gx = 1.0 - fx;
    const double gy = 1.0 - fy;
    // The four weights add up to 1, so a flat area keeps its value. With fx 0.25 and fy 0.5 they
    // are 0.375, 0.125, 0.375 and 0.125.
    const double w00 = gx * gy;
    const double w10 = fx * gy;
    const double w01 = gx * fy;
    const double w11 = fx * fy;
    // Both callers keep u below Ws - 0.5, so x0 is at most Ws - 1 and only the right-hand
    // neighbour can fall outside. Rows work the same way.
    const std::uint32_t x1 = x0 + 1 < Ws ? x0 + 1 : x0;
    const std::uint32_t y1 = y0 + 1 < Hs ? y0 + 1 : y0;
    const std::uint32_t p00 = src[y0 * Ws + x0];
    const std::uint32_t p10 = src[y0 * Ws + x1];
    const std::uint32_t p01 = src[y1 * Ws + x0];
    const std::uint32_t p11 = src[y1 * Ws + x1];
    return {weighted_channel(p00, p10, p01, p11, w00, w10, w01, w11, 0),
            weighted_channel(p00, p10, p01, p11, w00, w10, w01, w11, 8),
            weighted_channel(p00, p10, p01, p11, w00, w10, w01, w11, 16),
            weighted_channel(p00, p10, p01, p11, w00, w10, w01, w11, 24)};
}

// One sample per destination pixel; the destination index is scaled, not its centre.
void enlarge_bilinear(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd,
                      const std::uint32_t* src, std::uint32_t Ws, std::uint32_t Hs, double rx,
                      double ry) {
    for (std::uint32_t y = 0; y < Hd; ++y) {
        for (std::uint32_t x = 0; x < Wd; ++x) {
            // Doubling a width of 2 gives rx 0.5 and u of -0.5, 0, 0.5 and 1: the first is clamped
            // to 0 and the third mixes both columns equally.
            const double u = static_cast<double>(x) * rx - 0.5;
            const double v = static_cast<double>(y) * ry - 0.5;
            dst[y * Wd + x] = pixel_from(bilinear_sample(src, Ws, Hs, u, v));
        }
    }
}

// Samples per destination pixel in one direction: one more than the whole part of the ratio,
// and at least two.
std::uint32_t samples_for_ratio(double ratio) {
    // The count always exceeds the ratio, so samples lie less than one source pixel apart and no
    // column or row is stepped over. A ratio of 2.5 gives 3 samples; 0.5, possible when only the
    // other direction shrinks, gives 2.
    const std::uint32_t n = static_cast<std::uint32_t>(ratio) + 1;
    return n < 2 ? 2 : n;
}

// The mean of nx * ny bilinear samples per destination pixel, starting at the scaled index and
// advancing by one step.
void supersample_bilinear(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd,
                          const std::uint32_t* src, std::uint32_t Ws, std::uint32_t Hs, double rx,
                          double ry) {
    const std::uint32_t nx = samples_for_ratio(rx);
    const std::uint32_t ny = samples_for_ratio(ry);
    // Going from 3 columns to 2 gives rx 1.5, nx 2 and a step of 0.75. The samples fall at -0.5
    // (clamped to 0) and 0.25 for the first pixel, 1 and 1.75 for the second.
    const double stepx = static_cast<double>(Ws) / static_cast<double>(Wd * nx);
    const double stepy = static_cast<double>(Hs) / static_cast<double>(Hd * ny);
    const double samples = static_cast<double>(nx * ny);
    for (std::uint32_t y = 0; y < Hd; ++y) {
        for (std::uint32_t x = 0; x < Wd; ++x) {
            Channels total = {0.0, 0.0, 0.0, 0.0};
            for (std::uint32_t n = 0; n < ny; ++n) {
                // Samples are numbered across the whole image, and each position is a product of
                // that number, so rounding errors do not build up as they would by adding steps.
                const std::uint32_t i = y * ny + n;
                for (std::uint32_t m = 0; m < nx; ++m) {
                    const std::uint32_t j = x * nx + m;
                    const double u = static_cast<double>(j) * stepx - 0.5;
                    const double v = static_cast<double>(i) * stepy - 0.5;
                    const Channels s = bilinear_sample(src, Ws, Hs, u, v);
                    total = {s.c0 + total.c0, s.c1 + total.c1, s.c2 + total.c2, s.c3 + total.c3};
                }
            }
            dst[y * Wd + x] = pixel_from(
                {total.c0 / samples, total.c1 / samples, total.c2 / samples, total.c3 / samples});
        }
    }
}

}  // namespace

void pix32_reducedsizeI(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd,
                        const std::uint32_t* src, std::uint32_t Ws, std::uint32_t Hs) {
    if (Ws == 0 || Hs == 0 || Wd == 0 || Hd == 0) return;
    const std::uint32_t sx = Ws / Wd;
    const std::uint32_t sy = Hs / Hd;
    // A zero block side would make the division below 0 / 0, whose result cannot be converted to
    // an integer.
    if (sx == 0 || sy == 0) return;
    const double block = static_cast<double>(sx * sy);
    for (std::uint32_t y = 0; y < Hd; ++y) {
        for (std::uint32_t x = 0; x < Wd; ++x) {
            Channels sum = {0.0, 0.0, 0.0, 0.0};
            for (std::uint32_t n = 0; n < sy; ++n) {
                const std::uint32_t row = y * sy + n;
                for (std::uint32_t m = 0; m < sx; ++m) {
                    const std::uint32_t p = src[row * Ws + x * sx + m];
                    sum = {sum.c0 + channel_of(p, 0), sum.c1 + channel_of(p, 8),
                           sum.c2 + channel_of(p, 16), sum.c3 + channel_of(p, 24)};
                }
            }
            // Channel values 10, 11, 11 and 11 sum to 43; divided by 4 that is 10.75, stored as
            // 10.
            dst[y * Wd + x] =
                pixel_from({sum.c0 / block, sum.c1 / block, sum.c2 / block, sum.c3 / block});
        }
    }
}

void pix32_resize(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd, const std::uint32_t* src,
                  std::uint32_t Ws, std::uint32_t Hs) {
    // Must come before the ratios and the remainders below, which divide by Wd and Hd.
    if (Ws == 0 || Hs == 0 || Wd == 0 || Hd == 0) return;
    const double rx = static_cast<double>(Ws) / static_cast<double>(Wd);
    const double ry = static_cast<double>(Hs) / static_cast<double>(Hd);
    // Both directions must enlarge. Going from 4 x 4 to 4 x 8 has rx 1 and ry 0.5, and 4 % 8 is 4,
    // not 0, so it is supersampled. An enlarging direction thus never reaches the block mean,
    // which would write nothing for it.
    if (rx < 1.0 && ry < 1.0) {
        enlarge_bilinear(dst, Wd, Hd, src, Ws, Hs, rx, ry);
    } else if (Ws % Wd == 0 && Hs % Hd == 0) {
        pix32_reducedsizeI(dst, Wd, Hd, src, Ws, Hs);
    } else {
        supersample_bilinear(dst, Wd, Hd, src, Ws, Hs, rx, ry);
    }
}
