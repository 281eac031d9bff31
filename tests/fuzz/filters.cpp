// Runs the separable convolution, the spatial filter and the colour matrix on small
// pictures with sizes, tap counts, weights, scales and rectangles taken from the input,
// and traps when a result differs from the plain loops by a single byte or a kernel
// touches memory outside its pictures.
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "picture/kernels/convolution.h"
#include "picture/kernels/matrix.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/kernels/filter_reference.h"

namespace {

using namespace filter_reference;

struct Input : FuzzInput {
  // Multiples of powers of two, integers, decimals and the awkward values.
  double real() {
    const uint8_t kind = byte();
    switch (kind % 4) {
      // A signed byte over a power of two up to 2^17, such as 3 / 2 = 1.5: exact in binary, unlike
      // most of the decimals of case 2.
      case 0: return static_cast<int8_t>(byte()) / static_cast<double>(1u << (byte() % 18));
      case 1: return word();
      case 2: return word() / 1000.0;
      default: {
        static const double kOdd[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      1e300, -1e300, -0.0, 5e-324, 1 / 3., 0.1, 257, -257, 258};
        return kOdd[byte() % (sizeof kOdd / sizeof kOdd[0])];
      }
    }
  }
  void pixels(TestImage& p) {
    // Mixing in the low byte of the index keeps a run of equal input bytes from giving a flat
    // picture: all zeros become 0, 1, 2 and so on.
    for (auto& b : p.bytes) b = byte() ^ static_cast<uint8_t>(&b - p.bytes.data());
  }
};

void same(TestImage& a, TestImage& b) {
  // Compares the whole buffers, so a byte changed where the reference wrote nothing also traps.
  if (a.bytes != b.bytes) __builtin_trap();
}

void convolution(Input& in, int w, int h, bool upsideDown) {
  // The remainder keeps its sign, so n runs from -23 to 23 and includes counts the kernel has to
  // refuse.
  const int n = static_cast<int8_t>(in.byte()) % 24;
  const unsigned channels = in.byte();
  double hor[kConvolutionTaps], ver[kConvolutionTaps];
  for (double& v : hor) v = in.real();
  for (double& v : ver) v = in.real();
  // Source and destination have opposite row orders, so both directions are walked in one run. The
  // fill of 0xBD makes destination bytes that were never written recognisable.
  TestImage src(w, h, 0, upsideDown), dst(w, h, 0xBD, !upsideDown), work(w, h, 0);
  in.pixels(src);
  // Copied before the kernel runs. If it refuses n, the reference is skipped and these copies
  // demand that both pictures were left untouched.
  TestImage wantDst = dst, wantWork = work;
  std::vector<uint8_t> scratch(convolutionScratchBytes(w, hor, ver, n, channels));
  const bool ok = convolveSeparable(dst.view(), work.view(), src.view(), hor, ver, n, channels,
                                    scratch.empty() ? nullptr : scratch.data());
  if (ok != convolutionTapsValid(n)) __builtin_trap();
  if (ok) referenceConvolve(wantDst, wantWork, src, hor, ver, n, channels);
  same(dst, wantDst);
  same(work, wantWork);
}

MatrixRectangle rectangle(Input& in, int w, int h, int q[4]) {
  // Each value lies between -63 and 63, so rectangles can start before the picture, end beyond it
  // or be reversed. The raw values go back in q so that the reference works out its own rectangle
  // instead of trusting the kernel's.
  for (int i = 0; i < 4; ++i) q[i] = static_cast<int8_t>(in.byte()) % 64;
  return matrixRectangle(q[0], q[1], q[2], q[3], w, h);
}

void spatial(Input& in, int w, int h, bool upsideDown) {
  int32_t weights[25];
  for (int32_t& v : weights) {
    const uint8_t kind = in.byte();
    // Three quarters of the kinds give small weights from -39 to 39, most of the others a word,
    // and the last six a full integer for the extremes.
    v = kind < 192 ? static_cast<int8_t>(in.byte()) % 40 : kind < 250 ? in.word() : in.integer();
  }
  const uint8_t kind = in.byte();
  const int32_t displacement = kind < 128 ? in.word() % 600 : in.integer();
  const uint8_t scaleKind = in.byte();
  // A quarter of the kinds give 1, the next quarter a power of two down to 1 / 2^31, the rest
  // arbitrary values. A kind of 67 gives 67 % 32 = 3 and so 1/8.
  const double scale = scaleKind < 64 ? 1.0 : scaleKind < 128 ? 1.0 / (1u << (scaleKind % 32)) : in.real();
  const unsigned channels = in.byte();
  int q[4];
  const MatrixRectangle r = rectangle(in, w, h, q);
  TestImage src(w, h, 0, upsideDown), dst(w, h, 0xBD, !upsideDown);
  in.pixels(src);
  TestImage want = dst;
  // Kept from one input to the next, so a result that depended on leftover contents would differ
  // from the reference.
  static SpatialScratch scratch;
  if (!filterSpatial(dst.view(), src.view(), weights, displacement, scale, channels, r, &scratch))
    __builtin_trap();
  referenceSpatial(want, src, weights, displacement, scale, channels,
                   referenceRectangle(q[0], q[1], q[2], q[3], w, h));
  same(dst, want);
}

void colour(Input& in, int w, int h, bool upsideDown) {
  double m[25];
  const uint8_t offsets = in.byte();
  // With the low bit of offsets set, the fourth row and fourth column of the 5 x 5 matrix are
  // zero, nine entries in all. Those entries then take no input, so the bytes go to the remaining
  // ones.
  for (int i = 0; i < 25; ++i) m[i] = (i % 5 == 3 || i / 5 == 3) && (offsets & 1) ? 0.0 : in.real();
  int q[4];
  const MatrixRectangle r = rectangle(in, w, h, q);
  TestImage src(w, h, 0, upsideDown), dst(w, h, 0xBD, !upsideDown);
  in.pixels(src);
  TestImage want = dst;
  static ColourTables tables;
  if (!applyColourMatrix(dst.view(), src.view(), m, r, &tables)) __builtin_trap();
  referenceColour(want, src, m, referenceRectangle(q[0], q[1], q[2], q[3], w, h));
  same(dst, want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{{data, size}};
  const uint8_t kind = in.byte();
  // At least 1 x 1 and at most 40 x 24: never empty, and small enough for the plain reference
  // loops.
  const int w = 1 + in.byte() % 40, h = 1 + in.byte() % 24;
  const bool upsideDown = kind & 0x80;
  // One byte makes two choices: its remainder by 3 picks the kernel and its top bit the row order.
  // 0x81 is 129, which gives the convolution with the source upside down.
  switch (kind % 3) {
    case 0: convolution(in, w, h, upsideDown); break;
    case 1: spatial(in, w, h, upsideDown); break;
    default: colour(in, w, h, upsideDown); break;
  }
  return 0;
}
