// The picture binary string through the host: the layout written, round trips, what the
// reader refuses, and failures.
#include <random>
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Checks the binary string form of a picture against strings built here byte by byte. The form is
// a 40-byte header with big-endian numbers, followed by three bytes per pixel. The helpers written
// and read call the two global methods, and ppic builds strings with chosen header fields,
// including ones that contradict the pixel data. From these come the exact layout, round trips,
// refused input and failed creations.
class BinaryString : public pictures::TessalyTest<BinaryString> {};

const char* const kWrite = "PicturetoBinaryStringZKR(p as picture) as string";
const char* const kRead = "BinaryStringtoPictureZKR(data as String) as Picture";

std::string bigEndian(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A string with the given header fields; the pixel bytes follow the 40-byte header.
std::string ppic(uint32_t width, uint32_t height, const std::string& pixels, uint32_t offset = 40,
                 uint32_t depth = 32) {
  // Fields start at bytes 0 magic, 4 total length, 8 width, 12 height, 16 depth, 20 data offset
  // and 24 reserved. The length matches the real string whatever the other arguments are, so a bad
  // size or offset is tested alone.
  std::string s = "PPIC" + bigEndian(uint32_t(40 + pixels.size())) + bigEndian(width) +
                  bigEndian(height) + bigEndian(depth) + bigEndian(offset) + std::string(16, '\0') +
                  pixels;
  return s;
}

std::string written(Object p) {
  Owned s(host().callGlobal(kWrite, {p}));
  if (!s) return "(null)";
  EXPECT_EQ(host().encoding(s), refhost::kEncodingRaw);
  return host().text(s);
}

Owned read(const std::string& bytes) {
  Owned s(host().string(bytes, refhost::kEncodingRaw));
  return Owned(host().callGlobal(kRead, {s.get()}));
}

TEST_F(BinaryString, OnePixelPictureIsFortyThreeBytes) {
  Owned p(host().picture(1, 1));
  host().setPixel(p, 0, 0, 0x77FF8000);  // the fourth byte is not stored
  // 0x2B is 43, the 40-byte header plus one pixel of 3 bytes; 0x20 is the depth 32 and 0x28 the
  // data offset 40. The pixel literal is given its length because it ends in a zero byte.
  const std::string want = std::string("PPIC") + bigEndian(0x2B) + bigEndian(1) + bigEndian(1) +
                           bigEndian(0x20) + bigEndian(0x28) + std::string(16, '\0') +
                           std::string("\xFF\x80\x00", 3);
  ASSERT_EQ(want.size(), 43u);
  EXPECT_EQ(written(p), want);
}

TEST_F(BinaryString, RoundTripKeepsColoursAndClearsTheFourthByte) {
  Owned p(host().picture(13, 7));
  std::mt19937 rng(4);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) host().setPixel(p, x, y, rng());
  std::string s = written(p);
  // 13 * 7 pixels of 3 bytes are 273, so the string has 313 bytes and rows carry no padding.
  ASSERT_EQ(s.size(), 40u + 3 * 13 * 7);
  // Rows from the top down, red, green, blue.
  EXPECT_EQ(uint8_t(s[40]), (host().pixel(p, 0, 0) >> 16) & 0xFF);
  EXPECT_EQ(uint8_t(s[42]), host().pixel(p, 0, 0) & 0xFF);
  Owned back(read(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(host().depth(back), 32);
  ASSERT_EQ(host().width(back), 13);
  ASSERT_EQ(host().height(back), 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(host().pixel(back, x, y), host().pixel(p, x, y) & 0xFFFFFF);
}

TEST_F(BinaryString, EightBitPictureWritesAsItsThirtyTwoBitCopy) {
  Owned p(host().picture(5, 4, 8));
  // The largest index is 19 * 13 = 247, so the twenty indices fit a byte and all differ.
  for (int i = 0; i < 20; ++i) host().setIndex(p, i % 5, i / 5, static_cast<uint8_t>(i * 13));
  Owned copy(host().call("Picture", "CloneZKR as picture", p));
  std::string s = written(p);
  EXPECT_EQ(s, written(copy));
  Owned back(read(s));
  ASSERT_TRUE(back);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(host().pixel(back, i % 5, i / 5), host().paletteColor(p, static_cast<uint8_t>(i * 13)));
}

TEST_F(BinaryString, ReaderRefusals) {
  const std::string good = ppic(2, 1, "\x01\x02\x03\x04\x05\x06");
  // Returns a copy with one byte changed, so each refusal has a single cause.
  auto with = [&](size_t at, char v) { std::string s = good; s[at] = v; return s; };
  static const std::string kTwoPixels(6, '\x11');
  // The 23-byte string lacks the last byte of the offset field. With offset 41, six pixel bytes
  // end at 47 in a string of 46. 65536 * 65536 * 3 is 3 * 2^32, which is 0 in 32 bits, so a size
  // check in 32 bits would find the empty pixel data sufficient.
  const struct { const char* name; std::string s; } kCases[] = {
      {"empty", ""},
      {"shorter than the decoded header", good.substr(0, 23)},
      {"first magic byte", with(0, 'Q')},
      {"last magic byte lower case", with(3, 'c')},
      {"one byte appended", good + '\0'},
      {"one byte cut off", good.substr(0, good.size() - 1)},
      {"width 0", ppic(0, 1, kTwoPixels)},
      {"negative height", ppic(2, 0xFFFFFFFF, kTwoPixels)},
      {"pixels end past the string", ppic(2, 1, kTwoPixels, 41)},
      {"width x height x 3 wraps to 0 in 32 bits", ppic(65536, 65536, "")},
      {"pixels far past the string, data offset 0", ppic(0x40000000, 4, kTwoPixels, 0)},
  };
  for (const auto& c : kCases) EXPECT_FALSE(read(c.s)) << c.name;
  EXPECT_EQ(host().callGlobal(kRead, {nullptr}).object(), nullptr) << "nil string";
  EXPECT_EQ(host().calls("newPicture"), 0) << "refused before any picture is made";
}

TEST_F(BinaryString, DepthAndReservedBytesAreNotRead) {
  std::string reserved = ppic(2, 1, "\x01\x02\x03\x04\x05\x06");
  // Bytes 24 to 39 get nonzero values; the pixels must come out the same.
  for (int i = 24; i < 40; ++i) reserved[i] = char(i);
  const struct { const char* name; std::string s; } kCases[] = {
      {"depth 24", ppic(2, 1, "\x01\x02\x03\x04\x05\x06", 40, 24)},
      {"reserved bytes set", reserved},
  };
  for (const auto& c : kCases) {
    Owned p(read(c.s));
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(host().pixel(p, 0, 0), 0x00010203u) << c.name;
    EXPECT_EQ(host().pixel(p, 1, 0), 0x00040506u) << c.name;
  }
}

TEST_F(BinaryString, NilPictureWritesNothing) {
  Owned s(host().callGlobal(kWrite, {nullptr}));
  EXPECT_FALSE(s);
  // A nil picture is turned away before any string is requested from the host.
  EXPECT_EQ(host().calls("REALBuildString"), 0);
}

TEST_F(BinaryString, FailedCreationsGiveNilAndLeakNothing) {
  // Depth 8 is tried as well because its pixels are first copied to 32 bits, which adds a creation
  // that can fail.
  for (int depth : {32, 8}) {
    Owned p(host().picture(3, 2, depth));
    forEachCreationFailure([&] {
      Owned s(host().callGlobal(kWrite, {p.get()}));
      EXPECT_EQ(s.get() == nullptr, host().faultTriggered()) << "depth " << depth;
    });
  }
  // Built before the callbacks, so the failures hit the reader's work and not the input string.
  Owned data(host().string(ppic(1, 1, "\x10\x20\x30"), refhost::kEncodingRaw));
  forEachCreationFailure([&] {
    Owned p(host().callGlobal(kRead, {data.get()}));
    EXPECT_EQ(p.get() == nullptr, host().faultTriggered());
  });
}

}  // namespace
