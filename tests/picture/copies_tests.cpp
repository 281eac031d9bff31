// tessaly's registration and the 32-bit copies CloneZKR and BitmapZKR.
#include "tests/common/fixture.h"

using namespace testing_support;

namespace {

// Builds pictures in the test host, hands them to the plug-in by declaration string, and judges
// the results by identity, depth, pixels and reference count. The registration log is read back
// the same way, through host(). Owned keeps each picture for the length of its scope, so the
// counts checked at the end show what a call kept or gave back.
class Tessaly : public PluginTest<Tessaly> {
 public:
  static constexpr const char* kPlugin = "tessaly";
};

TEST_F(Tessaly, EntersMoviesBeforeRegisteringAnything) {
  const auto& log = host().log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "RegisterPluginVersion 8");
  EXPECT_EQ(log[1], "REALenterMovies");
}

TEST_F(Tessaly, BitmapOfAThirtyTwoBitPictureIsThePictureItself) {
  Owned p(host().picture(2, 2));
  Owned b(host().call("Picture", "BitmapZKR as picture", p));
  EXPECT_EQ(b.get(), p.get());
  // p and b each hold a reference to the one object.
  EXPECT_EQ(host().refs(p), 2);
}

TEST_F(Tessaly, BitmapAndCloneOfAnEightBitPictureAreNewThirtyTwoBitCopies) {
  for (const char* decl : {"BitmapZKR as picture", "CloneZKR as picture"}) {
    Owned p(host().picture(3, 2, 8));
    host().setIndex(p, 2, 1, 5);
    Owned c(host().call("Picture", decl, p));
    ASSERT_TRUE(c) << decl;
    EXPECT_NE(c.get(), p.get());
    EXPECT_EQ(host().depth(c), 32);
    EXPECT_EQ(host().width(c), 3);
    EXPECT_EQ(host().height(c), 2);
    EXPECT_EQ(host().pixel(c, 2, 1) & 0xFFFFFF, 0x0000FFu) << decl;
    EXPECT_EQ(host().refs(p), 1);
  }
}

TEST_F(Tessaly, CloneOfAThirtyTwoBitPictureIsANewPictureWithTheSamePixels) {
  Owned p(host().picture(2, 3));
  host().fill(p, 0x00336699);
  // One pixel off the fill, in the last row, shows up a copy with its rows turned over.
  host().setPixel(p, 1, 2, 0x00FF0000);
  Owned c(host().call("Picture", "CloneZKR as picture", p));
  ASSERT_TRUE(c);
  EXPECT_NE(c.get(), p.get());
  EXPECT_EQ(host().pixel(c, 0, 0) & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(host().pixel(c, 1, 2) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Tessaly, NilGivesNil) {
  EXPECT_EQ(host().call("Picture", "CloneZKR as picture", nullptr).object(), nullptr);
  EXPECT_EQ(host().call("Picture", "BitmapZKR as picture", nullptr).object(), nullptr);
}

TEST_F(Tessaly, FailedCreationsGiveNilAndLeakNothing) {
  Owned p(host().picture(3, 3, 8));
  for (const char* decl : {"BitmapZKR as picture", "CloneZKR as picture"}) {
    forEachCreationFailure([&] {
      Owned c(host().call("Picture", decl, p));
      // Nil is expected exactly when a creation was made to fail; a run without a fault must still
      // give a picture.
      EXPECT_EQ(c.get() == nullptr, host().faultTriggered()) << decl;
    });
  }
}

}  // namespace
