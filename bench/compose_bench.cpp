// Composition, colour statistics, channel export, min/max search and the mask on 4096 x 4096
// pictures of random pixels: the bare kernels between bitmaps laid out as the host lays them
// out (bottom row first), and a few members through the host.
#include <random>
#include "bench/harness.h"
#include "host/refhost.h"
#include "picture/kernels/channels.h"
#include "picture/kernels/compose.h"
#include "picture/kernels/mask.h"
#include "picture/kernels/minmax.h"
#include "picture/kernels/tone.h"

namespace {
using refhost::host;
using refhost::Object;

constexpr int kSide = bench::kPictureSide;
// 4096 x 4096 x 4 is 67,108,864 bytes (64 MiB). That still fits an int, which the int(kPixelBytes)
// in loadPictures relies on.
constexpr size_t kPixelBytes = size_t(kSide) * kSide * 4;

// Bitmaps in movable global memory, pixels 40 bytes in, bottom row first.
struct Bitmap {
  HGLOBAL  memory = nullptr;
  // Points into the locked block, so it holds only between open and close; close leaves the old
  // address in it.
  uint8_t* data = nullptr;
  // Seed 0 means no random fill: the pixels stay zero from GMEM_ZEROINIT.
  void open(uint32_t seed) {
    memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + kPixelBytes);
    // A movable block has no fixed address until it is locked, and it stays locked for as long as
    // data is in use.
    data = static_cast<uint8_t*>(GlobalLock(memory)) + 40;
    if (seed) bench::randomPixels(data, kPixelBytes, seed);
  }
  void close() {
    GlobalUnlock(memory);
    GlobalFree(memory);
    memory = nullptr;
  }
  // Row 0 of the picture is the last row in memory and the stride is negative: row y starts at
  // data + (4095 - y) * 16384. The cast to ptrdiff_t keeps the negated stride signed.
  Pixels32 view() const { return Pixels32{data + (kSide - 1) * size_t(kSide) * 4, -ptrdiff_t(kSide) * 4, kSide, kSide}; }
};
Bitmap gA, gB, gC, gTo;

// Three different seeds give three different sources, the same on each run. gTo is the destination
// and starts out all zero.
void openBitmaps() {
  gA.open(1), gB.open(2), gC.open(3), gTo.open(0);
}
void closeBitmaps() {
  gA.close(), gB.close(), gC.close(), gTo.close();
}

// Wraps a kernel call with untimed setup and teardown. Each case gets all four bitmaps afresh, 256
// MiB together, however few it uses. bytes is the size of one picture even where the kernel reads
// several, so the ratios are against copying a single picture.
bench::Case kernel(const char* name, std::function<void()> op) {
  bench::Case c;
  c.name = name;
  c.bytes = kPixelBytes;
  c.setup = openBitmaps;
  c.op = std::move(op);
  c.teardown = closeBitmaps;
  return c;
}

// ---- through the host ----------------------------------------------------------

Object gPicture = nullptr, gSecond = nullptr, gBlock = nullptr, gFinder = nullptr;

// The host's fresh pattern with a sparse scatter of random pixels: setting every pixel
// through the host would take longer than the runs. The kernel rows use random pixels.
Object randomPicture(uint32_t seed) {
  // The caller owns the new picture; releasePictures gives it back.
  Object p = host().picture(kSide, kSide);
  std::mt19937 rng(seed);
  // Steps of 64 both ways set 64 x 64 = 4096 pixels out of 16,777,216.
  for (int y = 0; y < kSide; y += 64)
    for (int x = 0; x < kSide; x += 64) host().setPixel(p, x, y, rng());
  return p;
}

void loadPictures() {
  if (!host().findClass("Picture", true)) host().load("tessaly");
  gPicture = randomPicture(5);
  gSecond = randomPicture(6);
  // Four bytes per pixel, which CopyARGBtoMemoryblock fills from offset 0.
  gBlock = host().memoryBlock(int(kPixelBytes));
  gFinder = host().newInstance("PictureMinMaxZKR");
}
void releasePictures() {
  for (Object o : {gPicture, gSecond, gBlock, gFinder}) host().release(o);
}

// The counterpart of kernel for members called through the host: the objects are made before the
// rounds and released after them, so only op is timed.
bench::Case throughHost(const char* name, std::function<void()> op) {
  bench::Case c;
  c.name = name;
  c.bytes = kPixelBytes;
  c.setup = loadPictures;
  c.op = std::move(op);
  c.teardown = releasePictures;
  return c;
}

