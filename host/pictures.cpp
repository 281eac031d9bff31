// The host's pictures: 32-bit ones as packed bottom-up bitmaps in movable global memory,
// the others as GDI bitmaps with palettes, all drawable through real GDI.
#include <cstring>
#include <sstream>
#include "host/objects.h"

namespace refhost {

namespace {
// Creates, draws, describes and frees the host's pictures, and gives access to single pixels. A
// picture with a dib, other than the Unlockable form, keeps its pixels in that global memory
// block, and a GDI section is made beside it when something needs a device context. The flag
// sectionCurrent says which side is newer: syncToSection copies block to section and sets it,
// syncToDib copies back and clears it. Code that changes one side must therefore sync to that side
// first, or the next copy overwrites the change. Other pictures have their pixels in the section
// alone.
constexpr uint64_t kLargestPicture = 1ull << 30;  // bytes of pixels the host agrees to hold

// BITMAPINFO itself declares room for one colour, so this layout gives fillPalette space for 256
// and is cast to BITMAPINFO for GDI.
struct Bitmapinfo256 {
  BITMAPINFOHEADER header;
  RGBQUAD          colors[256];
};

RGBQUAD rgb(int r, int g, int b) {
  RGBQUAD q;
  q.rgbRed = static_cast<BYTE>(r);
  q.rgbGreen = static_cast<BYTE>(g);
  q.rgbBlue = static_cast<BYTE>(b);
  q.rgbReserved = 0;
  return q;
}

// The host's palettes: black and white; four greys; the sixteen standard colours; a
// 6 x 6 x 6 colour cube followed by a grey ramp.
int fillPalette(int depth, RGBQUAD* colors) {
  if (depth == 1) {
    colors[0] = rgb(0, 0, 0);
    colors[1] = rgb(255, 255, 255);
    return 2;
  }
  if (depth == 2) {
    // Steps of 85 spread four greys evenly over the byte: 0, 85, 170, 255.
    for (int i = 0; i < 4; ++i) colors[i] = rgb(i * 85, i * 85, i * 85);
    return 4;
  }
  if (depth == 4) {
    static const int k[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                 {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                 {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                 {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) colors[i] = rgb(k[i][0], k[i][1], k[i][2]);
    return 16;
  }
  // The cube puts colour (r, g, b) at index 36r + 6g + b, which fills 0 to 215. The remaining 40
  // entries are greys from 8 up to 8 + 39 * 6 = 242.
  int n = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) colors[n++] = rgb(r * 51, g * 51, b * 51);
  for (int i = 0; n < 256; ++i) colors[n++] = rgb(8 + i * 6, 8 + i * 6, 8 + i * 6);
  return 256;
}

int storedBits(int depth) { return depth == 2 ? 4 : depth; }  // GDI keeps no 2-bit bitmaps

// GDI rounds every row up to whole 32-bit words.
uint64_t strideOf(int width, int bits) { return (static_cast<uint64_t>(width) * bits + 31) / 32 * 4; }

// The pictures whose pixels live in their packed bitmap (the others live in a GDI bitmap).
bool dibBacked(const PictureObj* p) { return p->dib && p->form != PictureForm::Unlockable; }
int dibBits(const PictureObj* p) { return p->form == PictureForm::Dib24 ? 24 : 32; }
uint64_t dibBytes(const PictureObj* p) { return strideOf(p->width, dibBits(p)) * p->height; }
// The result points into the locked block, so it holds only until the matching GlobalUnlock.
uint8_t* dibPixels(const PictureObj* p, void* locked) { return static_cast<uint8_t*>(locked) + p->pixelOffset; }

// Makes the section and its device context once; later calls return at once. On failure section
// and dc stay null.
bool makeSection(PictureObj* p) {
  if (p->section) return true;
  Bitmapinfo256 bi = {};
  bi.header.biSize = sizeof(BITMAPINFOHEADER);
  bi.header.biWidth = p->width;
  // A positive height makes the section bottom-up like the packed bitmap, which lets copyPixels
  // move 32-bit pictures with a single memcpy.
  bi.header.biHeight = p->height;
  bi.header.biPlanes = 1;
  // Depths above 8, Dib24 included, get a 32-bit section, so the mirror of a 24-bit picture has a
  // different row length from its block.
  bi.header.biBitCount = static_cast<WORD>(p->depth <= 8 ? storedBits(p->depth) : 32);
  bi.header.biCompression = BI_RGB;
  if (p->depth <= 8) bi.header.biClrUsed = fillPalette(p->depth, bi.colors);
  p->section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &p->bits, nullptr, 0);
  if (!p->section) return false;
  p->dc = CreateCompatibleDC(nullptr);
  // The bitmap that came with the context is kept because freePicture has to select it back before
  // the section can be deleted.
  p->oldBitmap = SelectObject(p->dc, p->section);
  // Lets drawPicture find the picture behind a bare HDC.
  host().impl().dcs[p->dc] = p;
  return true;
}

void fillGuard(PictureObj* p, void* locked) { memset(dibPixels(p, locked) + dibBytes(p), kGuardByte, p->guard); }
// True also when there is nothing to check, as for pictures without a guard, and when the block
// cannot be locked.
bool guardIntact(PictureObj* p) {
  if (!p->guard || !dibBacked(p)) return true;
  const uint8_t* m = static_cast<const uint8_t*>(GlobalLock(p->dib));
  if (!m) return true;
  bool intact = true;
  for (uint32_t i = 0; i < p->guard; ++i) intact = intact && dibPixels(p, const_cast<uint8_t*>(m))[dibBytes(p) + i] == kGuardByte;
  GlobalUnlock(p->dib);
  return intact;
}

// A packed bitmap of the form's layout, its pixels the fresh pattern.
bool makeDib(PictureObj* p, uint32_t guard) {
  bool fields = p->form == PictureForm::Bitfields;
  // With bit fields, three 4-byte masks sit between header and pixels, so the pixels start at 52
  // instead of 40.
  p->pixelOffset = sizeof(BITMAPINFOHEADER) + (fields ? 12 : 0);
  p->guard = guard;
  uint64_t bytes = dibBytes(p);
  p->dib = GlobalAlloc(GMEM_MOVEABLE, p->pixelOffset + bytes + guard);
  if (!p->dib) return false;
  void* m = GlobalLock(p->dib);
  BITMAPINFOHEADER* h = static_cast<BITMAPINFOHEADER*>(m);
  memset(h, 0, sizeof *h);
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = p->width;
  h->biHeight = p->height;  // bottom-up
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(dibBits(p));
  h->biCompression = fields ? BI_BITFIELDS : BI_RGB;
  h->biSizeImage = static_cast<DWORD>(bytes);
  if (fields) {
    const uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    memcpy(h + 1, masks, sizeof masks);
  }
  uint8_t* px = dibPixels(p, m);
  if (dibBits(p) == 32) {
    // Rows of 32-bit pixels have no padding, so bytes / 4 is exactly the pixel count.
    for (uint64_t i = 0; i < bytes / 4; ++i) memcpy(px + 4 * i, &kFreshPixel, 4);
  } else {
    // A 24-bit row can end in padding, so each pixel is placed by row and column. At width 3 a row
    // has 9 bytes of pixels in a stride of 12.
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x) memcpy(px + strideOf(p->width, 24) * y + 3 * x, &kFreshPixel, 3);
  }
  fillGuard(p, m);
  GlobalUnlock(p->dib);
  return true;
}
}  // namespace

PictureObj* makePicture(int width, int height, int depth) { return makePicture(width, height, depth, PictureForm::Host); }

// The form overrides the depth asked for: Dib24 means 24, any other form but Host means 32, and
// only Host takes the caller's depth. Null is returned for empty sizes, unsupported depths,
// pictures over the limit and failed allocations.
PictureObj* makePicture(int width, int height, int depth, PictureForm form) {
  if (width <= 0 || height <= 0) return nullptr;
  if (form == PictureForm::Dib24) depth = 24;
  else if (form != PictureForm::Host) depth = 32;
  else if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 32) return nullptr;
  // Worked out in 64 bits, where even the largest int width and height do not overflow. 16384 x
  // 16384 at 32 bits is exactly the limit and still allowed.
  uint64_t bytes = strideOf(width, storedBits(depth)) * static_cast<uint64_t>(height);
  if (bytes > kLargestPicture) return nullptr;
  PictureObj* p = new PictureObj();
  p->width = width;
  p->height = height;
  p->depth = depth;
  p->form = form;
  if (depth >= 24 && form != PictureForm::Unlockable) {
    // Only the Host form gets guard bytes; the other forms are laid out without them.
    if (!makeDib(p, form == PictureForm::Host ? kPictureGuard : 0)) {
      delete p;
      return nullptr;
    }
    return p;
  }
  if (!makeSection(p)) {
    delete p;
    return nullptr;
  }
  if (form == PictureForm::Unlockable) {
    // Its description names a handle that no GlobalLock opens: the pixels are only drawn.
    p->dib = GlobalAlloc(GMEM_MOVEABLE, 0);
    for (uint64_t i = 0; i < bytes / 4; ++i) memcpy(static_cast<uint8_t*>(p->bits) + 4 * i, &kFreshPixel, 4);
    return p;
  }
  // One byte value fills the whole bitmap: at depth 1 all bits set select index 1, white, and at 4
  // stored bits multiplying by 0x11 puts the same index in both halves of the byte, as 3 becomes
  // 0x33.
  uint8_t fill = depth == 1 ? 0xFF : depth == 8 ? kFreshIndex : static_cast<uint8_t>(kFreshIndex * 0x11);
  memset(p->bits, fill, bytes);
  return p;
}

