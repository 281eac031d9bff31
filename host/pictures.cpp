// The host's pictures: 32-bit ones as packed bottom-up bitmaps in movable global memory,
// the others as GDI bitmaps with palettes, all drawable through real GDI.
#include <cstring>
#include <sstream>
#include "host/objects.h"

namespace refhost {

namespace {
constexpr uint64_t kLargestPicture = 1ull << 30;  // bytes of pixels the host agrees to hold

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

uint8_t* dibPixels(void* locked) { return static_cast<uint8_t*>(locked) + sizeof(BITMAPINFOHEADER); }

bool makeSection(PictureObj* p) {
  if (p->section) return true;
  Bitmapinfo256 bi = {};
  bi.header.biSize = sizeof(BITMAPINFOHEADER);
  bi.header.biWidth = p->width;
  bi.header.biHeight = p->height;
  bi.header.biPlanes = 1;
  bi.header.biBitCount = static_cast<WORD>(storedBits(p->depth));
  bi.header.biCompression = BI_RGB;
  if (p->depth <= 8) bi.header.biClrUsed = fillPalette(p->depth, bi.colors);
  p->section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &p->bits, nullptr, 0);
  if (!p->section) return false;
  p->dc = CreateCompatibleDC(nullptr);
  p->oldBitmap = SelectObject(p->dc, p->section);
  host().impl().dcs[p->dc] = p;
  return true;
}
}  // namespace

PictureObj* makePicture(int width, int height, int depth) {
  if (width <= 0 || height <= 0) return nullptr;
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 32) return nullptr;
  uint64_t bytes = strideOf(width, storedBits(depth)) * static_cast<uint64_t>(height);
  if (bytes > kLargestPicture) return nullptr;
  PictureObj* p = new PictureObj();
  p->width = width;
  p->height = height;
  p->depth = depth;
  if (depth == 32) {
    p->dib = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + bytes);
    if (!p->dib) {
      delete p;
      return nullptr;
    }
    void* m = GlobalLock(p->dib);
    BITMAPINFOHEADER* h = static_cast<BITMAPINFOHEADER*>(m);
    memset(h, 0, sizeof *h);
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = width;
    h->biHeight = height;  // bottom-up
    h->biPlanes = 1;
    h->biBitCount = 32;
    h->biCompression = BI_RGB;
    h->biSizeImage = static_cast<DWORD>(bytes);
    uint32_t* px = reinterpret_cast<uint32_t*>(dibPixels(m));
    for (uint64_t i = 0; i < bytes / 4; ++i) px[i] = kFreshPixel;
    GlobalUnlock(p->dib);
    return p;
  }
  if (!makeSection(p)) {
    delete p;
    return nullptr;
  }
  uint8_t fill = depth == 1 ? 0xFF : depth == 8 ? kFreshIndex : static_cast<uint8_t>(kFreshIndex * 0x11);
  memset(p->bits, fill, bytes);
  return p;
}

PictureObj* adoptDib(HGLOBAL dib) {
  const BITMAPINFOHEADER* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  if (!h) {
    GlobalFree(dib);
    return nullptr;
  }
  int width = h->biWidth, height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  bool usable = h->biSize >= sizeof(BITMAPINFOHEADER) && GlobalSize(dib) >= sizeof(BITMAPINFOHEADER);
  if (usable && h->biBitCount == 32 && h->biCompression == BI_RGB && h->biHeight > 0 && h->biSize == 40 &&
      GlobalSize(dib) >= 40 + strideOf(width, 32) * height) {
    GlobalUnlock(dib);
    PictureObj* p = new PictureObj();
    p->width = width;
    p->height = height;
    p->depth = 32;
    p->dib = dib;
    return p;
  }
  // Any other bitmap is drawn into a new 32-bit picture; the host keeps no foreign layouts.
  PictureObj* p = usable ? makePicture(width, height, 32) : nullptr;
  if (p) {
    int colors = h->biClrUsed ? static_cast<int>(h->biClrUsed) : (h->biBitCount <= 8 ? 1 << h->biBitCount : 0);
    if (h->biCompression == BI_BITFIELDS) colors = 3;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(h) + h->biSize + colors * 4;
    HDC dc = pictureDC(p);
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits, reinterpret_cast<const BITMAPINFO*>(h),
                      DIB_RGB_COLORS);
    syncToDib(p);
  }
  GlobalUnlock(dib);
  GlobalFree(dib);
  return p;
}

void freePicture(PictureObj* p) {
  if (p->dc) {
    host().impl().dcs.erase(p->dc);
    SelectObject(p->dc, p->oldBitmap);
    DeleteDC(p->dc);
    p->dc = nullptr;
  }
  if (p->section) DeleteObject(p->section);
  p->section = nullptr;
  p->bits = nullptr;
  if (p->dib) {
    // Memory still locked may still be in use: better kept than freed under its user.
    if ((GlobalFlags(p->dib) & GMEM_LOCKCOUNT) == 0 && p->descriptionLocks == 0) GlobalFree(p->dib);
    else host().error("a picture was released while its pixels were still locked");
    p->dib = nullptr;
  }
  // The graphics record stays until the host forgets everything, like every other record.
  if (p->graphics) p->graphics->alive = false;
}

