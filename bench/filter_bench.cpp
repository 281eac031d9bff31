// The convolution and matrix filters on a 4096 x 4096 picture of random pixels: each Run
// through the host (a new result made and the previous one released every time), and each
// kernel between two bitmaps laid out as the host lays them out.
#include <random>
#include "bench/harness.h"
#include "host/refhost.h"
#include "picture/kernels/convolution.h"
#include "picture/kernels/matrix.h"
#include "picture/kernels/ppic.h"

namespace {
using refhost::host;
using refhost::Object;

constexpr int kSide = bench::kPictureSide;
constexpr size_t kPixelBytes = size_t(kSide) * kSide * 4;

// The taps add up to 1, and sixteenths are exact in binary.
const std::vector<double> kBinomial5 = {1 / 16., 4 / 16., 6 / 16., 4 / 16., 1 / 16.};
// These also add up to 1 on paper, but tenths have no exact binary form, so this set can't be
// treated as exact fractions the way the sixteenths can.
const std::vector<double> kTenths5 = {0.1, 0.2, 0.4, 0.2, 0.1};
// Each entry is the product of two entries of 1 4 6 4 1, for example 6 * 6 = 36 in the middle, so
// the matrix splits into a horizontal and a vertical pass. The sum is 16 * 16 = 256, hence the
// scale 1 / 256.
const std::vector<int> kBinomial5x5 = {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6,
                                       4, 16, 24, 16, 4, 1, 4, 6, 4, 1};
// The rows are not multiples of one another, so this matrix can't be split into two passes. Its
// weights add up to 40.
const std::vector<int> kDense5x5 = {1, -2, 3, -1, 2, 0, 4, -3, 5, 1, -2, 6, 12, 6, -2,
                                    1, 5, -3, 4, 0, 2, -1, 3, -2, 1};
// Only four rows of five are listed. The five non-zero weights form a cross around index 12, which
// is x 2, y 2, and add up to 5 - 4 = 1.
const std::vector<int> kSharpen = {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0};
// Parentheses matter here: 25 entries of 100, where braces would make the two entries 25 and 100.
// The sum is 2500, which the scale 1 / 2500 brings back to 1.
const std::vector<int> kLarge5x5(25, 100);
// Read in rows of five, this puts the same three weights, which add up to 1, at the start of rows
// 0, 1 and 2. The list stops at 13 values because the rest are zero.
const std::vector<double> kGrey = {0.299, 0.587, 0.114, 0, 0, 0.299, 0.587, 0.114, 0, 0, 0.299, 0.587, 0.114};
// The same grey weights, with 4, -3 and 0 in column 3 of the first three rows and 10, -10, 2.5 at
// the start of row 3.
const std::vector<double> kGreyOffsets = {0.299, 0.587, 0.114, 4, 0, 0.299, 0.587, 0.114, -3, 0, 0.299,
                                          0.587, 0.114, 0, 0, 10, -10, 2.5};

// ---- through the host ----------------------------------------------------------

Object gPicture = nullptr;
Object gFilter = nullptr;

// A picture of random pixels, read from a binary string.
void loadPicture() {
  if (!host().findClass("Picture", true)) host().load("tessaly");
  // Three bytes per pixel here, not four: 50,331,648 bytes of pixels after the header.
  const size_t bytes = kPpicHeaderSize + size_t(kSide) * kSide * 3;
  std::string s(bytes, '\0');
  std::mt19937 rng(3);
  // Filling starts behind the header, so header bytes not set below stay zero.
  for (size_t i = kPpicHeaderSize; i < bytes; ++i) s[i] = char(rng());
  // Writes the highest byte first: 4096 is 0x00001000 and becomes 00 00 10 00.
  auto bigEndian = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
  };
  // Four characters replace four, so the string keeps its length and the offsets below stay right.
  s.replace(0, 4, "PPIC");
  bigEndian(4, uint32_t(bytes));
  bigEndian(8, kSide);
  bigEndian(12, kSide);
  bigEndian(16, 32);
  bigEndian(20, kPpicHeaderSize);
  Object string = host().string(s, refhost::kEncodingRaw);
  gPicture = host().callGlobal("BinaryStringtoPictureZKR(data as String) as Picture", {string}).object();
  host().release(string);
}

