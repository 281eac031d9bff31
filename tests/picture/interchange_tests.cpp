// Device bitmaps of pictures read back with GetDIBits, the picture storage queries, the desktop
// painted into a picture, the foreign-picture builders, and where all of them are registered.
#include <algorithm>
#include <cstring>
#include "host/resources.h"
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Exercises the picture exchange members through the test host and holds each answer against a
// second source: the host's own description of the picture, pixels read back by GetDIBits, or a
// bitmap painted here. Members are looked up by their full declaration text, so those strings are
// part of what is tested. Pictures and strings live in Owned and go with the scope, while a bitmap
// handle has to be taken over before it is deleted. The last test calls no member and instead
// reads the host's log and tables for the order of registration.
class Interchange : public pictures::TessalyTest<Interchange> {
 protected:
  // The host's own description of a picture, as the plug-in is given it.
  static void describe(Object p, uint32_t words[6]) {
    // The compiler cannot check these casts against the resolved functions, so the signatures must
    // match the host's exactly.
    auto lock = reinterpret_cast<void (*)(Object, uint32_t*)>(host().resolve("lockPictureDescription"));
    auto unlock = reinterpret_cast<void (*)(Object)>(host().resolve("unlockPictureDescription"));
    // The words outlive the unlock because they are copied out; the handle among them is
    // afterwards only compared as a number, never followed.
    lock(p, words);
    unlock(p);
  }
  static Object graphicsOf(Object p) {
    return reinterpret_cast<Object (*)(Object)>(host().resolve("pluginPictureGraphicsGetter"))(p);
  }
  // The bitmap's pixels as 0x00RRGGBB, top row first.
  static std::vector<uint32_t> bitmapColours(HBITMAP b, int w, int h) {
    // Pixels GetDIBits leaves unwritten keep this filler and show up as 0xADBEEF after the mask
    // below, not as a plausible black.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xDEADBEEF);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height asks for rows from the top down; with +h the first row returned would be
    // the bottom one.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a row is exactly w words with no padding, which is why w * h elements are enough.
    bi.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(nullptr);
    // GetDIBits returns the number of rows copied, so anything but h means the read was
    // incomplete.
    EXPECT_EQ(GetDIBits(dc, b, 0, h, px.data(), &bi, DIB_RGB_COLORS), h);
    ReleaseDC(nullptr, dc);
    // The top byte of a 32-bit DIB pixel carries no colour and must not decide a comparison.
    for (uint32_t& c : px) c &= 0xFFFFFF;
    return px;
  }
  // The caller owns what MakeHBITMAPZKR gives: the test takes it over from the plug-in.
  static void deleteBitmap(HBITMAP b) {
    // The handover comes while the handle is still valid; once deleted, its number may be given to
    // another GDI object.
    refhost::resources::handOver(refhost::resources::Kind::Gdi, b);
    EXPECT_TRUE(DeleteObject(b));
  }
  // These texts must equal the registered declarations character for character, since
  // RegisteredInTheirPlaces compares them whole.
  static constexpr const char* kMakeBitmap = "MakeHBITMAPZKR as integer";
  static constexpr const char* kDataType = "DataTypeZKR as integer";
  static constexpr const char* kDataHandle = "DataHandleZKR as integer";
};

TEST_F(Interchange, DataTypeAndHandleAreTheHostsDescription) {
  for (int depth : {32, 8, 1}) {
    Owned p(host().picture(5, 3, depth));
    uint32_t d[6];
    describe(p, d);
    // Compared as raw words, because a handle may have its top bit set and would then read as a
    // negative integer.
    EXPECT_EQ(host().call("Picture", kDataType, p).word, d[0]) << depth;
    EXPECT_EQ(host().call("Picture", kDataHandle, p).word, d[1]) << depth;
    // Pins one value outright, so the plug-in and the host's description cannot agree on a wrong
    // number at this depth.
    if (depth == 32) EXPECT_EQ(d[0], 5u);
  }
  // Nil gives -1 from both members, unlike MakeHBITMAPZKR, which gives 0.
  EXPECT_EQ(host().call("Picture", kDataType, nullptr).integer(), -1);
  EXPECT_EQ(host().call("Picture", kDataHandle, nullptr).integer(), -1);
}

