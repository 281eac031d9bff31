// Test fixtures over the reference host: every test ends with nothing leaked or over-released.
#pragma once
#include <string>
#include "gtest/gtest.h"
#include "host/refhost.h"

namespace testing_support {

using refhost::host;
using refhost::Object;
using refhost::Value;

// Holds one reference a test owns, released when the test's scope ends.
class Owned {
 public:
  Owned() = default;
  Owned(Object o) : o_(o) {}
  Owned(Value v) : o_(v.object()) {}
  Owned(Owned&& other) noexcept : o_(other.o_) { other.o_ = nullptr; }
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      o_ = other.o_;
      other.o_ = nullptr;
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }
  void reset() {
    if (o_) host().release(o_);
    o_ = nullptr;
  }
  Object get() const { return o_; }
  operator Object() const { return o_; }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  Object o_ = nullptr;
};

// What every test's accounting found, for the line each test program ends with.
struct Totals {
  int leaked = 0, overReleased = 0, errors = 0;
};
inline Totals& totals() {
  static Totals t;
  return t;
}
inline void addToTotals(const refhost::Report& r) {
  totals().leaked += r.leaked;
  totals().overReleased += r.overReleased;
  totals().errors += r.errors;
}

// Every test checks the host's accounting when it ends.
class HostTest : public testing::Test {
 protected:
  void TearDown() override {
    refhost::Report r = host().report();
    EXPECT_TRUE(r.clean()) << r.text;
    addToTotals(r);
    host().reset();
    host().showAll();
    host().resetCounts();
  }
};

// Loads one deliverable for the whole suite, on a host of the given version.
template <typename Derived> class PluginTest : public HostTest {
 public:
  static void SetUpTestSuite() {
    host().setVersion(5.9);
    ASSERT_TRUE(host().load(Derived::kPlugin)) << "cannot load " << Derived::kPlugin;
  }
  static void TearDownTestSuite() { host().unload(); }
};

// Runs body once for every creation it makes, with that creation failing, then once with
// none failing. After each run the host holds exactly the objects it held before.
template <typename F> void forEachCreationFailure(F body, unsigned kinds = refhost::kCreateAny) {
  int before = host().live();
  for (int n = 1; n < 10000; ++n) {
    host().failCreation(n, kinds);
    body();
    bool failed = host().faultTriggered();
    host().failCreation(0);
    EXPECT_EQ(host().live(), before) << "with creation " << n << " failing";
    // A body that makes nothing the host can fail tests no failure at all.
    if (n == 1) {
      EXPECT_TRUE(failed) << "the body made no creation that could fail";
    }
    if (!failed) return;
  }
}

}  // namespace testing_support
