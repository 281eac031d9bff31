// The fourth pixel byte as a mask: read out as grey, written from a picture's red.
#include "picture/kernels/mask.h"

#include <emmintrin.h>

#include "picture/kernels/vectors.h"

// Both directions take four pixels at a time with SSE2 and the last width % 4 singly with the same
// arithmetic on one word, so nothing past the width is read or written.
void readMask(const Pixels32& dst, const Pixels32& src, bool swap) {
  const uint32_t flip = swap ? 0xFF : 0;
  const __m128i f = _mm_set1_epi32(static_cast<int>(flip));
  const int w = dst.width;
  for (int i = 0; i < dst.height; ++i) {
    const int y = rowInMemoryOrder(dst.stride, 0, dst.height, i);
    const uint8_t* s = src.row(y);
    uint8_t* o = dst.row(y);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      // The logical shift leaves d in 0 ... 255, where XOR with 0xFF equals 255 - d: under swap a
      // fourth byte of 0x40 becomes 0xBF and the stored word 0x00BFBFBF.
      const __m128i d = _mm_xor_si128(_mm_srli_epi32(load4(s + 4 * x), 24), f);
      const __m128i dd = _mm_or_si128(d, _mm_slli_epi32(d, 8));
      store4(o + 4 * x, _mm_or_si128(dd, _mm_slli_epi32(d, 16)));
    }
    for (; x < w; ++x) storeWord(o + 4 * x, ((loadWord(s + 4 * x) >> 24) ^ flip) * 0x010101u);
  }
}

void writeMask(const Pixels32& p, const Pixels32& mask, bool swap) {
  const uint32_t flip = swap ? 0xFF000000u : 0;
  const __m128i f = _mm_set1_epi32(static_cast<int>(flip));
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF), fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const int w = p.width;
  for (int i = 0; i < p.height; ++i) {
    const int y = rowInMemoryOrder(p.stride, 0, p.height, i);
    const uint8_t* m = mask.row(y);
    uint8_t* o = p.row(y);
    int x = 0;
    // Red sits in bits 16..23; moved up by 8 it is the fourth byte.
    for (; x + 4 <= w; x += 4) {
      // The shift also moves green and blue up a byte; without the AND they would leak into p's
      // colour through the OR below.
      const __m128i a = _mm_xor_si128(_mm_and_si128(_mm_slli_epi32(load4(m + 4 * x), 8), fourth), f);
      store4(o + 4 * x, _mm_or_si128(_mm_and_si128(load4(o + 4 * x), colour), a));
    }
    for (; x < w; ++x)
      storeWord(o + 4 * x, (loadWord(o + 4 * x) & 0x00FFFFFF) | (((loadWord(m + 4 * x) << 8) & 0xFF000000u) ^ flip));
  }
}
