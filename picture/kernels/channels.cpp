// Colour statistics and channel export: counting colours, per-channel histograms, lookup
// tables, and the pixels copied out as packed RGB, ARGB or single channels.
#include "picture/kernels/channels.h"

#include <immintrin.h>
#include <cstring>
#include "picture/kernels/band_views.h"
#include "picture/kernels/rows.h"
#include "picture/kernels/vectors.h"

#define AVX2 __attribute__((target("avx2")))

uint32_t countColor(const Pixels32& src, uint32_t col) {
  if (col > 0xFFFFFF) return 0;
  const __m128i want = _mm_set1_epi32(static_cast<int>(col)), mask = _mm_set1_epi32(0xFFFFFF);
  uint32_t total = 0;
  for (int i = 0; i < src.height; ++i) {
    const uint8_t* s = src.row(rowInMemoryOrder(src.stride, 0, src.height, i));
    int x = 0;
    // Matches are -1 per lane; a row's worth of them at most 2^31 / 4 per lane.
    __m128i hits = _mm_setzero_si128();
    for (; x + 4 <= src.width; x += 4)
      hits = _mm_sub_epi32(hits, _mm_cmpeq_epi32(_mm_and_si128(load4(s + 4 * x), mask), want));
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), hits);
    total += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; x < src.width; ++x) total += (loadWord(s + 4 * x) & 0xFFFFFF) == col;
  }
  return total;
}

namespace {
void countBand(const Pixels32& src, ChannelHistograms* scratch, uint32_t counts[3][256]);
}

void countColors(const Pixels32& src, ChannelHistograms* scratch, uint32_t counts[3][256],
                 const BandRunner* runner) {
  const int count = bandsFor(runner, int64_t{src.width} * src.height, src.height);
  if (count <= 1) {
    countBand(src, scratch, counts);
    return;
  }
  uint32_t bands[kMaxBands][3][256];
  inRowBands(runner, src.width, src.height, [&](int band, int first, int end) {
    if (band == 0) {
      countBand(bandView(src, first, end), scratch, bands[0]);
    } else {
      ChannelHistograms own;
      countBand(bandView(src, first, end), &own, bands[band]);
    }
  });
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      uint32_t n = 0;
      for (int b = 0; b < count; ++b) n += bands[b][c][v];
      counts[c][v] = n;
    }
}

void transformColors(const Pixels32& dst, const Pixels32& src, const ToneTables& tables,
                     const BandRunner* runner) {
  inRowBands(runner, dst.width, dst.height,
             [&](int, int first, int end) { applyTone(bandView(dst, first, end), bandView(src, first, end), tables); });
}

namespace {
void countBand(const Pixels32& src, ChannelHistograms* scratch, uint32_t counts[3][256]) {
  std::memset(scratch, 0, sizeof *scratch);
  uint32_t (*b)[256] = scratch->part[0];
  uint32_t (*g)[256] = scratch->part[1];
  uint32_t (*r)[256] = scratch->part[2];
  for (int i = 0; i < src.height; ++i) {
    const uint8_t* s = src.row(rowInMemoryOrder(src.stride, 0, src.height, i));
    int x = 0;
    for (; x + 4 <= src.width; x += 4) {
      const uint32_t p0 = loadWord(s + 4 * x), p1 = loadWord(s + 4 * x + 4);
      const uint32_t p2 = loadWord(s + 4 * x + 8), p3 = loadWord(s + 4 * x + 12);
      ++b[0][p0 & 0xFF], ++g[0][(p0 >> 8) & 0xFF], ++r[0][(p0 >> 16) & 0xFF];
      ++b[1][p1 & 0xFF], ++g[1][(p1 >> 8) & 0xFF], ++r[1][(p1 >> 16) & 0xFF];
      ++b[2][p2 & 0xFF], ++g[2][(p2 >> 8) & 0xFF], ++r[2][(p2 >> 16) & 0xFF];
      ++b[3][p3 & 0xFF], ++g[3][(p3 >> 8) & 0xFF], ++r[3][(p3 >> 16) & 0xFF];
    }
    for (; x < src.width; ++x) {
      const uint32_t p = loadWord(s + 4 * x);
      ++b[0][p & 0xFF], ++g[0][(p >> 8) & 0xFF], ++r[0][(p >> 16) & 0xFF];
    }
  }
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      const uint32_t(*part)[256] = scratch->part[c];
      counts[c][v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    }
}
}  // namespace