TEST_F(Interchange, MakeHBITMAPGivesABitmapOfThePicturesColours) {
  for (auto size : {std::pair<int, int>{1, 1}, {7, 5}, {64, 3}}) {
    const int w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    // The seed follows from the size, 705 for 7 x 5, so each size has its own repeatable content.
    Owned p(randomPicture(w, h, static_cast<uint32_t>(w * 100 + h)));
    HBITMAP b = host().call("Picture", kMakeBitmap, p).pointer<HBITMAP__>();
    ASSERT_NE(b, nullptr);
    // Later checks read the handle as a bitmap, so a wrong kind of handle ends the test here.
    ASSERT_EQ(GetObjectType(b), static_cast<DWORD>(OBJ_BITMAP));
    BITMAP bm = {};
    ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, w);
    EXPECT_EQ(bm.bmHeight, h);
    EXPECT_EQ(bitmapColours(b, w, h), colours(p));
    deleteBitmap(b);
  }
}

TEST_F(Interchange, MakeHBITMAPOfNilOrOfAPictureThatIsNoDibGivesZero) {
  EXPECT_EQ(host().call("Picture", kMakeBitmap, nullptr).word, 0u);
  // The host keeps these as GDI bitmaps, whose handle is no packed DIB.
  for (int depth : {8, 1}) {
    Owned p(host().picture(4, 4, depth));
    EXPECT_EQ(host().call("Picture", kMakeBitmap, p).word, 0u) << depth;
  }
}

