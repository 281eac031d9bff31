// What the tests of casemont's event-raising classes share: the loaded plug-in, calls by
// declaration, a log of the events the application's handlers saw, and message pumping.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "tests/common/fixture.h"

namespace casemont_events {

using namespace testing_support;

class Casemont : public PluginTest<Casemont> {
 public:
  static constexpr const char* kPlugin = "casemont";

 protected:
  void SetUp() override { log().clear(); }

 public:
  static std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
  }
};

inline Value call(Object self, const std::string& cls, const std::string& declaration,
                  const std::vector<Value>& args = {}) {
  return host().call(cls, declaration, self, args);
}

// A string result as text, its reference released; "<nil>" for nil.
inline std::string taken(Value v) {
  Owned s(v);
  if (!s) return "<nil>";
  return host().text(s);
}

// Dispatches this thread's messages until done() holds or ms milliseconds have passed.
template <typename F> bool pumpUntil(F done, DWORD ms = 5000) {
  DWORD start = GetTickCount();
  MSG   m;
  for (;;) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (done()) return true;
    if (GetTickCount() - start >= ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}
inline void pumpFor(DWORD ms) {
  pumpUntil([] { return false; }, ms);
}

// The folder this test program runs from, for its helper programs.
inline std::string programFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path);
  size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

}  // namespace casemont_events