void exportRGBBase(uint8_t* out, const Pixels32& src) {
  const int w = src.width;
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    const uint8_t* s = src.row(y);
    uint8_t* o = out + 3 * static_cast<ptrdiff_t>(y) * w;
    int x = 0;
    // Byte-swapped and shifted, a pixel reads red, green, blue from its low byte up; four
    // of them make three whole words.
    for (; x + 4 <= w; x += 4) {
      const uint32_t q0 = __builtin_bswap32(loadWord(s + 4 * x)) >> 8;
      const uint32_t q1 = __builtin_bswap32(loadWord(s + 4 * x + 4)) >> 8;
      const uint32_t q2 = __builtin_bswap32(loadWord(s + 4 * x + 8)) >> 8;
      const uint32_t q3 = __builtin_bswap32(loadWord(s + 4 * x + 12)) >> 8;
      storeWord(o + 3 * x, q0 | q1 << 24);
      storeWord(o + 3 * x + 4, q1 >> 8 | q2 << 16);
      storeWord(o + 3 * x + 8, q2 >> 16 | q3 << 8);
    }
    for (; x < w; ++x) {
      const uint8_t* p = s + 4 * x;
      uint8_t* q = o + 3 * x;
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  }
}

namespace {
// One shuffle packs four pixels into twelve bytes; the store's last four bytes land on the
// next two pixels of the same row, written after, so a row's last five go the plain way.
__attribute__((target("ssse3"))) void exportRGBShuffled(uint8_t* out, const Pixels32& src) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const int w = src.width;
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    const uint8_t* s = src.row(y);
    uint8_t* o = out + 3 * static_cast<ptrdiff_t>(y) * w;
    int x = 0;
    for (; x + 6 <= w; x += 4) store4(o + 3 * x, _mm_shuffle_epi8(load4(s + 4 * x), order));
    for (; x < w; ++x) {
      const uint8_t* p = s + 4 * x;
      uint8_t* q = o + 3 * x;
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  }
}
}  // namespace

void exportRGB(uint8_t* out, const Pixels32& src) {
  if (cpuHasSsse3()) exportRGBShuffled(out, src);
  else exportRGBBase(out, src);
}

namespace {
// Each 32-bit lane byte-reversed: blue, green, red, fourth becomes fourth, red, green, blue.
inline __m128i reverseLanes(__m128i v) {
  const __m128i swapped = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(swapped, 0xB1), 0xB1);
}

// The bytes each pixel word keeps, and what goes into the alpha byte.
struct ArgbForm {
  uint32_t colourMask, alphaBits;
  ArgbForm(bool littleEndian, int32_t alpha) {
    const uint32_t a = alpha < 0 || alpha > 255 ? 0 : static_cast<uint32_t>(alpha);
    colourMask = littleEndian ? 0x00FFFFFFu : 0xFFFFFF00u;
    alphaBits = littleEndian ? a << 24 : a;
  }
};

template <bool kLittle, bool kKeep>
inline void argbPixel(uint8_t* o, const uint8_t* s, const ArgbForm& f) {
  uint32_t v = loadWord(s);
  if (!kLittle) v = __builtin_bswap32(v);
  v &= f.colourMask;
  v |= kKeep ? loadWord(o) & ~f.colourMask : f.alphaBits;
  storeWord(o, v);
}

template <bool kStream, bool kLittle, bool kKeep>
void argbRows(uint8_t* out, const Pixels32& src, const ArgbForm& f) {
  const __m128i cm = _mm_set1_epi32(static_cast<int>(f.colourMask));
  const __m128i am = _mm_set1_epi32(static_cast<int>(~f.colourMask));
  const __m128i av = _mm_set1_epi32(static_cast<int>(f.alphaBits));
  const int w = src.width;
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    const uint8_t* s = src.row(y);
    uint8_t* o = out + 4 * static_cast<ptrdiff_t>(y) * w;
    int x = 0;
    for (const int head = kStream ? pixelsToAlign16(o, w) : 0; x < head; ++x) argbPixel<kLittle, kKeep>(o + 4 * x, s + 4 * x, f);
    for (; x + 4 <= w; x += 4) {
      __m128i v = load4(s + 4 * x);
      if (!kLittle) v = reverseLanes(v);
      v = _mm_and_si128(v, cm);
      v = _mm_or_si128(v, kKeep ? _mm_and_si128(load4(o + 4 * x), am) : av);
      storePixels<kStream>(o + 4 * x, v);
    }
    for (; x < w; ++x) argbPixel<kLittle, kKeep>(o + 4 * x, s + 4 * x, f);
  }
}

