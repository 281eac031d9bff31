// Optional system functions: missing ones answer the neutral result and are looked up again at
// every use, found ones are kept.
#include <string>
#include "frame/optional.h"
#include "gtest/gtest.h"

namespace {

using Add = int(WINAPI*)(int, int);

// A wrapper like the frame's own: the missing result is 0.
int addThrough(frame::OptionalFunction& slot, int a, int b) {
  Add f = reinterpret_cast<Add>(slot.address());
  return f ? f(a, b) : 0;
}

std::string windowsPath(std::string unixPath) {
  for (char& c : unixPath)
    if (c == '/') c = '\\';
  return "Z:" + unixPath;
}

// A fresh folder for the test library, gone at the end.
class OptionalFunctions : public testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "optional-" + std::to_string(GetCurrentProcessId()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    library_ = folder_ + "\\optional_library.dll";
  }
  void TearDown() override {
    DeleteFileA(library_.c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  void installLibrary() {
    ASSERT_TRUE(CopyFileA(windowsPath(OPTIONAL_LIBRARY_DLL).c_str(), library_.c_str(), FALSE));
  }
  std::string folder_, library_;
};

TEST_F(OptionalFunctions, FunctionKernel32LacksGivesTheMissingResult) {
  frame::OptionalFunction slot("KERNEL32", "NoSuchFunctionZKR");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(addThrough(slot, 2, 3), 0) << "call " << i;
  EXPECT_EQ(frame::lookUpSystemFunction("KERNEL32", "NoSuchFunctionZKR"), nullptr);
  EXPECT_EQ(frame::lookUpSystemFunction("NoSuchLibraryZKR", "CreateFileW"), nullptr);
}

TEST_F(OptionalFunctions, FailedLookUpIsRepeatedAtTheNextCall) {
  frame::OptionalFunction slot(library_.c_str(), "OptionalProbeAdd");
  EXPECT_EQ(addThrough(slot, 2, 3), 0);
  EXPECT_EQ(addThrough(slot, 2, 3), 0);
  installLibrary();
  EXPECT_EQ(addThrough(slot, 2, 3), 5);
  // The library stays loaded for the slot; let it go so its file can be removed.
  while (GetModuleHandleA(library_.c_str())) FreeLibrary(GetModuleHandleA(library_.c_str()));
}

TEST_F(OptionalFunctions, FoundFunctionIsKeptWithOneReferenceToItsLibrary) {
  installLibrary();
  frame::OptionalFunction slot(library_.c_str(), "OptionalProbeAdd");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(addThrough(slot, i, 10), i + 10);
  // One look-up took one reference; every later call used the kept address.
  int references = 0;
  while (HMODULE m = GetModuleHandleA(library_.c_str())) {
    FreeLibrary(m);
    ++references;
  }
  EXPECT_EQ(references, 1);
}

TEST_F(OptionalFunctions, LibraryWithoutTheFunctionIsNotKept) {
  installLibrary();
  EXPECT_EQ(frame::lookUpSystemFunction(library_.c_str(), "NoSuchFunctionZKR"), nullptr);
  EXPECT_EQ(GetModuleHandleA(library_.c_str()), nullptr);
}

TEST_F(OptionalFunctions, WrappersReachTheSystemFunctions) {
  std::string file = folder_ + "\\some file.txt";
  std::wstring wide(file.begin(), file.end());
  HANDLE h = frame::optionalCreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_NE(h, nullptr);
  CloseHandle(h);
  char buffer[MAX_PATH];
  EXPECT_GT(frame::optionalGetShortPathNameA(file.c_str(), buffer, MAX_PATH), 0u);
  EXPECT_GT(frame::optionalGetLongPathNameA(buffer, buffer, MAX_PATH), 0u);
  EXPECT_EQ(frame::optionalGetLongPathNameA((folder_ + "\\missing").c_str(), buffer, MAX_PATH), 0u);
  DeleteFileA(file.c_str());
}

}  // namespace