// Each configure function calls this first: it fills both gPicture and gFilter, and the setters
// that follow need gFilter.
void makeFilter(const char* cls) {
  loadPicture();
  gFilter = host().newInstance(cls);
  host().set(gFilter, "SourcePicture", gPicture);
}
// The filter goes first, as it was given the picture as its source.
void releaseFilter() {
  host().release(gFilter);
  host().release(gPicture);
}

// configure becomes the setup, so building the picture and setting the weights stay out of the
// timing. It has to go through makeFilter, since the fixed teardown releases what that made.
bench::Case throughHost(const char* name, std::function<void()> configure, std::function<void()> op) {
  bench::Case c;
  c.name = name;
  c.bytes = kPixelBytes;
  c.setup = std::move(configure);
  c.op = std::move(op);
  c.teardown = releaseFilter;
  return c;
}

// The loop runs over hor and reads ver at the same index, so ver must be at least as long. Both
// vectors are captured by value and live as long as the case.
bench::Case convolutionRun(const char* name, const std::vector<double>& hor, const std::vector<double>& ver) {
  return throughHost(
      name,
      [hor, ver] {
        makeFilter("PictureConvolutionZKR");
        host().set(gFilter, "ValueCount", int(hor.size()));
        for (size_t k = 0; k < hor.size(); ++k) {
          host().callSetter("PictureConvolutionZKR", "Hor(index as integer) as double", gFilter, {int(k)}, hor[k]);
          host().callSetter("PictureConvolutionZKR", "Ver(index as integer) as double", gFilter, {int(k)}, ver[k]);
        }
      },
      [] { host().call("PictureConvolutionZKR", "Run(channels as integer) as boolean", gFilter, {7}); });
}

// The weights are listed row by row: entry i goes to x = i % 5, y = i / 5, so entry 7 lands on x
// 2, y 1. Cells beyond the end of a short list keep what a new instance holds.
bench::Case spatialRun(const char* name, const std::vector<int>& w, double scale) {
  return throughHost(
      name,
      [w, scale] {
        makeFilter("PictureMatrixZKR");
        host().set(gFilter, "ScaleFactor", scale);
        for (size_t i = 0; i < w.size(); ++i)
          host().callSetter("PictureMatrixZKR", "Matrix(x as integer, y as integer) as integer", gFilter,
                            {int(i % 5), int(i / 5)}, w[i]);
      },
      [] { host().call("PictureMatrixZKR", "Run as boolean", gFilter); });
}

// The same row-by-row mapping as spatialRun, with doubles: the 13 values of kGrey end at x 2, y 2.
bench::Case colourRun(const char* name, const std::vector<double>& m) {
  return throughHost(
      name,
      [m] {
        makeFilter("PictureMatrix3DZKR");
        for (size_t i = 0; i < m.size(); ++i)
          host().callSetter("PictureMatrix3DZKR", "Matrix(x as integer, y as integer) as double", gFilter,
                            {int(i % 5), int(i / 5)}, m[i]);
      },
      [] { host().call("PictureMatrix3DZKR", "Run as boolean", gFilter); });
}

// ---- bare kernels --------------------------------------------------------------

