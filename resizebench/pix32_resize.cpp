#include "pix32_resize.h"

namespace {

double channel_of(std::uint32_t pixel, unsigned k) {
    return static_cast<double>((pixel >> (8 * k)) & 0xFFu);
}

// Truncates toward zero; a result above 255 is stored as 255.
std::uint32_t channel_result(double value) {
    const auto c = static_cast<std::uint32_t>(value);
    return c > 255u ? 255u : c;
}

std::uint32_t pixel_from_channels(const double value[4]) {
    return channel_result(value[0]) | channel_result(value[1]) << 8 |
           channel_result(value[2]) << 16 | channel_result(value[3]) << 24;
}

// The four-neighbour weighted sum at source position (u, v), channel by channel. Past the last
// column or row the edge pixel stands in for its missing neighbour.
void bilinear_sample(const std::uint32_t* src, std::uint32_t Ws, std::uint32_t Hs, double u,
                     double v, double sum[4]) {
    if (u < 0.0) u = 0.0;
    if (v < 0.0) v = 0.0;
    const auto x0 = static_cast<std::uint32_t>(u);
    const auto y0 = static_cast<std::uint32_t>(v);
    const double fx = u - static_cast<double>(x0);
    const double fy = v - static_cast<double>(y0);
    const double gx = 1.0 - fx;
    const double gy = 1.0 - fy;
    const double w00 = gx * gy;
    const double w10 = fx * gy;
    const double w01 = gx * fy;
    const double w11 = fx * fy;
    const std::uint32_t x1 = x0 + 1 < Ws ? x0 + 1 : x0;
    const std::uint32_t y1 = y0 + 1 < Hs ? y0 + 1 : y0;
    const std::uint32_t p00 = src[y0 * Ws + x0];
    const std::uint32_t p10 = src[y0 * Ws + x1];
    const std::uint32_t p01 = src[y1 * Ws + x0];
    const std::uint32_t p11 = src[y1 * Ws + x1];
    for (unsigned k = 0; k < 4; ++k) {
        sum[k] = channel_of(p00, k) * w00 + channel_of(p10, k) * w10 +
                 channel_of(p01, k) * w01 + channel_of(p11, k) * w11;
    }
}

// One sample per destination pixel; the destination index is scaled, not its centre.
void enlarge_bilinear(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd,
                      const std::uint32_t* src, std::uint32_t Ws, std::uint32_t Hs, double rx,
                      double ry) {
    for (std::uint32_t y = 0; y < Hd; ++y) {
        for (std::uint32_t x = 0; x < Wd; ++x) {
            const double u = static_cast<double>(x) * rx - 0.5;
            const double v = static_cast<double>(y) * ry - 0.5;
            double sum[4];
            bilinear_sample(src, Ws, Hs, u, v, sum);
            dst[y * Wd + x] = pixel_from_channels(sum);
        }
    }
}

// Samples per destination pixel in one direction: one more than the whole part of the ratio,
// and at least two.
std::uint32_t samples_for_ratio(double ratio) {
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
    const double stepx = static_cast<double>(Ws) / static_cast<double>(Wd * nx);
    const double stepy = static_cast<double>(Hs) / static_cast<double>(Hd * ny);
    const double samples = static_cast<double>(nx * ny);
    for (std::uint32_t y = 0; y < Hd; ++y) {
        for (std::uint32_t x = 0; x < Wd; ++x) {
            double total[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::uint32_t n = 0; n < ny; ++n) {
                const std::uint32_t i = y * ny + n;
                for (std::uint32_t m = 0; m < nx; ++m) {
                    const std::uint32_t j = x * nx + m;
                    const double u = static_cast<double>(j) * stepx - 0.5;
                    const double v = static_cast<double>(i) * stepy - 0.5;
                    double sum[4];
                    bilinear_sample(src, Ws, Hs, u, v, sum);
                    for (unsigned k = 0; k < 4; ++k) total[k] = sum[k] + total[k];
                }
            }
            for (unsigned k = 0; k < 4; ++k) total[k] = total[k] / samples;
            dst[y * Wd + x] = pixel_from_channels(total);
        }
    }
}

}  // namespace

void pix32_reducedsizeI(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd,
                        const std::uint32_t* src, std::uint32_t Ws, std::uint32_t Hs) {
    if (Ws == 0 || Hs == 0 || Wd == 0 || Hd == 0) return;
    const std::uint32_t sx = Ws / Wd;
    const std::uint32_t sy = Hs / Hd;
    if (sx == 0 || sy == 0) return;
    const double block = static_cast<double>(sx * sy);
    for (std::uint32_t y = 0; y < Hd; ++y) {
        for (std::uint32_t x = 0; x < Wd; ++x) {
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::uint32_t n = 0; n < sy; ++n) {
                const std::uint32_t row = y * sy + n;
                for (std::uint32_t m = 0; m < sx; ++m) {
                    const std::uint32_t pixel = src[row * Ws + x * sx + m];
                    for (unsigned k = 0; k < 4; ++k) sum[k] += channel_of(pixel, k);
                }
            }
            for (unsigned k = 0; k < 4; ++k) sum[k] = sum[k] / block;
            dst[y * Wd + x] = pixel_from_channels(sum);
        }
    }
}

void pix32_resize(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd, const std::uint32_t* src,
                  std::uint32_t Ws, std::uint32_t Hs) {
    if (Ws == 0 || Hs == 0 || Wd == 0 || Hd == 0) return;
    const double rx = static_cast<double>(Ws) / static_cast<double>(Wd);
    const double ry = static_cast<double>(Hs) / static_cast<double>(Hd);
    if (rx < 1.0 && ry < 1.0) {
        enlarge_bilinear(dst, Wd, Hd, src, Ws, Hs, rx, ry);
    } else if (Ws % Wd == 0 && Hs % Hd == 0) {
        pix32_reducedsizeI(dst, Wd, Hd, src, Ws, Hs);
    } else {
        supersample_bilinear(dst, Wd, Hd, src, Ws, Hs, rx, ry);
    }
}
