// Runs block scaling, the smooth enlargement, the three-shear rotation, sepia and the 3-D
// lookup table on small pictures with sizes, angles, weights, offsets and rectangles taken
// from the input, and traps when a result differs from the plain loops by a single byte or
// a kernel writes outside its pictures.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "picture/kernels/lut3d.h"
#include "picture/kernels/rotate.h"
#include "picture/kernels/scale.h"
#include "picture/kernels/sepia.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/kernels/resample_reference.h"

namespace {

using namespace resample_reference;

struct Input : FuzzInput {
  void pixels(KernelImage& p) {
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        p.set(x, y, uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24);
  }
};

// Trapping stops the fuzzer on the failing input and, unlike assert, stays active when NDEBUG is
// defined.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The bounds come from b, so a must be at least as large. Comparing by coordinates lets the two
// pictures differ in memory layout.
bool same(KernelImage& a, KernelImage& b) {
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (a.get(x, y) != b.get(x, y)) return false;
  return true;
}

void scaling(Input& in, KernelImage& src) {
  const int w = 1 + in.byte() % 48, h = 1 + in.byte() % 48;
  KernelImage got(w, h, in.byte() & 1, in.byte() % 3, 4 * (in.byte() % 4)), want(w, h);
  scaleBlocks(got.view(), src.view());
  plainBlocks(want, src);
  check(same(got, want) && got.sentinelsIntact());
  // The smooth path needs strict growth on both axes: a 40 by 20 source going to 40 by 30 gets the
  // block check alone.
  if (w > src.width() && h > src.height()) {
    KernelImage smooth(w, h, in.byte() & 1, 0, 4 * (in.byte() % 4)), plain(w, h);
    std::vector<uint8_t> scratch(smoothScratchBytes(w, h), 0);
    check(enlargeSmooth(smooth.view(), src.view(), smoothScratch(scratch.data(), w, h)));
    plainSmooth(plain, src);
    check(same(smooth, plain) && smooth.sentinelsIntact());
  }
}

void rotation(Input& in, KernelImage& src) {
  // The unsigned cast keeps the angle positive: a word gives 0 to 65535, so theta runs from 0.001
  // to 65.536 and is never zero.
  const double theta = 0.001 + (static_cast<uint16_t>(in.word()) % 89998) / 1000.0;
  const uint32_t background = static_cast<uint32_t>(in.integer());
  ShearPlan p;
  check(planShear(src.width(), src.height(), theta, &p));
  const int H = src.height();
  // One array serves all three passes, so it is sized for the longest: H rows, then p.w1 columns,
  // then p.h2 rows.
  std::vector<Skew> skews(std::max({H, p.w1, p.h2}));
  std::vector<uint32_t> scratch(4 * p.w1);
  const uint8_t layout = in.byte();
  KernelImage p1(p.w1, H, layout & 1, 1, 4), p2(p.w1, p.h2, layout & 2, 0, 8), p3(p.w3, p.h2, layout & 4, 2);
  // Each shear overwrites the skews of the one before, so every set must be used up by its skew
  // pass before the next is computed.
  firstShear(skews.data(), H, p);
  skewRows(p1.view(), src.view(), skews.data(), background);
  secondShear(skews.data(), src.width(), p);
  skewColumns(p2.view(), p1.view(), skews.data(), background, scratch.data());
  thirdShear(skews.data(), src.width(), p);
  skewRows(p3.view(), p2.view(), skews.data(), background);
  check(p1.sentinelsIntact() && p2.sentinelsIntact() && p3.sentinelsIntact());
  Plain plain(src.width(), H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < src.width(); ++x) plain.at(x, y) = src.get(x, y);
  Plain want = plainShearRotation(plain, theta, background);
  // Sizes are compared first because the loop below indexes p3 with the bounds of want.
  check(want.w == p.w3 && want.h == p.h2);
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x) check(p3.get(x, y) == want.at(x, y));
}

void toning(Input& in, KernelImage& src) {
  const int32_t wr = in.byte() & 1 ? in.integer() : in.word(), wg = in.word(), wb = in.byte() & 1 ? in.integer() : in.word();
  const int32_t o[3] = {in.integer(), in.word(), in.integer()};
  // The remainder keeps its sign, so each number lies in -63 to 63 and the request can reach past
  // a picture of at most 40 by 40.
  const MatrixRectangle r = matrixRectangle(in.integer() % 64, in.word() % 64, in.word() % 64, in.word() % 64,
                                            src.width(), src.height());
  KernelImage got(src.width(), src.height(), in.byte() & 1, 1, 4 * (in.byte() % 4));
  check(tonePictureSepia(got.view(), src.view(), wr, wg, wb, o[0], o[1], o[2], r));
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      // The right and bottom edges are exclusive. Pixels outside the rectangle must read
      // 0xBDBDBDBD, which shows up any write beyond it.
      check(got.get(x, y) == (inside ? plainSepia(src.get(x, y), wr, wg, wb, o[0], o[1], o[2]) : 0xBDBDBDBDu));
    }
  check(got.sentinelsIntact());

  std::vector<double> table(kLutValues);
  const double kOdd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1e300, 1e300, -0.0};
  for (double& v : table) {
    const uint8_t kind = in.byte();
    // Kinds 0 to 7 pick an odd value, wrapping after five, so kind 6 is infinity; others give -512
    // to just under 512 in steps of 1/64. Once the input runs out, kind is 0 and the rest of the
    // table is NaN.
    v = kind < 8 ? kOdd[kind % 5] : in.word() / 64.0;
  }
  auto scratch = std::make_unique<Lut3DScratch>();
  KernelImage mapped(src.width(), src.height(), in.byte() & 1, 0, 4);
  check(mapPictureLut3D(mapped.view(), src.view(), table.data(), r, scratch.get()));
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      check(mapped.get(x, y) == (inside ? plainLut(src.get(x, y), table.data()) : 0xBDBDBDBDu));
    }
  check(mapped.sentinelsIntact());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{{data, size}};
  const int w = 1 + in.byte() % 40, h = 1 + in.byte() % 40;
  const uint8_t what = in.byte();
  // One byte picks both layout and kernel: 28 sets bit 3, gives 4 as the last argument, and 28 % 3
  // = 1 runs the rotation.
  KernelImage src(w, h, what & 8, 0, 4 * (what >> 4 & 3));
  // Pixels are read before the kernel's parameters. A 40 by 40 picture takes 6400 bytes, so with a
  // shorter input every later parameter byte is 0.
  in.pixels(src);
  switch (what % 3) {
    case 0: scaling(in, src); break;
    case 1: rotation(in, src); break;
    default: toning(in, src); break;
  }
  return 0;
}
