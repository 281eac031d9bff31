// The picture binary string: the layout written, what the reader accepts and refuses, and
// the row packing against a plain loop.
#include <gtest/gtest.h>

#include <climits>

#include "picture/kernels/ppic.h"
#include "picture/kernels/rows.h"
#include "tests/kernels/kernel_image.h"

namespace {

// Checks the PPIC string in both directions: ppicStringSize and ppicWrite produce it, ppicParse
// validates the header, and ppicRead takes the pixels from the offset that ppicParse reports. The
// header is 40 bytes with big-endian fields for length, width, height, depth and data offset,
// followed by three bytes a pixel. encode builds a string from a picture and fills the buffer with
// 0xBD first, so a header byte left unwritten would show. Damaged, oversized and unusual headers
// are made by overwriting fields with putBigEndian.
std::vector<uint8_t> encode(KernelImage& img) {
  std::vector<uint8_t> out(ppicStringSize(img.width(), img.height()), 0xBD);
  ppicWrite(out.data(), img.view());
  return out;
}

void putBigEndian(std::vector<uint8_t>& s, size_t at, uint32_t v) {
  s[at] = uint8_t(v >> 24);
  s[at + 1] = uint8_t(v >> 16);
  s[at + 2] = uint8_t(v >> 8);
  s[at + 3] = uint8_t(v);
}

// A string with the given header fields and room for `pixelBytes` after the header.
std::vector<uint8_t> header(uint32_t width, uint32_t height, uint32_t offset, size_t pixelBytes) {
  // Bytes 24 to 39 keep the 0x5A fill, as no field is written there.
  std::vector<uint8_t> s(40 + pixelBytes, 0x5A);
  std::memcpy(s.data(), "PPIC", 4);
  // The length field must equal the string's real length, or ppicParse would refuse the string for
  // that reason instead of the one under test.
  putBigEndian(s, 4, static_cast<uint32_t>(s.size()));
  putBigEndian(s, 8, width);
  putBigEndian(s, 12, height);
  putBigEndian(s, 16, 32);
  putBigEndian(s, 20, offset);
  return s;
}

TEST(PpicWrite, OnePixelString) {
  KernelImage img(1, 1);
  img.set(0, 0, 0x77FF8000u);  // fourth byte 0x77 is not stored
  // The length is 0x2B = 43, the 40 header bytes and one pixel of 3, and the data offset is 0x28 =
  // 40.
  const std::vector<uint8_t> want = {
      0x50, 0x50, 0x49, 0x43, 0, 0, 0, 0x2B, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x20,
      0,    0,    0,    0x28, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0xFF, 0x80, 0x00};
  EXPECT_EQ(encode(img), want);
}

TEST(PpicWrite, RowsTopDownAsRedGreenBlue) {
  // Widths around the 16 pixels of a shuffled step and the 4 of a word step, each also on
  // the SSE2 path alone.
  const struct { int w, h; bool bottomUp; } sizes[] = {
      {1, 5, true}, {3, 2, false}, {4, 4, true}, {5, 3, false}, {33, 7, true}, {64, 1, false},
      {15, 3, true}, {16, 2, false}, {17, 3, true}, {47, 5, false}};
  for (bool sse2 : {false, true})
  for (const auto& s : sizes) {
    // The setting lasts beyond this call, so it is put back to false after the loops for the tests
    // that follow.
    limitKernelsToSse2(sse2);
    KernelImage img(s.w, s.h, s.bottomUp);
    img.fillRandom(s.w * 17 + s.h);
    std::vector<uint8_t> out = encode(img);
    ASSERT_EQ(out.size(), size_t(40 + 3 * s.w * s.h));
    // i runs on from row to row without a reset, so the rows must be packed with no padding, top
    // row first even for a bottom-up picture.
    size_t i = 40;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x, i += 3) {
        uint32_t p = img.get(x, y);
        ASSERT_EQ(out[i], (p >> 16) & 0xFF) << s.w << "x" << s.h << " at " << x << "," << y;
        ASSERT_EQ(out[i + 1], (p >> 8) & 0xFF);
        ASSERT_EQ(out[i + 2], p & 0xFF);
      }
  }
  limitKernelsToSse2(false);
}