// Takes ownership of the handle: it either becomes the new picture's own block or is freed before
// returning, also when the result is null.
PictureObj* adoptDib(HGLOBAL dib) {
  const BITMAPINFOHEADER* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  if (!h) {
    GlobalFree(dib);
    return nullptr;
  }
  // A negative height marks a top-down bitmap; its magnitude is the number of rows.
  int width = h->biWidth, height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  bool usable = h->biSize >= sizeof(BITMAPINFOHEADER) && GlobalSize(dib) >= sizeof(BITMAPINFOHEADER);
  if (usable && h->biBitCount == 32 && h->biCompression == BI_RGB && h->biHeight > 0 && h->biSize == 40 &&
      GlobalSize(dib) >= 40 + strideOf(width, 32) * height) {
    // The block is kept as it stands. The picture's guard stays 0, so guardIntact never looks for
    // guard bytes the host did not write.
    GlobalUnlock(dib);
    PictureObj* p = new PictureObj();
    p->width = width;
    p->height = height;
    p->depth = 32;
    p->dib = dib;
    p->pixelOffset = sizeof(BITMAPINFOHEADER);
    return p;
  }
  // Any other bitmap is drawn into a new 32-bit picture; the host keeps no foreign layouts.
  PictureObj* p = usable ? makePicture(width, height, 32) : nullptr;
  if (p) {
    // Without an explicit count, a bitmap of 8 bits or fewer has a full table: 4 bits mean 16
    // colours, so the pixels start 64 bytes after the header.
    int colors = h->biClrUsed ? static_cast<int>(h->biClrUsed) : (h->biBitCount <= 8 ? 1 << h->biBitCount : 0);
    if (h->biCompression == BI_BITFIELDS) colors = 3;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(h) + h->biSize + colors * 4;
    HDC dc = pictureDC(p);
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits, reinterpret_cast<const BITMAPINFO*>(h),
                      DIB_RGB_COLORS);
    // pictureDC marked the section as the newer side, so this brings what was just drawn into the
    // picture's own block.
    syncToDib(p);
  }
  // The header and bits used for drawing point into this block, so it stays locked until the
  // drawing is done.
  GlobalUnlock(dib);
  GlobalFree(dib);
  return p;
}

