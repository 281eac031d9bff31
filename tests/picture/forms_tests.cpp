// Pictures in every form a host can hand over, and sizes the drawing rectangle cannot hold.
#include "tests/common/fixture.h"

using namespace testing_support;
using refhost::PictureForm;

namespace {

// Runs the same members over one small image held in several forms and requires the pixels that
// the host's own form gives, so the form may not show in a result. patterned makes the image,
// colours flattens a picture for comparing, and kMembers lists the calls. A second case tries
// sides around the largest the drawing rectangle holds.
class PictureForms : public PluginTest<PictureForms> {
 public:
  static constexpr const char* kPlugin = "tessaly";

 protected:
  // A 3 x 2 picture of six different colours in the given form.
  static Object patterned(PictureForm form) {
    Object p = form == PictureForm::Host ? host().picture(3, 2) : host().picture(3, 2, form);
    // The factor runs from 1 to 6, and the last colour, 0x60C120, still fits 24 bits.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) host().setPixel(p, x, y, 0x102030u * (1 + x + 3 * y));
    return p;
  }
  static std::vector<uint32_t> colours(Object p) {
    std::vector<uint32_t> c;
    for (int y = 0; y < host().height(p); ++y)
      for (int x = 0; x < host().width(p); ++x) c.push_back(host().pixel(p, x, y) & 0xFFFFFF);
    return c;
  }
};

const char* formName(PictureForm f) {
  switch (f) {
    case PictureForm::Host: return "the host's own";
    case PictureForm::Dib24: return "24-bit packed bitmap";
    case PictureForm::Bitfields: return "32-bit packed bitmap with bit-field masks";
    case PictureForm::Unlockable: return "packed bitmap whose handle does not lock";
  }
  return "?";
}

struct Member {
  const char*        declaration;
  std::vector<Value> args;
};
// The rectangle for InvertZKR covers columns 1 and 2 of both rows and leaves column 0 as it was.
const Member kMembers[] = {
  {"CloneZKR as picture", {}},
  {"BitmapZKR as picture", {}},
  {"Rotate90ZKR as picture", {}},
  {"HMirrorZKR as picture", {}},
  {"InvertZKR(left as integer,top as integer,width as integer,height as integer) as picture", {1, 0, 2, 2}},
  {"ChangeBrightnessLinearZKR(x as double) as picture", {0.5}},
};

TEST_F(PictureForms, EveryFormGivesWhatTheHostsOwnFormGives) {
  Owned reference(patterned(PictureForm::Host));
  for (PictureForm form : {PictureForm::Dib24, PictureForm::Bitfields, PictureForm::Unlockable}) {
    Owned p(patterned(form));
    ASSERT_TRUE(p);
    // Compared before any member runs, so a later difference comes from the member and not from
    // the source.
    EXPECT_EQ(colours(p), colours(reference)) << "the host's own reading of the " << formName(form);
    for (const Member& m : kMembers) {
      Owned want(host().call("Picture", m.declaration, reference, m.args));
      Owned got(host().call("Picture", m.declaration, p, m.args));
      ASSERT_TRUE(want && got) << m.declaration << " on a " << formName(form);
      EXPECT_EQ(colours(got), colours(want)) << m.declaration << " on a " << formName(form);
    }
  }
}

TEST_F(PictureForms, SidesBeyondTheDrawingRectangleAreRefused) {
  // 32767 is the largest signed 16-bit coordinate. Cut to 16 bits, 65536 would become 0 and 70000
  // a harmless-looking 4464.
  for (int side : {32768, 40000, 65536, 70000}) {
    for (bool wide : {true, false}) {
      Owned p(wide ? host().picture(side, 1, 8) : host().picture(1, side, 8));
      ASSERT_TRUE(p) << side;
      EXPECT_EQ(host().call("Picture", "CloneZKR as picture", p).object(), nullptr) << side << (wide ? " wide" : " tall");
      EXPECT_EQ(host().call("Picture", "Rotate90ZKR as picture", p).object(), nullptr) << side;
    }
  }
  // The largest side the rectangle holds is drawn whole, to its last pixel.
  Owned p(host().picture(32767, 1, 8));
  // The last pixel gets an index of its own while its neighbour keeps the fresh one, so a copy
  // that stops short or smears shows.
  host().setIndex(p, 32766, 0, 5);
  Owned c(host().call("Picture", "CloneZKR as picture", p));
  ASSERT_TRUE(c);
  EXPECT_EQ(host().pixel(c, 32766, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(host().pixel(c, 32765, 0) & 0xFFFFFF, host().paletteColor(p, refhost::kFreshIndex));
}

}  // namespace