TEST(PpicStringSize, RefusesWhatACountCannotHold) {
  EXPECT_EQ(ppicStringSize(1, 1), 43u);
  EXPECT_EQ(ppicStringSize(4096, 4096), 40u + 3u * 4096 * 4096);
  EXPECT_EQ(ppicStringSize(715827869, 1), 2147483647u);  // the largest that fits
  // 3 x 715827870 + 40 is 2147483650, past 2^31 - 1; one pixel less gives exactly 2147483647.
  EXPECT_EQ(ppicStringSize(715827870, 1), 0u);
  // In 32 bits 3 x 65536 x 21846 + 40 wraps to 131112.
  EXPECT_EQ(ppicStringSize(65536, 21846), 0u);
  // 3 x INT_MAX x INT_MAX is about 1.38 x 10^19, too large even for a signed 64-bit number, so the
  // limit cannot be tested on a product formed in one.
  EXPECT_EQ(ppicStringSize(INT_MAX, INT_MAX), 0u);
  EXPECT_EQ(ppicStringSize(0, 5), 40u);  // the header alone
  EXPECT_EQ(ppicStringSize(5, -1), 0u);
}

TEST(PpicRoundTrip, GivesBackColoursWithFourthByteZero) {
  for (int pass = 0; pass < 4; ++pass) {
    // Bit 0 of pass picks the row order and passes 2 and 3 use SSE2 alone, so the four passes
    // cover each pairing.
    const bool bottomUp = pass & 1;
    limitKernelsToSse2(pass >= 2);
    // back has the opposite row order to img, so rows copied in storage order would come out
    // upside down.
    KernelImage img(29, 13, bottomUp), back(29, 13, !bottomUp, 2);
    img.fillRandom(5);
    std::vector<uint8_t> s = encode(img);
    PpicLayout layout;
    ASSERT_TRUE(ppicParse(s.data(), s.size(), &layout));
    EXPECT_EQ(layout.width, 29);
    EXPECT_EQ(layout.height, 13);
    EXPECT_EQ(layout.dataOffset, 40u);
    ppicRead(back.view(), s.data() + layout.dataOffset);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 29; ++x) ASSERT_EQ(back.get(x, y), img.get(x, y) & 0x00FFFFFFu);
    EXPECT_TRUE(back.sentinelsIntact());
  }
  limitKernelsToSse2(false);
}

TEST(PpicParse, Rejections) {
  KernelImage img(3, 2);
  img.fillRandom(1);
  const std::vector<uint8_t> good = encode(img);
  // These helpers change a copy of good, which is 40 + 3 x 6 = 58 bytes long, so a case differs
  // from an accepted string just in what it names.
  auto with = [&](size_t at, uint8_t v) { auto s = good; s[at] = v; return s; };
  auto field = [&](size_t at, uint32_t v) { auto s = good; putBigEndian(s, at, v); return s; };
  auto resized = [&](size_t n) {  // size field kept equal to the length
    auto s = good; s.resize(n, 0); putBigEndian(s, 4, uint32_t(n)); return s; };
  std::vector<uint8_t> appended = good;
  appended.push_back(0);
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);

  // Offset 41 puts the end of the 18 pixel bytes at 59, one past the 58. Offset 0xFFFFFFF0 plus 18
  // wraps to 2 in 32 bits and would seem to fit, so the sum needs a wider type.
  const struct { const char* name; std::vector<uint8_t> s; } cases[] = {
      {"empty", {}},
      {"shorter than the decoded header", std::vector<uint8_t>(good.begin(), good.begin() + 23)},
      {"first magic byte", with(0, 'Q')},
      {"second magic byte", with(1, 'p')},
      {"third magic byte", with(2, 'i')},
      {"fourth magic byte lower case", with(3, 'c')},
      {"one byte appended", appended},
      {"one byte cut off", cut},
      {"size field one more than the length", field(4, uint32_t(good.size() + 1))},
      {"width 0", field(8, 0)},
      {"height 0", field(12, 0)},
      {"negative width", field(8, 0xFFFFFFFFu)},
      {"negative height", field(12, 0x80000000u)},
      {"pixels end one byte past the string", field(20, 41)},
      {"data offset far beyond", field(20, 0xFFFFFFF0u)},
      {"header only, 24 bytes, with pixels claimed", resized(24)},
  };
  for (const auto& c : cases) {
    PpicLayout layout{-7, -7, 7};
    EXPECT_FALSE(ppicParse(c.s.data(), c.s.size(), &layout)) << c.name;
    // A refused string must leave the caller's width as it was.
    EXPECT_EQ(layout.width, -7) << c.name;
  }
  // With no string and no layout, the length has to be refused before either pointer is used.
  EXPECT_FALSE(ppicParse(nullptr, 0, nullptr));
}