// Eight pixels a step with AVX2; one shuffle reverses the bytes of the big-endian form.
template <bool kStream, bool kLittle, bool kKeep>
AVX2 void argbRowsAvx2(uint8_t* out, const Pixels32& src, const ArgbForm& f) {
  const __m256i cm = _mm256_set1_epi32(static_cast<int>(f.colourMask));
  const __m256i av = _mm256_set1_epi32(static_cast<int>(f.alphaBits));
  const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                           3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const int w = src.width;
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    const uint8_t* s = src.row(y);
    uint8_t* o = out + 4 * static_cast<ptrdiff_t>(y) * w;
    int x = 0;
    for (const int head = kStream ? pixelsToAlign32(o, w) : 0; x < head; ++x) argbPixel<kLittle, kKeep>(o + 4 * x, s + 4 * x, f);
    for (; x + 8 <= w; x += 8) {
      __m256i v = load8(s + 4 * x);
      if (!kLittle) v = _mm256_shuffle_epi8(v, reverse);
      // Keeping: the colour bytes replace those of the block's own word.
      v = kKeep ? _mm256_blendv_epi8(load8(o + 4 * x), v, cm) : _mm256_or_si256(_mm256_and_si256(v, cm), av);
      store8<kStream>(o + 4 * x, v);
    }
    for (; x < w; ++x) argbPixel<kLittle, kKeep>(o + 4 * x, s + 4 * x, f);
  }
}

template <bool kStream, bool kLittle, bool kKeep>
void argbAll(uint8_t* out, const Pixels32& src, const ArgbForm& f) {
  if (cpuHasAvx2()) argbRowsAvx2<kStream, kLittle, kKeep>(out, src, f);
  else argbRows<kStream, kLittle, kKeep>(out, src, f);
}
}  // namespace

void exportARGB(uint8_t* out, const Pixels32& src, bool littleEndian, int32_t alpha) {
  // A large export that replaces every byte goes around the cache; one that keeps the alpha
  // bytes reads its lines anyway.
  const bool keep = alpha < 0 || alpha > 255;
  const size_t bytes = 4 * static_cast<size_t>(src.width) * static_cast<size_t>(src.height);
  const ArgbForm f(littleEndian, alpha);
  if (keep) {
    if (littleEndian) argbAll<false, true, true>(out, src, f);
    else argbAll<false, false, true>(out, src, f);
  } else if ((reinterpret_cast<uintptr_t>(out) & 3) == 0 && bytes >= kStreamMinBytes) {
    if (littleEndian) argbAll<true, true, false>(out, src, f);
    else argbAll<true, false, false>(out, src, f);
    _mm_sfence();
  } else {
    if (littleEndian) argbAll<false, true, false>(out, src, f);
    else argbAll<false, false, false>(out, src, f);
  }
}

namespace {
// Four bytes apart, eight pixels at a time: the channel moved to each word's low byte
// replaces that byte of the destination words.
AVX2 int channelStep4Avx2(uint8_t* o, const uint8_t* s, int whole, int channel) {
  const __m256i take = _mm256_add_epi32(_mm256_set1_epi32(channel),
                                        _mm256_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12));
  // Byte k of each word from the channel byte of its pixel, the others marked to keep.
  const __m256i order = _mm256_or_si256(take, _mm256_set1_epi32(static_cast<int>(0x80808000u)));
  const __m256i low = _mm256_set1_epi32(0xFF);
  int x = 0;
  for (; x + 8 <= whole; x += 8) {
    const __m256i c = _mm256_shuffle_epi8(load8(s + 4 * x), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x), _mm256_blendv_epi8(load8(o + 4 * x), c, low));
  }
  return x;
}
}  // namespace

void exportChannel(uint8_t* out, const Pixels32& src, int channel, ptrdiff_t step) {
  const int w = src.width;
  if (w <= 0 || src.height <= 0) return;
  if (step == 0) {
    // Every pixel goes to the same byte: the last one in picture order stays.
    *out = src.row(src.height - 1)[4 * (w - 1) + channel];
    return;
  }
  // Four bytes apart, four pixels at a time: the channel moved to each word's low byte
  // replaces that byte of the destination words.
  const int shift = 8 * channel;
  const __m128i low = _mm_set1_epi32(0xFF), rest = _mm_set1_epi32(static_cast<int>(0xFFFFFF00u));
  const bool avx2 = cpuHasAvx2();
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    const uint8_t* s = src.row(y);
    uint8_t* o = out + step * static_cast<ptrdiff_t>(y) * w;
    int x = 0;
    // The words of the last pixel of all run past the last byte written: it goes alone.
    const int whole = y == src.height - 1 ? w - 1 : w;
    if (step == 4 && avx2) x = channelStep4Avx2(o, s, whole, channel);
    if (step == 4)
      for (; x + 4 <= whole; x += 4) {
        const __m128i c = _mm_and_si128(_mm_srl_epi32(load4(s + 4 * x), _mm_cvtsi32_si128(shift)), low);
        store4(o + 4 * x, _mm_or_si128(_mm_and_si128(load4(o + 4 * x), rest), c));
      }
    for (; x < w; ++x) o[step * x] = s[4 * x + channel];
  }
}
