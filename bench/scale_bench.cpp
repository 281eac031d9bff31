// Scaling, arbitrary-angle rotation, the 3-D lookup table and sepia on a 4096 x 4096 picture of
// random pixels: each kernel between bitmaps laid out as the host lays them out (bottom row
// first), and ScaleZKR, RotateZKR and the two filter classes through the host.
#include <algorithm>
#include <random>
#include <vector>
#include "bench/harness.h"
#include "host/refhost.h"
#include "picture/kernels/lut3d.h"
#include "picture/kernels/rotate.h"
#include "picture/kernels/scale.h"
#include "picture/kernels/sepia.h"

namespace {
using refhost::host;
using refhost::Object;

constexpr int kSide = bench::kPictureSide;
constexpr size_t kPixelBytes = size_t(kSide) * kSide * 4;

// A bottom-up bitmap in movable global memory, pixels 40 bytes in.
struct Bitmap {
  HGLOBAL  memory = nullptr;
  uint8_t* data = nullptr;
  int      width = 0, height = 0;
  // Does not free an earlier bitmap, so close must come between two calls of open. The memory
  // starts out as zeros. The product is formed in size_t.
  void open(int w, int h, size_t extra = 0) {
    width = w;
    height = h;
    memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + size_t(w) * h * 4 + extra);
    // A movable block has only a handle until it is locked; the address holds until close unlocks
    // it.
    data = static_cast<uint8_t*>(GlobalLock(memory)) + 40;
  }
  // Does nothing on a bitmap that was never opened or is closed already, so closeAll can go over
  // all four whichever of them the case used.
  void close() {
    if (!memory) return;
    GlobalUnlock(memory);
    GlobalFree(memory);
    memory = nullptr;
  }
  Pixels32 view() const {
    // Starts at the last row in memory, which is the top of the picture, and steps backwards. At
    // 4096 x 4096 that is data + 4095 * 16,384 = data + 67,092,480 with a stride of -16,384, and
    // row 4095 ends up at data.
    return Pixels32{data + (height - 1) * size_t(width) * 4, -ptrdiff_t(width) * 4, width, height};
  }
};

Bitmap gFrom, gTo, gP1, gP2;
std::vector<uint8_t> gScratch;
std::vector<Skew> gSkews;
std::vector<uint32_t> gCarry;
std::vector<double> gTable;
ShearPlan gPlan;

void openSource() {
  gFrom.open(kSide, kSide);
  bench::randomPixels(gFrom.data, kPixelBytes, 2);
}
void closeAll() {
  gFrom.close();
  gTo.close();
  gP1.close();
  gP2.close();
  // Swapping with an empty vector gives the memory back, which clear would not do; the scratch for
  // the big enlargements should not stay around for later cases.
  std::vector<uint8_t>().swap(gScratch);
}

// Each case opens the same source first and then whatever targets its own setup asks for. setup is
// captured by copy, since the case runs long after this function has returned.
bench::Case kernel(const char* name, std::function<void()> setup, std::function<void()> op) {
  bench::Case c;
  c.name = name;
  c.bytes = kPixelBytes;
  c.setup = [setup] {
    openSource();
    setup();
  };
  c.op = std::move(op);
  c.teardown = closeAll;
  return c;
}

// ---- through the host ----------------------------------------------------------------

Object gPicture = nullptr;
Object gFilter = nullptr;

void makePicture() {
  if (!host().findClass("Picture", true)) host().load("tessaly");
  gPicture = host().picture(kSide, kSide);
  // A fixed seed, so each host case works on the same pixels. Setting 16 million of them one by
  // one is slow, but it happens in the setup and not in the op.
  std::mt19937 rng(3);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) host().setPixel(gPicture, x, y, rng());
}
void releaseAll() {
  // Only the filter cases create one. The null afterwards keeps the teardown of a later case
  // without a filter from releasing this one again.
  if (gFilter) host().release(gFilter);
  gFilter = nullptr;
  host().release(gPicture);
}

bench::Case throughHost(const char* name, std::function<void()> setup, std::function<void()> op) {
  bench::Case c;
  c.name = name;
  c.bytes = kPixelBytes;
  c.setup = [setup] {
    makePicture();
    setup();
  };
  c.op = std::move(op);
  c.teardown = releaseAll;
  return c;
}

// Releases the returned picture within the op, so repeated runs do not gather results of up to
// 8192 x 8192 pixels.
void callPicture(const char* declaration, const std::vector<refhost::Value>& args) {
  host().release(host().call("Picture", declaration, gPicture, args).object());
}