// Frees the GDI and memory resources but not the record itself, whose size and depth can still be
// read afterwards.
void freePicture(PictureObj* p) {
  if (p->dc) {
    host().impl().dcs.erase(p->dc);
    // GDI does not delete a bitmap that is selected into a context, so the old one goes back
    // first, then the context goes, then the section.
    SelectObject(p->dc, p->oldBitmap);
    DeleteDC(p->dc);
    p->dc = nullptr;
  }
  if (p->section) DeleteObject(p->section);
  p->section = nullptr;
  p->bits = nullptr;
  if (p->dib) {
    // The guard has to be checked while the block still exists.
    if (!guardIntact(p))
      host().error("a write past the end of the pixels of a " + std::to_string(p->width) + " x " +
                   std::to_string(p->height) + " picture");
    // Memory still locked may still be in use: better kept than freed under its user.
    if ((GlobalFlags(p->dib) & GMEM_LOCKCOUNT) == 0 && p->descriptionLocks == 0) GlobalFree(p->dib);
    else host().error("a picture was released while its pixels were still locked");
    p->dib = nullptr;
  }
  // The graphics record stays until the host forgets everything, like every other record.
  if (p->graphics) p->graphics->alive = false;
}

// The GDI mirror of a packed bitmap and the bitmap itself, each brought up to the other.
static void copyPixels(PictureObj* p, uint8_t* dib, uint8_t* section, bool toDib) {
  if (dibBits(p) == 32) {
    if (toDib) memcpy(dib, section, dibBytes(p));
    else memcpy(section, dib, dibBytes(p));
    return;
  }
  // Despite their names, these do not follow the direction of the copy: `from` is the stride of
  // the 24-bit block and `to` that of the 32-bit section.
  uint64_t from = strideOf(p->width, 24), to = strideOf(p->width, 32);
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x) {
      uint8_t* d = dib + from * y + 3 * x;
      uint8_t* s = section + to * y + 4 * x;
      if (toDib) memcpy(d, s, 3);
      else {
        memcpy(s, d, 3);
        // The fourth byte has no source in a 24-bit pixel, so it is cleared.
        s[3] = 0;
      }
    }
}

