// The reference host itself: its accounting must see what the plug-ins get wrong.
#include "tests/common/fixture.h"

using namespace testing_support;

namespace {

// The inherited TearDown fails a test whose report is not clean and adds its counts to the
// program's exit status. A test that provokes misuse on purpose must therefore check it and then
// call reset before it ends.
class ReferenceHost : public HostTest {};

// The six words lockDescription fills in.
struct Description {
  uint32_t kind;
  HGLOBAL  handle;
  int32_t  width, height;
  // Not examined by the tests, but the host writes all six words, so without this room the call
  // would overwrite the stack beyond the struct.
  uint32_t unread[2];
};

TEST_F(ReferenceHost, SeesLeaksAndOverReleases) {
  Object p = host().picture(2, 2);
  Object s = host().string("x");
  // A report can be taken in mid-test: objects still alive count as leaked, here the picture and
  // the string.
  refhost::Report r = host().report();
  EXPECT_EQ(r.leaked, 2);
  host().release(p);
  // The deliberate second release. It must show up as over-released and leave the leak count at 0,
  // not push it below.
  host().release(p);
  host().release(s);
  r = host().report();
  EXPECT_EQ(r.leaked, 0);
  EXPECT_EQ(r.overReleased, 1);
  host().reset();
}

TEST_F(ReferenceHost, NewPicturesAreBottomUpDibsWithAFreshPattern) {
  Owned p(host().picture(3, 2));
  EXPECT_EQ(host().pixel(p, 2, 1), refhost::kFreshPixel);
  host().setPixel(p, 0, 0, 0x00112233);
  using Lock = void (*)(void*, Description*);
  using Unlock = void (*)(void*);
  Description d = {};
  reinterpret_cast<Lock>(host().resolve("lockPictureDescription"))(p, &d);
  EXPECT_EQ(d.kind, 5u);
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(d.height, 2);
  const uint8_t* m = static_cast<const uint8_t*>(GlobalLock(d.handle));
  // Byte 14 of a BITMAPINFOHEADER is the low byte of biBitCount, so this checks for 32 bits per
  // pixel.
  EXPECT_EQ(m[14], 32);
  // The pixels follow the 40-byte header, and a row of three 4-byte pixels takes 12 bytes, so the
  // second stored row starts at byte 52.
  uint32_t topLeft;
  memcpy(&topLeft, m + 40 + 12, 4);  // the second stored row is the top one
  EXPECT_EQ(topLeft, 0x00112233u);
  GlobalUnlock(d.handle);
  // Without this the lock would still be held at TearDown and count as a misuse.
  reinterpret_cast<Unlock>(host().resolve("unlockPictureDescription"))(p);
}

TEST_F(ReferenceHost, SeesAWritePastAPicturesPixels) {
  Object p = host().picture(3, 2);
  Description d = {};
  reinterpret_cast<void (*)(void*, Description*)>(host().resolve("lockPictureDescription"))(p, &d);
  uint8_t* m = static_cast<uint8_t*>(GlobalLock(d.handle));
  // The pixels end at 40 + 24 = 64, so this is the first byte beyond them. The XOR changes it
  // whatever it held.
  m[40 + 3 * 4 * 2] ^= 0xFF;  // the byte after the last row
  GlobalUnlock(d.handle);
  reinterpret_cast<void (*)(void*)>(host().resolve("unlockPictureDescription"))(p);
  // Found while the picture is still alive. The count is still 1 after the release below, so the
  // same damage is not counted twice.
  EXPECT_EQ(host().report().errors, 1);
  host().release(p);
  EXPECT_EQ(host().report().errors, 1);  // seen as the picture goes
  EXPECT_NE(host().report().text.find("past the end of the pixels of a 3 x 2 picture"), std::string::npos)
      << host().report().text;
  host().reset();
}

TEST_F(ReferenceHost, SeesALockLeftOnAPicture) {
  Owned p(host().picture(1, 1));
  Description d = {};
  reinterpret_cast<void (*)(void*, Description*)>(host().resolve("lockPictureDescription"))(p, &d);
  // A held lock counts only as long as it lasts: the report goes from 1 back to 0 after the
  // unlock, so this test needs no reset.
  EXPECT_EQ(host().report().errors, 1);
  reinterpret_cast<void (*)(void*)>(host().resolve("unlockPictureDescription"))(p);
  EXPECT_EQ(host().report().errors, 0);
}

TEST_F(ReferenceHost, ConvertsBetweenEncodings) {
  using Convert = void* (*)(void*, uint32_t);
  Convert convert = reinterpret_cast<Convert>(host().resolve("REALConvertString"));
  Owned utf8(host().string("caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5"));  // café € 日
  Owned latin(convert(utf8, refhost::kEncodingLatin1));
  // The euro sign becomes 0x80, its place in Windows code page 1252, and the last character, which
  // has no place there, becomes a question mark.
  EXPECT_EQ(host().text(latin), "caf\xE9 \x80 ?");
  Owned wide(convert(utf8, refhost::kEncodingUTF16));
  // Eight characters, spaces included, at two bytes each; the text comes back as plain bytes.
  EXPECT_EQ(host().text(wide).size(), 16u);
  Owned back(convert(wide, refhost::kEncodingUTF8));
  EXPECT_EQ(host().text(back), host().text(utf8));
  Owned raw(host().string("\x01\x02", refhost::kEncodingRaw));
  // Raw bytes have no character set to convert from, so the answer is nil and there is no
  // reference to hold.
  EXPECT_EQ(convert(raw, refhost::kEncodingUTF8), nullptr);
  using FontEncoding = uint32_t (*)(const char*);
  // The font encoding expected below depends on the system's code page, so a machine with another
  // one stops here with the reason.
  ASSERT_EQ(GetACP(), 1252u) << "the tests run in the Windows Latin-1 code page";
  EXPECT_EQ(reinterpret_cast<FontEncoding>(host().resolve("REALGetFontEncoding"))("System"), refhost::kEncodingLatin1);
}

TEST_F(ReferenceHost, SeesAWritePastAMemoryBlock) {
  Object b = host().memoryBlock(4);
  host().blockData(b)[4] = 0;
  // Released before the report is read, so the damage must be noticed at release or remembered
  // until then; the next test covers a block still alive.
  host().release(b);
  EXPECT_EQ(host().report().errors, 1);
  host().reset();
}

TEST_F(ReferenceHost, SeesAWriteBeforeAMemoryBlockWhileItLives) {
  Object b = host().memoryBlock(4);
  host().blockData(b)[-1] = 0;
  EXPECT_EQ(host().report().errors, 1);
  EXPECT_NE(host().report().text.find("before the start of a memory block"), std::string::npos) << host().report().text;
  host().release(b);
  host().reset();
}

TEST_F(ReferenceHost, StringsEndWithoutANulAndReleasedOnesAreJunk) {
  Object s = host().string("ab");
  // The object keeps a pointer to its storage at byte 4, and the text starts at storage[1], so
  // "ab" fills bytes 1 and 2 and byte 3 is the first after it.
  const uint8_t* storage = *reinterpret_cast<uint8_t* const*>(static_cast<uint8_t*>(s) + 4);
  EXPECT_NE(storage[3], 0) << "a plug-in may not count on a NUL after the text";
  host().release(s);
  // Reads through the pointer taken before the release, so the host has to keep released storage
  // readable until it is reset. This direct read is not counted; the text call below is the one
  // misuse.
  EXPECT_NE(storage[1], 'a') << "released storage is overwritten";
  EXPECT_EQ(host().text(s), "");
  EXPECT_EQ(host().report().errors, 1) << "reading a released string is misuse";
  host().reset();
}

TEST_F(ReferenceHost, EntriesOnReleasedObjectsAndUnlistedEncodingsAreMisuse) {
  Object b = host().memoryBlock(4);
  host().release(b);
  EXPECT_EQ(reinterpret_cast<void* (*)(void*)>(host().resolve("memoryBlockGetPtr"))(b), nullptr);
  EXPECT_EQ(host().report().errors, 1);
  host().reset();
  Object s = host().string("x");
  using Set = void (*)(void*, uint32_t);
  // UTF-8 is refused by this entry even though REALConvertString accepts it as a target. Each
  // value gets a reset host and a new string, so the expected count is 1 each time.
  for (uint32_t unlisted : {uint32_t(0x1234), uint32_t(refhost::kEncodingUTF8)}) {
    reinterpret_cast<Set>(host().resolve("REALSetStringEncoding"))(s, unlisted);
    EXPECT_EQ(host().report().errors, 1) << std::hex << unlisted;
    host().reset();
    s = host().string("x");
  }
  reinterpret_cast<Set>(host().resolve("REALSetStringEncoding"))(s, 0x1234);
  EXPECT_EQ(host().encoding(s), refhost::kEncodingUTF8) << "an unlisted value changes nothing";
  EXPECT_EQ(host().report().errors, 1);
  // A listed encoding adds no error, so the count stays at the 1 left by the call before.
  reinterpret_cast<Set>(host().resolve("REALSetStringEncoding"))(s, refhost::kEncodingLatin1);
  EXPECT_EQ(host().report().errors, 1);
  host().release(s);
  host().reset();
}

TEST_F(ReferenceHost, EightBitPicturesAreDrawnWithTheirPalette) {
  Owned p(host().picture(2, 1, 8));
  host().setIndex(p, 1, 0, 5);  // the colour cube's (0, 0, 255)
  // Pixel 0 was never set, so it must show the palette's colour for the index new pictures are
  // filled with.
  EXPECT_EQ(host().pixel(p, 0, 0), host().paletteColor(p, refhost::kFreshIndex));
  EXPECT_EQ(host().pixel(p, 1, 0), 0x0000FFu);
}

}  // namespace