void addCases(const bench::Adder& add) {
  // Static, like block below, because the captureless lambdas use it long after addCases has
  // returned: main collects all cases before it runs the first.
  static ToneTables tables;
  std::mt19937 rng(7);
  for (int i = 0; i < 256; ++i) tables.red[i] = uint8_t(rng()), tables.green[i] = uint8_t(rng()), tables.blue[i] = uint8_t(rng());
  static uint8_t* block = nullptr;
  // One buffer serves all the export cases. Four bytes per pixel is room for the widest layouts
  // among them, ARGB and a single channel at step 4.
  if (!block) block = static_cast<uint8_t*>(_aligned_malloc(kPixelBytes, 64));

  add(kernel("kernel combineChannels", [] { combineChannels(gTo.view(), gA.view(), gB.view(), gC.view()); }));
  // 0.3 * 1024 = 307.2 and 0.7 * 1024 = 716.8, so the label's weights arrive as whole 1024ths with
  // the fraction dropped.
  add(kernel("kernel blendWeighted (0.3, 0.7)", [] { blendWeighted(gTo.view(), gA.view(), gB.view(), 307, 716); }));
  // 40000 is beyond a signed 16-bit integer and -3 is negative, unlike the pair above.
  add(kernel("kernel blendWeighted (wide weights)", [] { blendWeighted(gTo.view(), gA.view(), gB.view(), 40000, -3); }));
  add(kernel("kernel blendWithMask", [] { blendWithMask(gTo.view(), gA.view(), gB.view(), gC.view()); }));
  add(kernel("kernel tint", [] { tint(gTo.view(), gA.view(), tintWeights(0x4D9619, 0xFFC88C)); }));
  add(kernel("kernel transformColors (applyTone tables)", [] { applyTone(gTo.view(), gA.view(), tables); }));
  add(kernel("kernel countColors (three histograms)", [] {
    // Static, so the same memory serves every round and is first touched in the untimed warm-up
    // call.
    static ChannelHistograms scratch;
    static uint32_t counts[3][256];
    countColors(gA.view(), &scratch, counts);
  }));
  // One colour everywhere: every count of a channel goes to the same counter, the case the
  // partial histograms are there for.
  add(kernel("kernel countColors (one colour)", [] {
    static ChannelHistograms scratch;
    static uint32_t counts[3][256];
    // gTo was opened with seed 0 and this case writes nothing to it, so all 16,777,216 pixels are
    // zero.
    countColors(gTo.view(), &scratch, counts);
  }));
  // The compute-bound kernels again in bands, one thread per processor, as their members run them.
  add(kernel("kernel blendWeighted (wide weights), threads", [] { blendWeighted(gTo.view(), gA.view(), gB.view(), 40000, -3, bench::workers()); }));
  // The runner is the extra last argument; the single-threaded row above leaves it out, so the two
  // rows differ in nothing else.
  add(kernel("kernel blendWithMask, threads", [] { blendWithMask(gTo.view(), gA.view(), gB.view(), gC.view(), bench::workers()); }));
  add(kernel("kernel tint, threads", [] { tint(gTo.view(), gA.view(), tintWeights(0x4D9619, 0xFFC88C), bench::workers()); }));
  add(kernel("kernel transformColors (tables), threads", [] { transformColors(gTo.view(), gA.view(), tables, bench::workers()); }));
  add(kernel("kernel countColors (three histograms), threads", [] {
    static ChannelHistograms scratch;
    static uint32_t counts[3][256];
    countColors(gA.view(), &scratch, counts, bench::workers());
  }));
  add(kernel("kernel countColor", [] { countColor(gA.view(), 0x123456); }));
  add(kernel("kernel exportRGB", [] { exportRGB(block, gA.view()); }));
  add(kernel("kernel exportARGB (little, alpha)", [] { exportARGB(block, gA.view(), true, 255); }));
  add(kernel("kernel exportARGB (big, keep)", [] { exportARGB(block, gA.view(), false, -1); }));
  add(kernel("kernel exportChannel (green, step 4)", [] { exportChannel(block, gA.view(), 1, 4); }));
  add(kernel("kernel exportChannel (red, step 1)", [] { exportChannel(block, gA.view(), 2, 1); }));
  add(kernel("kernel findMinMax (FindAll)", [] { findMinMax(gA.view()); }));
  add(kernel("kernel readMask", [] { readMask(gTo.view(), gA.view(), true); }));
  add(kernel("kernel writeMask", [] { writeMask(gTo.view(), gA.view(), false); }));

  // Each call returns a new picture. It is released inside op, so the eight calls of a case (one
  // warm-up, seven rounds) don't pile up results; the release is therefore part of the time.
  add(throughHost("BlendPicturesZKR", [] {
    host().release(host().callGlobal("BlendPicturesZKR(source as picture, sourcepercent as double, dest as picture, destpercent as double) as picture",
                                     {gPicture, 0.5, gSecond, 0.5}).object());
  }));
  add(throughHost("TintPictureZKR", [] {
    host().release(host().callGlobal("TintPictureZKR(source as picture, GreyBase as color, SepiaBase as color) as picture",
                                     {gPicture, 0x4D9619, 0xFFC88C}).object());
  }));
  add(throughHost("CopyARGBtoMemoryblock", [] {
    host().call("Picture", "CopyARGBtoMemoryblock(destination as memoryblock, offset as integer, LittleEndian as boolean, AlphaValue as integer) as boolean",
                gPicture, {gBlock, 0, true, 255});
  }));
  add(throughHost("PictureMinMaxZKR.FindAll", [] {
    host().call("PictureMinMaxZKR", "FindAll(p as picture) as boolean", gFinder, {gPicture});
  }));
}

// Runs before main and only records the name and the function; main calls addCases later.
// "compose" is also the word that selects this group on the command line.
bench::Registrar registrar("compose", addCases);
}  // namespace