TEST(PpicParse, SizesWhoseProductWrapsIn32Bits) {
  // 3 x 65536 x 65536 is 0 modulo 2^32: a 40-byte string would pass a 32-bit check.
  std::vector<uint8_t> s = header(65536, 65536, 40, 0);
  PpicLayout layout;
  EXPECT_FALSE(ppicParse(s.data(), s.size(), &layout));
  // 0x55555556 x 3 wraps to 2: the pixel bytes would seem to fit.
  s = header(0x55555556u, 1, 40, 2);
  EXPECT_FALSE(ppicParse(s.data(), s.size(), &layout));
}

TEST(PpicParse, PixelsTooManyForA32BitPicture) {
  // Only the first 24 bytes are ever read, so a header can claim a length of its own.
  const struct { const char* name; uint32_t width; bool accepted; } cases[] = {
      {"32-bit copy just fits 2^31 - 1", 536870901, true},   // 4 x w + 40 = 2^31 - 4
      {"32-bit copy would pass 2^31 - 1", 536870902, false},
  };
  for (const auto& c : cases) {
    // The claimed length is about 1.6 x 10^9 and itself fits in 31 bits, so the refusal in the
    // second case comes from the 32-bit copy: 4 x 536870902 + 40 is exactly 2^31.
    const uint32_t length = 40 + 3 * c.width;
    std::vector<uint8_t> s(24, 0);
    std::memcpy(s.data(), "PPIC", 4);
    putBigEndian(s, 4, length);
    putBigEndian(s, 8, c.width);
    putBigEndian(s, 12, 1);
    putBigEndian(s, 20, 40);
    PpicLayout layout;
    // The claimed length is passed, not s.size(), so a read past byte 23 would leave the vector.
    EXPECT_EQ(ppicParse(s.data(), length, &layout), c.accepted) << c.name;
  }
}

TEST(PpicParse, Acceptances) {
  KernelImage img(3, 2);
  img.fillRandom(2);
  std::vector<uint8_t> good = encode(img);
  // The depth field does not decide how pixels are read: with 24 in it, the string is accepted and
  // gives the same colours. The same holds for other values in bytes 24 to 39.
  std::vector<uint8_t> depth24 = good;
  putBigEndian(depth24, 16, 24);
  std::vector<uint8_t> reserved = good;
  for (int i = 24; i < 40; ++i) reserved[i] = uint8_t(i);

  for (const auto* s : {&good, &depth24, &reserved}) {
    PpicLayout layout;
    ASSERT_TRUE(ppicParse(s->data(), s->size(), &layout));
    KernelImage back(3, 2);
    ppicRead(back.view(), s->data() + layout.dataOffset);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(back.get(x, y), img.get(x, y) & 0xFFFFFFu);
  }
}

TEST(PpicParse, PixelsAreReadFromTheDataOffset) {
  // One pixel stored one byte further on, and one whose bytes overlap the header.
  std::vector<uint8_t> later = header(1, 1, 41, 4);
  // The pixel fills bytes 41 to 43 of 44, so a reader that assumed offset 40 would take the 0x5A
  // there as red.
  later[41] = 0x10, later[42] = 0x20, later[43] = 0x30;
  // The string has 24 decoded header bytes and 3 pixel bytes. It is accepted although shorter than
  // 40, since the pixels end exactly at its length.
  std::vector<uint8_t> early(27, 0);
  std::memcpy(early.data(), "PPIC", 4);
  putBigEndian(early, 4, 27);
  putBigEndian(early, 8, 1);
  putBigEndian(early, 12, 1);
  putBigEndian(early, 20, 24);
  early[24] = 1, early[25] = 2, early[26] = 3;

  const struct { const char* name; const std::vector<uint8_t>* s; uint32_t want; } cases[] = {
      {"offset past 40", &later, 0x00102030u},
      {"offset inside the 40 header bytes", &early, 0x00010203u},
  };
  for (const auto& c : cases) {
    PpicLayout layout;
    ASSERT_TRUE(ppicParse(c.s->data(), c.s->size(), &layout)) << c.name;
    KernelImage back(1, 1);
    ppicRead(back.view(), c.s->data() + layout.dataOffset);
    EXPECT_EQ(back.get(0, 0), c.want) << c.name;
  }
}

}  // namespace
