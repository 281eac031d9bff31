// Tone adjustments, turns, mirrors, inversion and the binary string on a 4096 x 4096 picture:
// each through the host (a new picture made and released every time) and as the bare kernel
// between two bitmaps laid out as the host lays them out.
#include <random>
#include "bench/harness.h"
#include "host/refhost.h"
#include "picture/kernels/ppic.h"
#include "picture/kernels/tone.h"
#include "picture/kernels/transform.h"

namespace {
using refhost::host;

// Registers two groups of timed cases for the picture kernels. Host cases share gPicture, which
// their setup reads from the random string gString and their teardown releases; the op calls a
// plug-in method and releases its result. Kernel cases work from gFrom to gTo, whose memory exists
// only between openBitmaps and closeBitmaps. Ops therefore look up the picture and the bitmap
// views when they run, not when addCases registers them.
constexpr int kSide = bench::kPictureSide;
constexpr size_t kPixelBytes = size_t(kSide) * kSide * 4;
// Three bytes per pixel follow the header, against four in a bitmap: at 4096 a side that is
// 50,331,648 bytes here and 67,108,864 in kPixelBytes.
constexpr size_t kStringBytes = kPpicHeaderSize + size_t(kSide) * kSide * 3;

// A string of random pixels, and the picture it reads as.
uint8_t* gString = nullptr;
refhost::Object gPicture = nullptr;

// The shifts run 24, 16, 8, 0, so the highest byte lands first whatever the machine's own order:
// 4096 (0x1000) is stored as 00 00 10 00.
void putBigEndian(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// Built once and kept for later setups. The fixed seed gives the same bytes on every run, which
// keeps timings comparable.
void makeString() {
  if (gString) return;
  gString = static_cast<uint8_t*>(_aligned_malloc(kStringBytes, 64));
  std::mt19937 rng(1);
  for (size_t i = kPpicHeaderSize; i < kStringBytes; ++i) gString[i] = uint8_t(rng());
  memcpy(gString, "PPIC", 4);
  putBigEndian(gString + 4, uint32_t(kStringBytes));
  putBigEndian(gString + 8, kSide);
  putBigEndian(gString + 12, kSide);
  putBigEndian(gString + 16, 32);
  putBigEndian(gString + 20, kPpicHeaderSize);
  memset(gString + 24, 0, 16);
}

void loadPicture() {
  // Each method case runs this setup, so the load is skipped once the look-up finds the class.
  if (!host().findClass("Picture", true)) host().load("tessaly");
  makeString();
  refhost::Object s = host().string(std::string(reinterpret_cast<char*>(gString), kStringBytes),
                                    refhost::kEncodingRaw);
  gPicture = host().callGlobal("BinaryStringtoPictureZKR(data as String) as Picture", {s}).object();
  // The string served only for the conversion; the picture's reference stays in gPicture until
  // releasePicture.
  host().release(s);
}
void releasePicture() { host().release(gPicture); }

// Builds a host case. The op owns copies of the declaration and the arguments because it outlives
// this call, but reads gPicture afresh, since the picture is still null at registration.
bench::Case method(const char* name, const char* declaration, std::vector<refhost::Value> args = {}) {
  bench::Case c;
  c.name = name;
  c.bytes = kPixelBytes;
  c.setup = loadPicture;
  std::string decl = declaration;
  c.op = [decl, args] { host().release(host().call("Picture", decl, gPicture, args).object()); };
  c.teardown = releasePicture;
  return c;
}

// Two bitmaps in movable global memory, pixels 40 bytes in, bottom row first.
struct Bitmap {
  HGLOBAL  memory = nullptr;
  uint8_t* data = nullptr;
  // Movable memory yields a handle, not an address, so it must be locked before data can be set.
  // data and any view() are valid only until close().
  void     open() {
    if (!memory) memory = GlobalAlloc(GMEM_MOVEABLE, 40 + kPixelBytes);
    data = static_cast<uint8_t*>(GlobalLock(memory)) + 40;
  }
  void close() {
    GlobalUnlock(memory);
    GlobalFree(memory);
    // Clearing the handle makes the next open() allocate again instead of locking freed memory.
    memory = nullptr;
  }
  Pixels32 view() const {
    // Row 0 of the view is the last row in memory and the stride is negative. At 4096 a side it
    // starts 4095 * 16384 = 67,092,480 bytes into data, and row 4095 ends up at data itself.
    return Pixels32{data + (kSide - 1) * size_t(kSide) * 4, -ptrdiff_t(kSide) * 4, kSide, kSide};
  }
};
Bitmap gFrom, gTo;

void openBitmaps() {
  gFrom.open();
  gTo.open();
  bench::randomPixels(gFrom.data, kPixelBytes, 2);
  // Writing the whole target here also brings its pages in before the kernel first runs.
  memset(gTo.data, 0, kPixelBytes);
}
void closeBitmaps() {
  gFrom.close();
  gTo.close();
}

bench::Case kernel(const char* name, std::function<void()> op, size_t bytes = kPixelBytes) {
  bench::Case c;
  c.name = name;
  c.bytes = bytes;
  c.setup = openBitmaps;
  c.op = std::move(op);
  c.teardown = closeBitmaps;
  return c;
}

void addCases(const bench::Adder& add) {
  add(method("ChangeContrastZKR(0.5)", "ChangeContrastZKR(x as double) as picture", {0.5}));
  add(method("ChangeBrightnessLinearZKR(300) (tables)", "ChangeBrightnessLinearZKR(x as double) as picture", {300.0}));
  add(method("Rotate90ZKR", "Rotate90ZKR as picture"));
  add(method("Rotate270ZKR", "Rotate270ZKR as picture"));
  add(method("Rotate180ZKR", "Rotate180ZKR as picture"));
  add(method("VMirrorZKR", "VMirrorZKR as picture"));
  add(method("HMirrorZKR", "HMirrorZKR as picture"));
  add(method("CloneZKR (32-bit copy through GDI)", "CloneZKR as picture"));
  add(method("InvertZKR (whole picture)",
             "InvertZKR(left as integer,top as integer,width as integer,height as integer) as picture",
             {0, 0, kSide, kSide}));
  {
    // method() supplies only the name, byte count, setup and teardown here; the op is replaced
    // because this is a global function that takes the picture as an argument.
    bench::Case c = method("PicturetoBinaryStringZKR", "");
    c.op = [] {
      host().release(host().callGlobal("PicturetoBinaryStringZKR(p as picture) as string", {gPicture}).object());
    };
    add(c);
  }
  {
    bench::Case c;
    c.name = "BinaryStringtoPictureZKR";
    c.bytes = kStringBytes;
    // Static, so that the three captureless lambdas below can share it.
    static refhost::Object string = nullptr;
    c.setup = [] {
      loadPicture();
      string = host().string(std::string(reinterpret_cast<char*>(gString), kStringBytes), refhost::kEncodingRaw);
    };
    c.op = [] {
      host().release(host().callGlobal("BinaryStringtoPictureZKR(data as String) as Picture", {string}).object());
    };
    c.teardown = [] {
      host().release(string);
      releasePicture();
    };
    add(c);
  }
  {
    // Needs no setup, as the op makes its own picture; it shows the cost of making and releasing
    // one without any pixel work.
    bench::Case c;
    c.name = "newPicture 4096 x 4096 and release (host)";
    c.bytes = kPixelBytes;
    c.op = [] { host().release(host().picture(kSide, kSide)); };
    add(c);
  }

  // Static because the ops use these tables long after addCases has returned. Both applyTone cases
  // make the same call, so the table contents alone set them apart.
  static ToneTables affine, tables;
  fillContrastTable(affine.red, 0.5);
  fillCustomTable(affine.green, 1.2, 3);
  fillBrightnessLinearTable(affine.blue, 40);
  fillBrightnessLinearTable(tables.red, 300);
  fillBrightnessLinearTable(tables.green, -300);
  fillContrastTable(tables.blue, 1000);
  add(kernel("kernel applyTone (vector pass)", [] { applyTone(gTo.view(), gFrom.view(), affine); }));
  add(kernel("kernel applyTone (table pass)", [] { applyTone(gTo.view(), gFrom.view(), tables); }));
  add(kernel("kernel rotate90", [] { rotate90(gTo.view(), gFrom.view()); }));
  add(kernel("kernel rotate270", [] { rotate270(gTo.view(), gFrom.view()); }));
  add(kernel("kernel rotate180", [] { rotate180(gTo.view(), gFrom.view()); }));
  add(kernel("kernel mirrorTopBottom", [] { mirrorTopBottom(gTo.view(), gFrom.view()); }));
  add(kernel("kernel mirrorLeftRight", [] { mirrorLeftRight(gTo.view(), gFrom.view()); }));
  add(kernel("kernel invertRect", [] { invertRect(gTo.view(), gFrom.view(), 0, 0, kSide, kSide); }));
  // The target has room: the string needs three bytes per pixel plus its header, gTo holds four
  // per pixel.
  add(kernel("kernel ppicWrite", [] { ppicWrite(gTo.data, gFrom.view()); }));
  add(kernel("kernel ppicRead", [] { ppicRead(gTo.view(), gFrom.data); }, kStringBytes));
}

bench::Registrar registrar("picture", addCases);
}  // namespace