namespace {

TEST_F(ReferenceHost, AdoptsAThirtyTwoBitDibAndDrawsAnyOther) {
  using Build = void* (*)(HGLOBAL, int);
  Build build = reinterpret_cast<Build>(host().resolve("REALBuildPictureFromDIB"));
  // A 2 x 1 24-bit bitmap: rows padded to 8 bytes, pixels blue, green, red.
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, 40 + 8);
  uint8_t* m = static_cast<uint8_t*>(GlobalLock(dib));
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = 2;
  h.biHeight = 1;
  h.biPlanes = 1;
  h.biBitCount = 24;
  memcpy(m, &h, 40);
  // Stored blue first, so 30 20 10 reads back as 0x102030. The last two bytes pad the six bytes of
  // pixels to a multiple of four.
  const uint8_t px[8] = {0x30, 0x20, 0x10, 0x03, 0x02, 0x01, 0, 0};
  memcpy(m + 40, px, 8);
  GlobalUnlock(dib);
  Owned p(build(dib, 1));
  ASSERT_TRUE(p);
  EXPECT_EQ(host().depth(p), 32);
  // The mask leaves the top byte of the 32-bit pixel out of the comparison.
  EXPECT_EQ(host().pixel(p, 0, 0) & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(host().pixel(p, 1, 0) & 0xFFFFFF, 0x010203u);
}

TEST_F(ReferenceHost, EveryDepthItOffers) {
  for (int depth : {1, 2, 4, 8, 32}) {
    Owned p(host().picture(5, 3, depth));
    ASSERT_TRUE(p) << depth;
    EXPECT_EQ(host().depth(p), depth);
  }
  // A refused depth yields nil, so there is nothing to release. 24 is refused here although a
  // 24-bit bitmap can be turned into a picture, which then has depth 32.
  for (int depth : {0, 3, 16, 24}) EXPECT_EQ(host().picture(5, 3, depth), nullptr) << depth;
}

}  // namespace
