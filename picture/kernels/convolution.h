// Separable convolution: a horizontal pass into a work buffer, then a vertical pass.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/kernels/bands.h"
#include "picture/kernels/pixels.h"

constexpr int kConvolutionTaps = 20;  // weights per direction
constexpr int kConvolutionMinTaps = 2;

// Channel mask bits; a clear bit copies that channel through unchanged.
constexpr unsigned kConvolveRed = 1, kConvolveGreen = 2, kConvolveBlue = 4;

// True for a tap count the passes are defined for. With fewer than two taps the
// ranges reach past the picture's edge, and there are only 20 weights.
inline bool convolutionTapsValid(int n) {
  return n >= kConvolutionMinTaps && n <= kConvolutionTaps;
}

// Bytes of scratch memory the passes need besides the work buffer: none when the
// weights of both passes have an exact integer form, else rows of doubles for a strip
// of at most 512 columns (one source row, and n work rows for the vertical pass).
size_t convolutionScratchBytes(int width, const double hor[kConvolutionTaps],
                               const double ver[kConvolutionTaps], int n, unsigned channels);

// Horizontal pass, src to work: columns B ... W - 2B of every row (B = n / 2), the
// sum over k of source(x - B + k, y) x hor[k] in double precision, truncated toward
// zero and clamped; the fourth byte is written 0; other columns are not written.
// Vertical pass, work to dst: rows B ... H - 2B, every column, the same with ver
// over work(x, y - B + k); blue, green and red are written, the fourth byte is kept.
// A channel whose bit is clear is copied through both passes. work is zero-filled
// by the caller; all three pictures have the same size. Returns false, writing
// nothing, for an invalid n, differing sizes or missing scratch.
bool convolveSeparable(const Pixels32& dst, const Pixels32& work, const Pixels32& src,
                       const double hor[kConvolutionTaps],
                       const double ver[kConvolutionTaps], int n, unsigned channels,
                       void* scratch);

// The same result in dst as convolveSeparable with a zero-filled work buffer, computed in
// bands of output rows through a ring of n work rows per band, so no buffer of the
// picture's size is touched. The bands run on runner (null: one after another, here);
// scratch holds convolutionBandScratchBytes for that many bands. Returns false, writing
// nothing, for an invalid n, differing sizes, a band count below 1 or missing scratch.
size_t convolutionBandScratchBytes(int width, const double hor[kConvolutionTaps],
                                   const double ver[kConvolutionTaps], int n, unsigned channels,
                                   int bands);
bool convolveInBands(const Pixels32& dst, const Pixels32& src, const double hor[kConvolutionTaps],
                     const double ver[kConvolutionTaps], int n, unsigned channels, void* scratch,
                     int bands, const BandRunner* runner);