// Bitmaps in movable global memory, pixels 40 bytes in, bottom row first; the work buffer
// and scratch of the convolution are zero-filled once, as each Run allocates them.
struct Bitmap {
  HGLOBAL  memory = nullptr;
  uint8_t* data = nullptr;
  // extra bytes follow directly after the pixels, at data + kPixelBytes. Only gWork asks for them.
  void open(size_t extra = 0) {
    memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + kPixelBytes + extra);
    data = static_cast<uint8_t*>(GlobalLock(memory)) + 40;
  }
  void close() {
    GlobalUnlock(memory);
    GlobalFree(memory);
    memory = nullptr;
  }
  Pixels32 view() const { return Pixels32{data + (kSide - 1) * size_t(kSide) * 4, -ptrdiff_t(kSide) * 4, kSide, kSide}; }
  // The same memory read with row 0 first and a positive stride. The work picture is only an
  // intermediate, so it need not follow the host's row order.
  Pixels32 topDown() const { return Pixels32{data, ptrdiff_t(kSide) * 4, kSide, kSide}; }
};
Bitmap gFrom, gTo, gWork;
// 16 MiB, which is 1 MiB for each of 16 bands.
constexpr size_t kScratch = 16 << 20;  // more than any tap count needs at this width, in 16 bands

void openBitmaps() {
  gFrom.open();
  gTo.open();
  gWork.open(kScratch);
  // Only the source needs pixels, the same ones each time because the seed is fixed. gTo and gWork
  // start out zero.
  bench::randomPixels(gFrom.data, kPixelBytes, 2);
}
void closeBitmaps() {
  gFrom.close();
  gTo.close();
  gWork.close();
}

bench::Case kernel(const char* name, std::function<void()> op) {
  bench::Case c;
  c.name = name;
  c.bytes = kPixelBytes;
  c.setup = openBitmaps;
  c.op = std::move(op);
  c.teardown = closeBitmaps;
  return c;
}

// Fixed arrays, so that a lambda can carry its own copy of the taps. Entries past the end of a
// vector stay zero. The copy checks no length, so a vector must not hold more than
// kConvolutionTaps values.
struct Taps {
  double hor[kConvolutionTaps] = {}, ver[kConvolutionTaps] = {};
  Taps(const std::vector<double>& h, const std::vector<double>& v) {
    std::copy(h.begin(), h.end(), hor);
    std::copy(v.begin(), v.end(), ver);
  }
};
int32_t* weightsOf(const std::vector<int>& w) {
  static int32_t table[4][25];
  static int next = 0;
  int32_t* t = table[next++ % 4];
  // A shorter list is filled up with zeros: the 20 entries of kSharpen get a fifth row of zeros.
  for (int i = 0; i < 25; ++i) t[i] = i < int(w.size()) ? w[i] : 0;
  return t;
}

bench::Case convolutionKernel(const char* name, const Taps& t) {
  return kernel(name, [t] {
    // The 5 is fixed here, so t must come from five-tap vectors. The 7 is the same channels value
    // the host's Run gets. The scratch is the spare room behind gWork's pixels.
    convolveSeparable(gTo.view(), gWork.topDown(), gFrom.view(), t.hor, t.ver, 5, 7,
                      gWork.data + kPixelBytes);
  });
}
// The banded form the plug-in runs, its scratch in the work bitmap's spare bytes.
bench::Case bandedKernel(const char* name, const Taps& t, bool threads) {
  return kernel(name, [t, threads] {
    // Without threads the runner is null, and the same banded code is timed on the calling thread.
    const BandRunner* runner = threads ? bench::workers() : nullptr;
    // The product is formed in 64 bits. The band count is worked out inside the timed run and from
    // the same runner that is then passed on, so the two agree.
    const int bands = bandsFor(runner, int64_t{kSide} * kSide, kSide);
    convolveInBands(gTo.view(), gFrom.view(), t.hor, t.ver, 5, 7, gWork.data + kPixelBytes, bands, runner);
  });
}
bench::Case spatialKernel(const char* name, const std::vector<int>& w, double scale, bool threads = false) {
  const int32_t* weights = weightsOf(w);
  return kernel(name, [weights, scale, threads] {
    // One scratch shared by all the cases built here, which works because cases run one after
    // another.
    static SpatialScratch scratch;
    filterSpatial(gTo.view(), gFrom.view(), weights, 0, scale, 7, matrixRectangle(0, 0, 0, 0, kSide, kSide),
                  &scratch, threads ? bench::workers() : nullptr);
  });
}
bench::Case colourKernel(const char* name, const std::vector<double>& m, bool threads = false) {
  std::vector<double> all(m);
  // The kernel gets a bare pointer, so the list is first filled up to a full 5 x 5: kGrey's 13
  // values are followed by 12 zeros. The lambda owns this copy, which keeps the pointer good
  // during the run.
  all.resize(25, 0.0);
  return kernel(name, [all, threads] {
    static ColourTables tables;
    applyColourMatrix(gTo.view(), gFrom.view(), all.data(), matrixRectangle(0, 0, 0, 0, kSide, kSide), &tables,
                      threads ? bench::workers() : nullptr);
  });
}

