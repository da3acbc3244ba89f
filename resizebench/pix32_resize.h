// Resizing of images of 32-bit pixels: rows back to back from the top, row r at pixel index
// r * width, each pixel four 8-bit channels (bits 0-7, 8-15, 16-23, 24-31) treated alike.
// The caller owns both buffers: the destination holds Wd * Hd pixels, the source Ws * Hs.
#pragma once

#include <cstdint>

// Scales the source to the destination size: bilinear interpolation when both directions
// enlarge, the whole-block mean when both sizes are whole multiples (equal sizes included),
// bilinear supersampling otherwise. Writes nothing when any size is 0.
void pix32_resize(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd, const std::uint32_t* src,
                  std::uint32_t Ws, std::uint32_t Hs);

// Each destination pixel is the mean, rounded down, of a (Ws / Wd) x (Hs / Hd) block of source
// pixels; columns and rows past the last whole block are not read. Writes nothing when any
// size is 0 or the source is narrower or lower than the destination.
void pix32_reducedsizeI(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd,
                        const std::uint32_t* src, std::uint32_t Ws, std::uint32_t Hs);
