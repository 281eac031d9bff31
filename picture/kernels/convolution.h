// Separable convolution: a horizontal pass into a work buffer, then a vertical pass.
#pragma once
#include <cstddef>
#include <cstdint>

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
// weights have an exact integer form, one row of doubles otherwise.
size_t convolutionScratchBytes(int width, const double hor[kConvolutionTaps],
                               int n, unsigned channels);

// Horizontal pass, src to work (same size): columns B ... W - 2B of every row,
// B = n / 2, sums truncated toward zero and clamped; the fourth byte is written 0.
// Columns outside that range are not written (the caller zero-fills the buffer).
// Returns false, writing nothing, for an invalid n or differing sizes.
bool convolveRows(const Pixels32& work, const Pixels32& src,
                  const double hor[kConvolutionTaps], int n, unsigned channels,
                  void* scratch);

// Vertical pass, work to dst (same size): rows B ... H - 2B, every column;
// writes blue, green and red, leaves the fourth byte as it was.
bool convolveColumns(const Pixels32& dst, const Pixels32& work,
                     const double ver[kConvolutionTaps], int n, unsigned channels);

// Both passes. work must be zero-filled and hold W x H pixels.
bool convolveSeparable(const Pixels32& dst, const Pixels32& work, const Pixels32& src,
                       const double hor[kConvolutionTaps],
                       const double ver[kConvolutionTaps], int n, unsigned channels,
                       void* scratch);