void syncToDib(PictureObj* p) {
  if (p->depth != 32 || !p->sectionCurrent || !p->dib) return;
  GdiFlush();
  void* m = GlobalLock(p->dib);
  memcpy(dibPixels(m), p->bits, strideOf(p->width, 32) * p->height);
  GlobalUnlock(p->dib);
  p->sectionCurrent = false;
}

void syncToSection(PictureObj* p) {
  if (p->depth != 32 || p->sectionCurrent) return;
  if (!makeSection(p)) return;
  void* m = GlobalLock(p->dib);
  memcpy(p->bits, dibPixels(m), strideOf(p->width, 32) * p->height);
  GlobalUnlock(p->dib);
  p->sectionCurrent = true;
}

HDC pictureDC(PictureObj* p) {
  if (p->depth == 32) syncToSection(p);
  else makeSection(p);
  return p->dc;
}

void drawPicture(HDC dc, PictureObj* src, int left, int top, int right, int bottom) {
  // A 32-bit picture's own drawing surface first takes the newest pixels from its bitmap.
  auto target = host().impl().dcs.find(dc);
  if (target != host().impl().dcs.end()) syncToSection(target->second);
  int w = right - left, h = bottom - top;
  SetStretchBltMode(dc, COLORONCOLOR);
  if (src->depth == 32 && !src->sectionCurrent) {
    void* m = GlobalLock(src->dib);
    StretchDIBits(dc, left, top, w, h, 0, 0, src->width, src->height, dibPixels(m), static_cast<BITMAPINFO*>(m),
                  DIB_RGB_COLORS, SRCCOPY);
    GlobalUnlock(src->dib);
  } else {
    StretchBlt(dc, left, top, w, h, src->dc, 0, 0, src->width, src->height, SRCCOPY);
  }
  GdiFlush();
}

void describe(PictureObj* p, uint32_t words[6]) {
  memset(words, 0, 6 * sizeof(uint32_t));
  if (p->depth == 32) {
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
  return s.str();
}

// --- what tests read and write ----------------------------------------------------------

int Host::width(Object o) const {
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

static uint32_t* wordAt(PictureObj* p, void* locked, int x, int y) {
  return reinterpret_cast<uint32_t*>(dibPixels(locked) + strideOf(p->width, 32) * (p->height - 1 - y)) + x;
}

static bool inside(PictureObj* p, int x, int y) { return x >= 0 && y >= 0 && x < p->width && y < p->height; }

uint32_t Host::pixel(Object o, int x, int y) {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "pixel");
  if (!p || !p->alive || !inside(p, x, y)) {
    error("pixel read outside a picture");
    return 0;
  }
  if (p->depth == 32) {
    syncToDib(p);
    void* m = GlobalLock(p->dib);
    uint32_t v = *wordAt(p, m, x, y);
    GlobalUnlock(p->dib);
    return v;
  }
  COLORREF c = GetPixel(p->dc, x, y);
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

void Host::setPixel(Object o, int x, int y, uint32_t v) {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "setPixel");
  if (!p || !p->alive || !inside(p, x, y)) {
    error("pixel written outside a picture");
    return;
  }
  if (p->depth == 32) {
    syncToDib(p);
    void* m = GlobalLock(p->dib);
    *wordAt(p, m, x, y) = v;
    GlobalUnlock(p->dib);
    return;
  }
  SetPixel(p->dc, x, y, RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
  GdiFlush();
}

void Host::setIndex(Object o, int x, int y, uint8_t index) {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "setIndex");
  if (!p || !p->alive || p->depth == 32 || !inside(p, x, y)) {
    error("setIndex needs a pixel of a picture of 8 bits or fewer");
    return;
  }
  int bits = storedBits(p->depth);
  uint8_t* row = static_cast<uint8_t*>(p->bits) + strideOf(p->width, bits) * (p->height - 1 - y);
  int bit = x * bits;
  uint8_t& byte = row[bit / 8];
  int shift = 8 - bits - bit % 8;
  uint8_t mask = static_cast<uint8_t>(((1 << bits) - 1) << shift);
  byte = static_cast<uint8_t>((byte & ~mask) | ((index << shift) & mask));
}

uint32_t Host::paletteColor(Object o, uint8_t index) const {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "paletteColor");
  if (!p || p->depth == 32) return 0;
  RGBQUAD colors[256];
  int n = fillPalette(p->depth, colors);
  if (index >= n) return 0;
  return (colors[index].rgbRed << 16) | (colors[index].rgbGreen << 8) | colors[index].rgbBlue;
}

void Host::fill(Object o, uint32_t v) {
  PictureObj* p = impl_->as<PictureObj>(o, Kind::Picture, "fill");
  if (!p || !p->alive) return;
  if (p->depth == 32) {
    syncToDib(p);
    void* m = GlobalLock(p->dib);
    uint32_t* px = reinterpret_cast<uint32_t*>(dibPixels(m));
    for (uint64_t i = 0, n = strideOf(p->width, 32) / 4 * p->height; i < n; ++i) px[i] = v;
    GlobalUnlock(p->dib);
    return;
  }
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x) setPixel(o, x, y, v);
}

}  // namespace refhost
