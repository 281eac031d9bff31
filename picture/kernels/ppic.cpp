// The picture binary string: a 40-byte big-endian "PPIC" header, then 24-bit RGB rows
// from the top row down.
#include "picture/kernels/ppic.h"

#include <tmmintrin.h>

#include <cstring>

#include "picture/kernels/rows.h"

// The packing below works on little-endian pixel words.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian only");

namespace {

constexpr uint64_t kMaxString = 0x7FFFFFFF;

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }

inline uint32_t readBigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline void writeBigEndian(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Pixel words (little-endian 0x..RRGGBB) to bytes R, G, B. Four pixels make three words:
// byte-swapping a pixel and dropping its low byte leaves R, G, B in memory order.
void packRow(uint8_t* out, const uint8_t* in, int n) {
  int x = 0;
  for (; x + 4 <= n; x += 4, in += 16, out += 12) {
    uint32_t q0 = bswap(load32(in)) >> 8;
    uint32_t q1 = bswap(load32(in + 4)) >> 8;
    uint32_t q2 = bswap(load32(in + 8)) >> 8;
    uint32_t q3 = bswap(load32(in + 12)) >> 8;
    store32(out, q0 | q1 << 24);
    store32(out + 4, q1 >> 8 | q2 << 16);
    store32(out + 8, q2 >> 16 | q3 << 8);
  }
  for (; x < n; ++x, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

// The reverse: three words of R, G, B bytes make four pixel words with a fourth byte 0.
void unpackRow(uint8_t* out, const uint8_t* in, int n) {
  int x = 0;
  for (; x + 4 <= n; x += 4, in += 12, out += 16) {
    uint32_t w0 = load32(in), w1 = load32(in + 4), w2 = load32(in + 8);
    store32(out, bswap(w0 << 8));
    store32(out + 4, bswap((w0 >> 24 | w1 << 8) << 8));
    store32(out + 8, bswap((w1 >> 16 | w2 << 16) << 8));
    store32(out + 12, bswap(w2 & 0xFFFFFF00u));
  }
  for (; x < n; ++x, in += 3, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 0;
  }
}

#define SSSE3 __attribute__((target("ssse3")))

SSSE3 inline __m128i shuffled(const uint8_t* p, __m128i order) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order);
}
SSSE3 inline void putShuffled(uint8_t* p, __m128i v, __m128i order) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, order));
}

// The same with SSSE3 byte shuffles, sixteen pixels (48 string bytes) a step.
SSSE3 void packRowSsse3(uint8_t* out, const uint8_t* in, int n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int x = 0;
  for (; x + 16 <= n; x += 16, in += 64, out += 48) {
    const __m128i a = shuffled(in, order), b = shuffled(in + 16, order);
    const __m128i c = shuffled(in + 32, order), d = shuffled(in + 48, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  packRow(out, in, n - x);
}

SSSE3 void unpackRowSsse3(uint8_t* out, const uint8_t* in, int n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  int x = 0;
  for (; x + 16 <= n; x += 16, in += 48, out += 64) {
    const __m128i i0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i i1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i i2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    putShuffled(out, i0, order);
    putShuffled(out + 16, _mm_alignr_epi8(i1, i0, 12), order);
    putShuffled(out + 32, _mm_alignr_epi8(i2, i1, 8), order);
    putShuffled(out + 48, _mm_srli_si128(i2, 4), order);
  }
  unpackRow(out, in, n - x);
}

#undef SSSE3

}  // namespace

size_t ppicStringSize(int width, int height) {
  if (width < 0 || height < 0) return 0;
  // Exact in 64 bits: both sides are below 2^31.
  uint64_t size = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 3 +
                  kPpicHeaderSize;
  return size > kMaxString ? 0 : static_cast<size_t>(size);
}

void ppicWrite(uint8_t* out, const Pixels32& src) {
  const size_t size = ppicStringSize(src.width, src.height);
  std::memcpy(out, "PPIC", 4);
  writeBigEndian(out + 4, static_cast<uint32_t>(size));
  writeBigEndian(out + 8, static_cast<uint32_t>(src.width));
  writeBigEndian(out + 12, static_cast<uint32_t>(src.height));
  writeBigEndian(out + 16, 32);
  writeBigEndian(out + 20, kPpicHeaderSize);
  std::memset(out + 24, 0, 16);
  uint8_t* rows = out + kPpicHeaderSize;
  const size_t rowBytes = size_t{3} * static_cast<size_t>(src.width);
  void (*const pack)(uint8_t*, const uint8_t*, int) = cpuHasSsse3() ? packRowSsse3 : packRow;
  for (int i = 0; i < src.height; ++i) {
    const int y = rowInMemoryOrder(src.stride, 0, src.height, i);
    pack(rows + rowBytes * static_cast<size_t>(y), src.row(y), src.width);
  }
}

bool ppicParse(const uint8_t* data, size_t length, PpicLayout* layout) {
  // Only the first 24 bytes are decoded; the pixels may start anywhere after that.
  if (data == nullptr || length < 24) return false;
  if (std::memcmp(data, "PPIC", 4) != 0) return false;
  if (readBigEndian(data + 4) != length) return false;
  const int32_t width = static_cast<int32_t>(readBigEndian(data + 8));
  const int32_t height = static_cast<int32_t>(readBigEndian(data + 12));
  const uint64_t offset = readBigEndian(data + 20);
  if (width <= 0 || height <= 0) return false;
  // Below 2^62 for any positive sides, so neither sum can wrap.
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
  // A 32-bit picture of that size would not fit the host's address space, and its
  // row and byte counts would no longer fit an int.
  if (pixels * 4 + kPpicHeaderSize > kMaxString) return false;
  if (offset + 3 * pixels > length) return false;
  layout->width = width;
  layout->height = height;
  layout->dataOffset = static_cast<size_t>(offset);
  return true;
}

void ppicRead(const Pixels32& dst, const uint8_t* pixels) {
  const size_t rowBytes = size_t{3} * static_cast<size_t>(dst.width);
  // The string's rows ascend from the top row; they are the larger stream.
  void (*const unpack)(uint8_t*, const uint8_t*, int) = cpuHasSsse3() ? unpackRowSsse3 : unpackRow;
  // The string's rows ascend from the top row; taking the picture's rows in ascending
  // order instead measured no faster.
  for (int y = 0; y < dst.height; ++y, pixels += rowBytes) unpack(dst.row(y), pixels, dst.width);
}
