// Picture operations through tessaly, on a 4096 x 4096 32-bit picture.
#include "bench/harness.h"
#include "host/refhost.h"

namespace {
using refhost::host;

refhost::Object gPicture = nullptr;
constexpr size_t kBytes = size_t(bench::kPictureSide) * bench::kPictureSide * 4;

void loadTessaly() {
  if (!host().findClass("Picture", true)) host().load("tessaly");
  gPicture = host().picture(bench::kPictureSide, bench::kPictureSide);
  host().fill(gPicture, 0x00806040);
}

// One Picture method with no arguments besides the picture, its result released each time.
bench::Case pictureMethod(const char* name, const char* declaration, std::vector<refhost::Value> args = {}) {
  bench::Case c;
  c.name = name;
  c.bytes = kBytes;
  c.setup = loadTessaly;
  std::string decl = declaration;
  c.op = [decl, args] { host().release(host().call("Picture", decl, gPicture, args).object()); };
  c.teardown = [] { host().release(gPicture); };
  return c;
}

void addPictureCases(const bench::Adder& add) {
  add(pictureMethod("CloneZKR (32-bit copy through GDI)", "CloneZKR as picture"));
}

bench::Registrar registrar("picture", addPictureCases);
}  // namespace