void syncToDib(PictureObj* p) {
  if (!dibBacked(p) || !p->sectionCurrent) return;
  // GDI may hold drawing calls back in a batch; the section's memory is complete only after the
  // flush.
  GdiFlush();
  void* m = GlobalLock(p->dib);
  copyPixels(p, dibPixels(p, m), static_cast<uint8_t*>(p->bits), true);
  GlobalUnlock(p->dib);
  p->sectionCurrent = false;
}

void syncToSection(PictureObj* p) {
  if (!dibBacked(p) || p->sectionCurrent) return;
  if (!makeSection(p)) return;
  void* m = GlobalLock(p->dib);
  copyPixels(p, dibPixels(p, m), static_cast<uint8_t*>(p->bits), false);
  GlobalUnlock(p->dib);
  // The two sides are equal now, but the caller may draw through the context next, so the section
  // counts as newer from here on.
  p->sectionCurrent = true;
}

// Null when the section could not be made. Drawing through the result reaches a packed bitmap only
// at the next syncToDib.
HDC pictureDC(PictureObj* p) {
  if (dibBacked(p)) syncToSection(p);
  else makeSection(p);
  return p->dc;
}

void drawPicture(HDC dc, PictureObj* src, int left, int top, int right, int bottom) {
  // A picture's own drawing surface first takes the newest pixels from its bitmap.
  auto target = host().impl().dcs.find(dc);
  if (target != host().impl().dcs.end()) syncToSection(target->second);
  int w = right - left, h = bottom - top;
  // This mode drops or repeats pixels when sizes differ and does not blend them, so no new colours
  // appear.
  SetStretchBltMode(dc, COLORONCOLOR);
  // Tested after the target was synced, so a packed picture drawn onto itself has a current
  // section and goes through StretchBlt. Otherwise the locked block, header included, serves as
  // the source without needing a section.
  if (dibBacked(src) && !src->sectionCurrent) {
    void* m = GlobalLock(src->dib);
    StretchDIBits(dc, left, top, w, h, 0, 0, src->width, src->height, dibPixels(src, m), static_cast<BITMAPINFO*>(m),
                  DIB_RGB_COLORS, SRCCOPY);
    GlobalUnlock(src->dib);
  } else {
    StretchBlt(dc, left, top, w, h, src->dc, 0, 0, src->width, src->height, SRCCOPY);
  }
  GdiFlush();
}

void describe(PictureObj* p, uint32_t words[6]) {
  memset(words, 0, 6 * sizeof(uint32_t));
  if (p->dib) {
    // The receiver reads the block through its handle, so pending drawing must be in it first.
    syncToDib(p);
    words[0] = 5;
    words[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p->dib));
  } else {
    words[0] = 2;  // a GDI bitmap, readable only by drawing it
    words[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p->section));
  }
  words[2] = static_cast<uint32_t>(p->width);
  words[3] = static_cast<uint32_t>(p->height);
}

std::string pictureProblems(PictureObj* p) {
  std::ostringstream s;
  if (p->descriptionLocks > 0) s << "description still locked " << p->descriptionLocks << " time(s); ";
  if (p->descriptionLocks < 0) s << "description unlocked " << -p->descriptionLocks << " time(s) more than locked; ";
  if (p->dib && (GlobalFlags(p->dib) & GMEM_LOCKCOUNT)) s << "bitmap memory still locked; ";
  if (p->dib && p->alive && !guardIntact(p)) s << "a write past the end of its pixels; ";
  return s.str();
}

// --- what tests read and write ----------------------------------------------------------

int Host::width(Object o) const {
  // Uses as() and not live(), so a released picture still answers; an unknown object gives 0 and
  // an error.
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "width");
  return p ? p->width : 0;
}
int Host::height(Object o) const {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "height");
  return p ? p->height : 0;
}
int Host::depth(Object o) const {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "depth");
  return p ? p->depth : 0;
}