void addCases(const bench::Adder& add) {
  // Halving maps exactly 2 x 2 source pixels to each target pixel. The 3000 x 3000 case has a
  // ratio of about 1.365, so there the edges of source and target pixels mostly do not meet.
  add(kernel("kernel scaleBlocks halving", [] { gTo.open(kSide / 2, kSide / 2); },
             [] { scaleBlocks(gTo.view(), gFrom.view()); }));
  add(kernel("kernel scaleBlocks to 3000 x 3000", [] { gTo.open(3000, 3000); },
             [] { scaleBlocks(gTo.view(), gFrom.view()); }));
  add(kernel("kernel scaleBlocks halving, threads", [] { gTo.open(kSide / 2, kSide / 2); },
             [] { scaleBlocks(gTo.view(), gFrom.view(), bench::workers()); }));
  add(kernel("kernel scaleBlocks to 3000 x 3000, threads", [] { gTo.open(3000, 3000); },
             [] { scaleBlocks(gTo.view(), gFrom.view(), bench::workers()); }));
  add(kernel("kernel enlargeSmooth doubling",
             [] {
               gTo.open(2 * kSide, 2 * kSide);
               // The size passed here and to smoothScratch in the op must agree, because the
               // second lays out the buffer that the first has sized.
               gScratch.assign(smoothScratchBytes(2 * kSide, 2 * kSide), 0);
             },
             [] {
               enlargeSmooth(gTo.view(), gFrom.view(), smoothScratch(gScratch.data(), 2 * kSide, 2 * kSide));
             }));
  add(kernel("kernel shear rotation 30 degrees",
             [] {
               // The plan comes first, since the sizes of the bitmaps below are taken from it: the
               // picture goes from kSide x kSide to w1 x kSide, then w1 x h2, and at last w3 x h2.
               planShear(kSide, kSide, 30, &gPlan);
               gP1.open(gPlan.w1, kSide);
               gP2.open(gPlan.w1, gPlan.h2);
               gTo.open(gPlan.w3, gPlan.h2);
               // One table serves all three passes, which step through kSide rows, w1 columns and
               // h2 rows, so it is as long as the largest of these.
               gSkews.resize(std::max({kSide, gPlan.w1, gPlan.h2}));
               gCarry.resize(4 * gPlan.w1);
             },
             [] {
               // The order is fixed: each pass reads the bitmap the one before it wrote, and
               // refills gSkews, so a table must be used before the next shear is computed.
               firstShear(gSkews.data(), kSide, gPlan);
               skewRows(gP1.view(), gFrom.view(), gSkews.data(), 0x00FFFFFF);
               secondShear(gSkews.data(), kSide, gPlan);
               skewColumns(gP2.view(), gP1.view(), gSkews.data(), 0x00FFFFFF, gCarry.data());
               thirdShear(gSkews.data(), kSide, gPlan);
               skewRows(gTo.view(), gP2.view(), gSkews.data(), 0x00FFFFFF);
             }));
  add(kernel("kernel enlargeSmooth to 6000 x 6000",
             [] {
               gTo.open(6000, 6000);
               gScratch.assign(smoothScratchBytes(6000, 6000), 0);
             },
             [] { enlargeSmooth(gTo.view(), gFrom.view(), smoothScratch(gScratch.data(), 6000, 6000)); }));
  add(kernel("kernel enlargeSmooth to 6000 x 6000, threads",
             [] {
               gTo.open(6000, 6000);
               // Room for kMaxBands bands, which the op repeats when it lays out the scratch;
               // workers takes its share from there.
               gScratch.assign(smoothScratchBytes(6000, 6000, kMaxBands), 0);
             },
             [] {
               enlargeSmooth(gTo.view(), gFrom.view(), smoothScratch(gScratch.data(), 6000, 6000, kMaxBands),
                             bench::workers());
             }));
  // Shared by the cases that time one pass of the rotation alone. Each of them gets all the
  // bitmaps, though it uses only two.
  auto rotationSetup = [] {
    planShear(kSide, kSide, 30, &gPlan);
    gP1.open(gPlan.w1, kSide);
    gP2.open(gPlan.w1, gPlan.h2);
    gTo.open(gPlan.w3, gPlan.h2);
    gSkews.resize(std::max({kSide, gPlan.w1, gPlan.h2}));
    gCarry.resize(4 * gPlan.w1);
  };
  add(kernel("kernel shear rotation 30, rows", rotationSetup, [] {
    firstShear(gSkews.data(), kSide, gPlan);
    skewRows(gP1.view(), gFrom.view(), gSkews.data(), 0x00FFFFFF);
  }));
  add(kernel("kernel shear rotation 30, rows, threads", rotationSetup, [] {
    firstShear(gSkews.data(), kSide, gPlan);
    skewRows(gP1.view(), gFrom.view(), gSkews.data(), 0x00FFFFFF, bench::workers());
  }));
  // The first pass does not run in this case, so gP1 still holds the zeros it was allocated with;
  // the time is that of the column pass by itself. The last pass below reads gP2 in the same
  // state.
  add(kernel("kernel shear rotation 30, columns", rotationSetup, [] {
    secondShear(gSkews.data(), kSide, gPlan);
    skewColumns(gP2.view(), gP1.view(), gSkews.data(), 0x00FFFFFF, gCarry.data());
  }));
  add(kernel("kernel shear rotation 30, rows again", rotationSetup, [] {
    thirdShear(gSkews.data(), kSide, gPlan);
    skewRows(gTo.view(), gP2.view(), gSkews.data(), 0x00FFFFFF);
  }));
  auto lutSetup = [] {
    gTo.open(kSide, kSide);
    gTable.resize(kLutValues);
    std::mt19937 rng(4);
    // Values run from -20.5 to 278.5 in whole steps, so the table holds fractions and goes past
    // both ends of the range 0 to 255.
    for (double& v : gTable) v = double(rng() % 300) - 20.5;
  };
  add(kernel("kernel mapPictureLut3D", lutSetup, [] {
    // Static, so the scratch is kept from run to run and not set up anew in each. The threaded
    // case has one of its own.
    static Lut3DScratch scratch;
    mapPictureLut3D(gTo.view(), gFrom.view(), gTable.data(), MatrixRectangle{0, 0, kSide, kSide}, &scratch);
  }));
  add(kernel("kernel mapPictureLut3D, threads", lutSetup, [] {
    static Lut3DScratch scratch;
    mapPictureLut3D(gTo.view(), gFrom.view(), gTable.data(), MatrixRectangle{0, 0, kSide, kSide}, &scratch,
                    bench::workers());
  }));
  add(kernel("kernel tonePictureSepia", [] { gTo.open(kSide, kSide); },
             [] {
               tonePictureSepia(gTo.view(), gFrom.view(), 306, 601, 116, 40, 20, -20, MatrixRectangle{0, 0, kSide, kSide});
             }));

  const char* scale = "ScaleZKR(width as integer, height as integer, AntiAlias as boolean) as picture";
  const bench::Case halving =
      throughHost("ScaleZKR halving", [] {}, [scale] { callPicture(scale, {kSide / 2, kSide / 2, false}); });
  const bench::Case doubling =
      throughHost("ScaleZKR doubling, AntiAlias", [] {}, [scale] { callPicture(scale, {2 * kSide, 2 * kSide, true}); });
  const bench::Case enlarging =
      throughHost("ScaleZKR to 6000 x 6000, AntiAlias", [] {}, [scale] { callPicture(scale, {6000, 6000, true}); });
  // Each of the three is added twice, as it is and held to one thread, so the gain from threads
  // can be read from neighbouring results.
  for (const bench::Case& c : {halving, doubling, enlarging}) {
    add(c);
    add(bench::oneThread(c));
  }
  const bench::Case turn = throughHost("RotateZKR 30", [] {}, [] {
    callPicture("RotateZKR(angle as double,background as color) as picture", {30.0, 0xFFFFFF});
  });
  add(turn);
  const bench::Case lutRun = throughHost("PictureLut3DZKR Run",
                                         [] {
                                           // Runs after makePicture, so gPicture exists when the
                                           // filter is given it. Creating the filter is left out
                                           // of the op, which times Run alone.
                                           gFilter = host().newInstance("PictureLut3DZKR");
                                           host().set(gFilter, "SourcePicture", gPicture);
                                         },
                                         [] { host().call("PictureLut3DZKR", "Run as boolean", gFilter); });
  add(lutRun);
  add(bench::oneThread(lutRun));
  add(throughHost("PictureSepiaZKR Run",
                  [] {
                    gFilter = host().newInstance("PictureSepiaZKR");
                    host().set(gFilter, "SourcePicture", gPicture);
                  },
                  [] { host().call("PictureSepiaZKR", "Run as boolean", gFilter); }));
}

bench::Registrar registrar("scale", addCases);
}  // namespace
