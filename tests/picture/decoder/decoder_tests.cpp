// BuildPictureWithPicHandleDataZKR with a stand-in decoder already loaded in the process: the
// calls in their order, the graphics world put back, and every failure path.
#include <string>
#include "tests/picture/pictures.h"

using namespace testing_support;
using namespace pictures;

namespace {

// Runs first: a decoder of that name beside the program or in the current folder is not the
// system's and is never loaded.
class DecoderElsewhere : public pictures::TessalyTest<DecoderElsewhere> {};

TEST_F(DecoderElsewhere, IsNotLoaded) {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string folder(exe, n);
  folder.erase(folder.find_last_of("\\/") + 1);
  char cwd[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, cwd), 0u);
  const std::string copies[] = {folder + "QTMLClient.dll", std::string(cwd) + "\\QTMLClient.dll"};
  for (const std::string& c : copies) ASSERT_TRUE(CopyFileA(FAKE_DECODER_DLL, c.c_str(), FALSE)) << c;
  Owned data(host().string("abcde", refhost::kEncodingRaw));
  EXPECT_EQ(host().callGlobal("BuildPictureWithPicHandleDataZKR(data as string) as picture", {data.get()}).object(),
            nullptr);
  EXPECT_EQ(GetModuleHandleA("QTMLClient.dll"), nullptr);
  for (const std::string& c : copies) DeleteFileA(c.c_str());
}

HMODULE gDecoder = nullptr;
void (*gReset)(int) = nullptr;
const char* (*gLog)() = nullptr;

class Decoder : public pictures::TessalyTest<Decoder> {
 public:
  static void SetUpTestSuite() {
    // Loaded before the plug-in first looks for it, as the host's movie support would.
    gDecoder = LoadLibraryA(FAKE_DECODER_DLL);
    ASSERT_NE(gDecoder, nullptr);
    gReset = reinterpret_cast<void (*)(int)>(GetProcAddress(gDecoder, "FakeDecoderReset"));
    gLog = reinterpret_cast<const char* (*)()>(GetProcAddress(gDecoder, "FakeDecoderLog"));
    pictures::TessalyTest<Decoder>::SetUpTestSuite();
  }

 protected:
  static Value build(Object data) {
    return host().callGlobal("BuildPictureWithPicHandleDataZKR(data as string) as picture", {data});
  }
};

const char kWholeRun[] = "copy 5 save dib release restore 0x1111 0x2222";

TEST_F(Decoder, DecodedDataBecomesAPictureAndTheWorldIsPutBack) {
  ASSERT_NE(GetModuleHandleA("QTMLClient.dll"), nullptr);
  gReset(0);
  Owned data(host().string(std::string("\x30\x20\x10\x00\x01", 5), refhost::kEncodingRaw));
  Owned p(build(data));
  EXPECT_EQ(std::string(gLog()), kWholeRun);
  ASSERT_TRUE(p);
  ASSERT_EQ(host().width(p), 2);
  ASSERT_EQ(host().height(p), 1);
  EXPECT_EQ(host().pixel(p, 0, 0) & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(host().pixel(p, 1, 0) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Decoder, FailuresGiveNil) {
  Owned data(host().string("abcde", refhost::kEncodingRaw));
  static const struct { const char* name; int mode; const char* log; } kCases[] = {
    {"the data cannot be copied", 1, "copy 5"},
    {"no DIB is made", 2, kWholeRun},
  };
  for (const auto& c : kCases) {
    gReset(c.mode);
    host().resetCounts();
    EXPECT_EQ(build(data).object(), nullptr) << c.name;
    EXPECT_EQ(std::string(gLog()), c.log) << c.name;
    EXPECT_EQ(host().calls("REALBuildPictureFromDIB"), 0) << c.name;
  }
  // Nil data is copied as no bytes.
  gReset(2);
  EXPECT_EQ(build(nullptr).object(), nullptr);
  EXPECT_EQ(std::string(gLog()), "copy 0 save dib release restore 0x1111 0x2222");
}

TEST_F(Decoder, AFailingHostPictureLeavesNothingBehind) {
  Owned data(host().string("abcde", refhost::kEncodingRaw));
  forEachCreationFailure([&] {
    gReset(0);
    Owned p(build(data));
    EXPECT_EQ(static_cast<bool>(p), !host().faultTriggered());
    EXPECT_EQ(std::string(gLog()), kWholeRun);
  });
}

}  // namespace