// Where pixel (x, y) lies in a packed bitmap or in a 32-bit picture's GDI bitmap.
static uint8_t* pixelAt(PictureObj* p, void* locked, int x, int y) {
  int bits = dibBits(p);
  uint8_t* base = locked ? dibPixels(p, locked) : static_cast<uint8_t*>(p->bits);
  // Rows are stored bottom-up. In a 3 x 2 picture of 24 bits, pixel (1, 0) lies at 12 * 1 + 3 =
  // 15, in the last stored row.
  return base + strideOf(p->width, bits) * (p->height - 1 - y) + x * bits / 8;
}
static uint32_t readPixel(PictureObj* p, void* locked, int x, int y) {
  // A 24-bit pixel fills only the three low bytes, so the top one must start at zero.
  uint32_t v = 0;
  memcpy(&v, pixelAt(p, locked, x, y), dibBits(p) / 8);
  return v;
}
static void writePixel(PictureObj* p, void* locked, int x, int y, uint32_t v) {
  memcpy(pixelAt(p, locked, x, y), &v, dibBits(p) / 8);
}

static bool inside(PictureObj* p, int x, int y) { return x >= 0 && y >= 0 && x < p->width && y < p->height; }

uint32_t Host::pixel(Object o, int x, int y) {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "pixel");
  if (!p || !p->alive || !inside(p, x, y)) {
    error("pixel read outside a picture");
    return 0;
  }
  if (dibBacked(p)) {
    syncToDib(p);
    void* m = GlobalLock(p->dib);
    uint32_t v = readPixel(p, m, x, y);
    GlobalUnlock(p->dib);
    return v;
  }
  if (p->depth == 32) {
    GdiFlush();
    return readPixel(p, nullptr, x, y);
  }
  // A COLORREF has red in its low byte; the result is turned round to 0x00RRGGBB.
  COLORREF c = GetPixel(p->dc, x, y);
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

void Host::setPixel(Object o, int x, int y, uint32_t v) {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "setPixel");
  if (!p || !p->alive || !inside(p, x, y)) {
    error("pixel written outside a picture");
    return;
  }
  if (dibBacked(p)) {
    // Without this sync the write would land in an outdated block and be lost when the section is
    // copied back.
    syncToDib(p);
    void* m = GlobalLock(p->dib);
    writePixel(p, m, x, y, v);
    GlobalUnlock(p->dib);
    return;
  }
  if (p->depth == 32) {
    GdiFlush();
    writePixel(p, nullptr, x, y, v);
    return;
  }
  // On a palette picture GDI picks the closest palette colour; setIndex stores an exact index
  // instead.
  SetPixel(p->dc, x, y, RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
  GdiFlush();
}

void Host::setIndex(Object o, int x, int y, uint8_t index) {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "setIndex");
  if (!p || !p->alive || p->depth > 8 || !inside(p, x, y)) {
    error("setIndex needs a pixel of a picture of 8 bits or fewer");
    return;
  }
  int bits = storedBits(p->depth);
  uint8_t* row = static_cast<uint8_t*>(p->bits) + strideOf(p->width, bits) * (p->height - 1 - y);
  int bit = x * bits;
  uint8_t& byte = row[bit / 8];
  // The leftmost pixel takes the high bits of a byte. At 4 bits, x = 2 gives byte 1 and shift 4, x
  // = 3 gives byte 1 and shift 0.
  int shift = 8 - bits - bit % 8;
  uint8_t mask = static_cast<uint8_t>(((1 << bits) - 1) << shift);
  byte = static_cast<uint8_t>((byte & ~mask) | ((index << shift) & mask));
}

uint32_t Host::paletteColor(Object o, uint8_t index) const {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "paletteColor");
  if (!p || p->depth > 8) return 0;
  RGBQUAD colors[256];
  int n = fillPalette(p->depth, colors);
  // An index past the palette answers 0, the same value as black.
  if (index >= n) return 0;
  return (colors[index].rgbRed << 16) | (colors[index].rgbGreen << 8) | colors[index].rgbBlue;
}

void Host::fill(Object o, uint32_t v) {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "fill");
  if (!p || !p->alive) return;
  if (dibBacked(p) && dibBits(p) == 32) {
    syncToDib(p);
    void* m = GlobalLock(p->dib);
    uint32_t* px = reinterpret_cast<uint32_t*>(dibPixels(p, m));
    // Stores v whole, its top byte included. Other layouts go through setPixel below, one pixel at
    // a time.
    for (uint64_t i = 0, n = strideOf(p->width, 32) / 4 * p->height; i < n; ++i) px[i] = v;
    GlobalUnlock(p->dib);
    return;
  }
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x) setPixel(o, x, y, v);
}

}  // namespace refhost
