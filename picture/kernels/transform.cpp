// Geometric transforms that move whole 32-bit pixels, and colour inversion in a rectangle.
#include "picture/kernels/transform.h"

#include <emmintrin.h>
#include <algorithm>
#include <cstring>

#include "picture/kernels/rows.h"
#include "picture/kernels/vectors.h"

namespace {

inline void copyPixel(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 4); }

// Four source rows of four pixels become four destination rows.
inline void transpose4x4(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
  __m128i r0 = load4(s), r1 = load4(s + ss), r2 = load4(s + 2 * ss), r3 = load4(s + 3 * ss);
  __m128i t0 = _mm_unpacklo_epi32(r0, r1);
  __m128i t1 = _mm_unpacklo_epi32(r2, r3);
  __m128i t2 = _mm_unpackhi_epi32(r0, r1);
  __m128i t3 = _mm_unpackhi_epi32(r2, r3);
  store4(d, _mm_unpacklo_epi64(t0, t1));
  store4(d + ds, _mm_unpackhi_epi64(t0, t1));
  store4(d + 2 * ds, _mm_unpacklo_epi64(t2, t3));
  store4(d + 3 * ds, _mm_unpackhi_epi64(t2, t3));
}

// The source is walked in columns of kTileColumns pixels, from the top down in strips of
// kStripRows rows. A strip gives each of the column's destination rows one whole 64-byte
// line, and the column keeps the pages touched at once few enough for the TLB even when
// rows lie a power of two apart.
constexpr int kStripRows = 16;
constexpr int kTileColumns = 256;

// Pixels in reverse order, d[n-1-i] = s[i], read in ascending order (reading backwards
// measured slower than writing backwards).
template <bool kStream>
void reverseRow(uint8_t* d, const uint8_t* s, int n) {
  int i = 0;
  if (kStream) {
    const int head = std::min(static_cast<int>((reinterpret_cast<uintptr_t>(d + 4 * n) & 15) / 4), n);
    for (; i < head; ++i) copyPixel(d + 4 * (n - 1 - i), s + 4 * i);
  }
  for (; i + 4 <= n; i += 4)
    storePixels<kStream>(d + 4 * (n - 4 - i), _mm_shuffle_epi32(load4(s + 4 * i), 0x1B));
  for (; i < n; ++i) copyPixel(d + 4 * (n - 1 - i), s + 4 * i);
}

template <bool kStream>
void copyRow(uint8_t* d, const uint8_t* s, int n) {
  int i = 0;
  for (const int head = kStream ? pixelsToAlign16(d, n) : 0; i < head; ++i)
    copyPixel(d + 4 * i, s + 4 * i);
  for (; i + 4 <= n; i += 4) storePixels<kStream>(d + 4 * i, load4(s + 4 * i));
  for (; i < n; ++i) copyPixel(d + 4 * i, s + 4 * i);
}

// 255 - c is ~c for a byte; the mask clears the fourth byte at the same time.
template <bool kStream>
void invertRow(uint8_t* d, const uint8_t* s, int n) {
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  auto one = [&](int i) {
    uint32_t p;
    std::memcpy(&p, s + 4 * i, 4);
    p = ~p & 0x00FFFFFFu;
    std::memcpy(d + 4 * i, &p, 4);
  };
  int i = 0;
  for (const int head = kStream ? pixelsToAlign16(d, n) : 0; i < head; ++i) one(i);
  for (; i + 4 <= n; i += 4) storePixels<kStream>(d + 4 * i, _mm_andnot_si128(load4(s + 4 * i), mask));
  for (; i < n; ++i) one(i);
}

// Rows of src, in ascending address order, to rows of dst: row y to row y, or to row
// H-1-y when flipped; large results go around the cache.
template <typename Row>
void eachRow(const Pixels32& dst, const Pixels32& src, bool flipped, int y0, int y1, int x0, int n) {
  const bool stream = streamsResult(dst);
  for (int i = 0; i < y1 - y0; ++i) {
    const int y = rowInMemoryOrder(src.stride, y0, y1, i);
    uint8_t* d = dst.row(flipped ? src.height - 1 - y : y) + 4 * x0;
    const uint8_t* s = src.row(y) + 4 * x0;
    if (stream) Row::template run<true>(d, s, n);
    else Row::template run<false>(d, s, n);
  }
  if (stream) _mm_sfence();
}
struct Reversed {
  template <bool kStream> static void run(uint8_t* d, const uint8_t* s, int n) { reverseRow<kStream>(d, s, n); }
};
struct Copied {
  template <bool kStream> static void run(uint8_t* d, const uint8_t* s, int n) { copyRow<kStream>(d, s, n); }
};
struct Inverted {
  template <bool kStream> static void run(uint8_t* d, const uint8_t* s, int n) { invertRow<kStream>(d, s, n); }
};

// The same view with its rows in the opposite order.
Pixels32 upsideDown(const Pixels32& v) {
  Pixels32 r = v;
  r.top = v.height > 0 ? v.row(v.height - 1) : v.top;
  r.stride = -v.stride;
  return r;
}

// Pixels to skip before a row's 4-pixel groups start on 16-byte boundaries, the same for
// every row; 0 when the rows do not share one alignment.
int pixelsToAlignment(const Pixels32& v, int limit) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(v.top);
  if ((v.stride & 15) != 0 || (a & 3) != 0) return 0;
  return std::min(static_cast<int>(((16 - (a & 15)) & 15) / 4), limit);
}