void addCases(const bench::Adder& add) {
  add(convolutionRun("Convolution 5 taps, sixteenths", kBinomial5, kBinomial5));
  add(convolutionRun("Convolution 5 taps, tenths (doubles)", kTenths5, kTenths5));
  // The same run as two lines up, with the process held to one processor; oneThread adds a suffix
  // to the name, so the rows can be told apart.
  add(bench::oneThread(convolutionRun("Convolution 5 taps, sixteenths", kBinomial5, kBinomial5)));
  add(bench::oneThread(convolutionRun("Convolution 5 taps, tenths (doubles)", kTenths5, kTenths5)));
  // The point in 256. makes this a division of doubles; 1 / 256 in integers would be 0.
  add(spatialRun("Matrix binomial / 256 (separable)", kBinomial5x5, 1 / 256.));
  add(spatialRun("Matrix dense 5 x 5, small weights", kDense5x5, 1.0));
  add(spatialRun("Matrix dense 5 x 5, small weights, x 0.1", kDense5x5, 0.1));
  add(spatialRun("Matrix sharpen (5 taps)", kSharpen, 1.0));
  add(spatialRun("Matrix 5 x 5 of 100, x 1/2500 (groups)", kLarge5x5, 1 / 2500.));
  add(colourRun("Matrix3D grey", kGrey));
  add(colourRun("Matrix3D grey with offsets", kGreyOffsets));
  add(bench::oneThread(spatialRun("Matrix dense 5 x 5, small weights", kDense5x5, 1.0)));
  add(bench::oneThread(colourRun("Matrix3D grey", kGrey)));

  add(convolutionKernel("kernel convolveSeparable 5 sixteenths", Taps(kBinomial5, kBinomial5)));
  add(convolutionKernel("kernel convolveSeparable 5 tenths", Taps(kTenths5, kTenths5)));
  // These two run in the banded form without threads, so they can be compared with the plain
  // kernels above and with the threaded rows below.
  add(bandedKernel("kernel convolveInBands 5 sixteenths", Taps(kBinomial5, kBinomial5), false));
  add(bandedKernel("kernel convolveInBands 5 tenths", Taps(kTenths5, kTenths5), false));
  add(bandedKernel("kernel convolveInBands 5 sixteenths, threads", Taps(kBinomial5, kBinomial5), true));
  add(bandedKernel("kernel convolveInBands 5 tenths, threads", Taps(kTenths5, kTenths5), true));
  add(spatialKernel("kernel filterSpatial binomial / 256", kBinomial5x5, 1 / 256.));
  add(spatialKernel("kernel filterSpatial dense", kDense5x5, 1.0));
  add(spatialKernel("kernel filterSpatial sharpen", kSharpen, 1.0));
  add(colourKernel("kernel applyColourMatrix grey", kGrey));
  add(colourKernel("kernel applyColourMatrix grey, offsets", kGreyOffsets));
  add(spatialKernel("kernel filterSpatial binomial / 256, threads", kBinomial5x5, 1 / 256., true));
  add(spatialKernel("kernel filterSpatial dense, threads", kDense5x5, 1.0, true));
  add(spatialKernel("kernel filterSpatial sharpen, threads", kSharpen, 1.0, true));
  add(colourKernel("kernel applyColourMatrix grey, threads", kGrey, true));
}

bench::Registrar registrar("filters", addCases);
}  // namespace