// What PaintDesktop paints into a bitmap of our own, as 0x00RRGGBB.
uint32_t desktopColour() {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's context, as a fresh memory context holds a monochrome bitmap and would
  // give a two-colour one.
  HBITMAP b = CreateCompatibleBitmap(screen, 4, 4);
  HGDIOBJ old = SelectObject(dc, b);
  PaintDesktop(dc);
  COLORREF c = GetPixel(dc, 1, 1);
  // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
  // first.
  SelectObject(dc, old);
  DeleteObject(b);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  // A COLORREF keeps red in its low byte: 0x00332211 becomes 0x112233 here.
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

TEST_F(Interchange, PaintDesktopFillsThePictureWithTheDesktop) {
  Owned p(host().picture(6, 4));
  Object g = graphicsOf(p);
  ASSERT_NE(g, nullptr);
  host().call("graphics", "PaintDesktopZKR", g);
  std::vector<uint32_t> c = colours(p);
  const uint32_t want = desktopColour();
  // If the desktop had the colour of a new picture, an untouched picture would pass the count
  // below.
  ASSERT_NE(want, refhost::kFreshPixel & 0xFFFFFF);
  // All 24 pixels must have the one sampled colour, so the test needs a desktop of a single
  // colour.
  EXPECT_EQ(std::count(c.begin(), c.end(), want), static_cast<long>(c.size())) << std::hex << c[0] << " " << want;
  host().call("graphics", "PaintDesktopZKR", nullptr);  // nil paints nothing and does not fail
}

TEST_F(Interchange, PicHandleMembersAlwaysGiveNil) {
  Owned p(host().picture(2, 2));
  for (Object o : {p.get(), static_cast<Object>(nullptr)}) {
    EXPECT_EQ(host().call("Picture", "PicHandleZKR as picture", o).object(), nullptr);
    EXPECT_EQ(host().call("Picture", "PicHandleDataZKR as string", o).object(), nullptr);
  }
}

TEST_F(Interchange, GWorldHandlesGoToTheHostAndZeroDoesNot) {
  const char* const kBuild = "BuildPictureWithGWorldHandleZKR(handle as integer, ByPassOwernerShip as boolean) as picture";
  // The last column is how often the host's builder must be called. The -1 row shows that only
  // zero is held back, not every handle below 1.
  static const struct { int handle; bool bypass; int calls; } kCases[] = {
    {0, true, 0}, {0, false, 0}, {0x1234, true, 1}, {-1, false, 1},
  };
  for (const auto& c : kCases) {
    // Counts add up over calls, so each case starts from none.
    host().resetCounts();
    // This host has no graphics worlds, so every picture it builds from one is nil.
    EXPECT_EQ(host().callGlobal(kBuild, {c.handle, c.bypass}).object(), nullptr) << c.handle;
    EXPECT_EQ(host().calls("REALBuildPictureFromGWorld"), c.calls) << c.handle;
  }
}

TEST_F(Interchange, QuickDrawDataGivesNilWithoutTheDecoder) {
  const char* const kBuild = "BuildPictureWithPicHandleDataZKR(data as string) as picture";
  // Wine has no QuickDraw decoder.
  ASSERT_EQ(GetModuleHandleA("QTMLClient.dll"), nullptr);
  // The length is passed because the first byte is 0, and a plain C string would end there.
  Owned data(host().string(std::string("\x00\x0A\x00\x00\x00\x00\x00\x10\x00\x10\x11\x01\xFF", 13), refhost::kEncodingRaw));
  Owned empty(host().string("", refhost::kEncodingRaw));
  for (Object s : {data.get(), empty.get(), static_cast<Object>(nullptr)}) {
    host().resetCounts();
    EXPECT_EQ(host().callGlobal(kBuild, {s}).object(), nullptr);
    EXPECT_EQ(host().calls("REALBuildPictureFromDIB"), 0);
  }
}

TEST_F(Interchange, RegisteredInTheirPlaces) {
  const auto& log = host().log();
  // A missing entry gives the log's length, so the check below still fails: length + 1 is no
  // position in the log.
  auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  EXPECT_EQ(at("extension graphics") + 1, at("extension Picture"));
  const refhost::Class* g = host().findClass("graphics", true);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->methods.size(), 1u);
  EXPECT_EQ(g->methods[0].declaration, "PaintDesktopZKR");
  EXPECT_EQ(g->methods[0].setter, nullptr);
  EXPECT_EQ(g->dataSize, 0u);

  // Each of these follows the one before it, with only the listed members of other groups between.
  const refhost::Class* p = host().findClass("Picture", true);
  ASSERT_NE(p, nullptr);
  // Gives the first match, or -1 when the declaration is not registered.
  auto index = [&](const std::string& d) {
    for (size_t i = 0; i < p->methods.size(); ++i)
      if (p->methods[i].declaration == d) return static_cast<long>(i);
    return -1L;
  };
  long type = index(kDataType);
  // Without this check a missing member at -1 would make the neighbour checks below compare
  // against a false position.
  ASSERT_GE(type, 0);
  EXPECT_EQ(index(kDataHandle), type + 1);
  EXPECT_EQ(index(kMakeBitmap), type + 2);
  EXPECT_LT(index("PaletteZKR as PaletteZKR"), type);
  EXPECT_LT(type + 2, index("InvertZKR(left as integer,top as integer,width as integer,height as integer) as picture"));
  long pic = index("PicHandleZKR as picture");
  ASSERT_GE(pic, 0);
  EXPECT_EQ(index("PicHandleDataZKR as string"), pic + 1);
  EXPECT_LT(index("BitmapZKR as picture"), pic);
  EXPECT_LT(pic + 1, index("CountColorZKR(col as color) as integer"));

  static const char* const kFirstGlobals[] = {
    "BuildPictureWithPicHandleDataZKR(data as string) as picture",
    "BuildPictureWithGWorldHandleZKR(handle as integer, ByPassOwernerShip as boolean) as picture",
    "ScreenshotDisplayZKR(index as integer) as picture",
    "ScreenshotZKR as picture",
    "ScreenshotRectZKR(left as integer, top as integer, width as integer, height as integer) as picture",
  };
  const auto& globals = host().globals();
  // Guards the indexing in the loop below.
  ASSERT_GE(globals.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(globals[i].declaration, kFirstGlobals[i]);
    EXPECT_EQ(globals[i].flags, 0u);
    EXPECT_EQ(globals[i].setter, nullptr);
  }
}

}  // namespace