// Tiles of 16 x 16 pixels: a tile's 16 pixels down one source column are one whole 64-byte
// line of a destination row, so each line is gathered in a small buffer and written with
// non-temporal stores, which neither read the line first nor push the source out of the
// cache. Source strips of 16 rows are taken in ascending address order.
constexpr int kTile = 16;

inline void streamLine(uint8_t* d, const uint32_t* line) {
  const __m128i* s = reinterpret_cast<const __m128i*>(line);
  __m128i* o = reinterpret_cast<__m128i*>(d);
  _mm_stream_si128(o, _mm_load_si128(s));
  _mm_stream_si128(o + 1, _mm_load_si128(s + 1));
  _mm_stream_si128(o + 2, _mm_load_si128(s + 2));
  _mm_stream_si128(o + 3, _mm_load_si128(s + 3));
}

// True when the tiled form applies: every destination row starts at the same offset
// within a cache line, and the picture holds at least one whole tile.
bool tileable(const Pixels32& dst, const Pixels32& src) {
  return dst.stride % 64 == 0 && (reinterpret_cast<uintptr_t>(dst.top) & 3) == 0 &&
         src.width >= kTile && src.height >= kTile;
}

void transposeTiled(const Pixels32& dst, const Pixels32& src) {
  const int w = src.width, h = src.height;
  const ptrdiff_t ss = src.stride;
  // Source rows y0 ... y1 - 1 land on 64-byte aligned lines of the destination rows.
  const int y0 = std::min(static_cast<int>(((64 - (reinterpret_cast<uintptr_t>(dst.top) & 63)) & 63) / 4), h);
  const int strips = (h - y0) / kTile, y1 = y0 + strips * kTile;
  const int x1 = w / kTile * kTile;
  alignas(64) uint32_t lines[kTile][kTile];  // lines[i]: destination row x + i
  for (int s = 0; s < strips; ++s) {
    const int y = y0 + kTile * rowInMemoryOrder(ss, 0, strips, s);
    const uint8_t* rows = src.row(y);
    for (int x = 0; x < x1; x += kTile) {
      for (int j = 0; j < kTile; j += 4)
        for (int i = 0; i < kTile; i += 4)
          transpose4x4(reinterpret_cast<uint8_t*>(&lines[i][j]), sizeof lines[0],
                       rows + j * ss + 4 * (x + i), ss);
      for (int i = 0; i < kTile; ++i) streamLine(dst.row(x + i) + 4 * y, lines[i]);
    }
  }
  _mm_sfence();
  // The pixels around the tiles: rows above and below the strips, columns right of them.
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.row(y);
    const int from = y >= y0 && y < y1 ? x1 : 0;
    for (int x = from; x < w; ++x) copyPixel(dst.row(x) + 4 * y, s + 4 * x);
  }
}

}  // namespace

void transpose(const Pixels32& dst, const Pixels32& src) {
  if (tileable(dst, src)) {
    transposeTiled(dst, src);
    return;
  }
  const int w = src.width, h = src.height;
  const ptrdiff_t ss = src.stride, ds = dst.stride;
  // Blocks cover columns bx0..bx1 and rows by0..by1, placed so that source loads and,
  // above all, destination stores do not straddle cache lines.
  const int bx0 = pixelsToAlignment(src, w), by0 = pixelsToAlignment(dst, h);
  const int bx1 = bx0 + ((w - bx0) & ~3), by1 = by0 + ((h - by0) & ~3);
  for (int x0 = bx0; x0 < bx1; x0 += kTileColumns) {
    const int x1 = std::min(x0 + kTileColumns, bx1);
    for (int y0 = by0; y0 < by1; y0 += kStripRows) {
      const int y1 = std::min(y0 + kStripRows, by1);
      for (int x = x0; x < x1; x += 4)
        for (int y = y0; y < y1; y += 4)
          transpose4x4(dst.row(x) + 4 * y, ds, src.row(y) + 4 * x, ss);
    }
  }
  // The pixels around the blocks.
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.row(y);
    const bool blockRow = y >= by0 && y < by1;
    for (int x = 0; x < w; ++x) {
      if (blockRow && x == bx0) x = bx1;
      if (x >= w) break;
      copyPixel(dst.row(x) + 4 * y, s + 4 * x);
    }
  }
}

// A counter-clockwise quarter turn is the transpose written bottom row first.
void rotate90(const Pixels32& dst, const Pixels32& src) {
  transpose(upsideDown(dst), src);
}

// A clockwise quarter turn is the transpose of the source read bottom row first.
void rotate270(const Pixels32& dst, const Pixels32& src) {
  transpose(dst, upsideDown(src));
}

void rotate180(const Pixels32& dst, const Pixels32& src) {
  eachRow<Reversed>(dst, src, true, 0, src.height, 0, src.width);
}

void mirrorTopBottom(const Pixels32& dst, const Pixels32& src) {
  eachRow<Copied>(dst, src, true, 0, src.height, 0, src.width);
}

void mirrorLeftRight(const Pixels32& dst, const Pixels32& src) {
  eachRow<Reversed>(dst, src, false, 0, src.height, 0, src.width);
}

void invertRect(const Pixels32& dst, const Pixels32& src,
                int32_t left, int32_t top, int32_t width, int32_t height) {
  const int64_t x0 = std::max<int64_t>(left, 0);
  const int64_t y0 = std::max<int64_t>(top, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{left} + width, src.width);
  const int64_t y1 = std::min<int64_t>(int64_t{top} + height, src.height);
  if (x0 >= x1 || y0 >= y1) return;
  eachRow<Inverted>(dst, src, false, static_cast<int>(y0), static_cast<int>(y1), static_cast<int>(x0),
                    static_cast<int>(x1 - x0));
}
