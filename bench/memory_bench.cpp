// MemoryBlock members through bytefold, over 64 MiB blocks.
#include <cstdio>
#include <cstring>
#include "bench/harness.h"
#include "host/refhost.h"

namespace {
using refhost::host;
using refhost::Object;

// 64 << 20 is 67,108,864, which still fits the int that the host's Integer parameters are given.
constexpr int kBlockBytes = 64 << 20;

Object gBlock = nullptr, gOther = nullptr, gPattern = nullptr;

// Bytes with no structure, so a search meets its pattern's first and last bytes as often as
// chance has it.
void fillNoise(uint8_t* p, size_t n, uint32_t seed) {
  // A xorshift generator: each byte is bits 7 to 14 of the new state. The seed must not be 0,
  // because 0 shifts and xors to 0 for ever and the block would be all zeros. The same seed gives
  // the same bytes in each run.
  for (size_t i = 0; i < n; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    p[i] = static_cast<uint8_t>(seed >> 7);
  }
}

void setUp() {
  if (!host().findClass("MemoryBlock", true)) host().load("bytefold");
  gBlock = host().memoryBlock(kBlockBytes);
  gOther = host().memoryBlock(kBlockBytes);
  gPattern = host().memoryBlock(16);
  fillNoise(host().blockData(gBlock), kBlockBytes, 0x9E3779B9u);
  // The pattern needs a seed of its own: with the block's seed it would equal the block's first 16
  // bytes and be found at offset 0.
  fillNoise(host().blockData(gPattern), 16, 0x2545F491u);
}

void tearDown() {
  host().release(gBlock);
  host().release(gOther);
  host().release(gPattern);
}

// Gives the member cases one setup and teardown, so each case starts from freshly made blocks and
// none depends on what another has written.
bench::Case member(const char* name, std::function<void()> op) {
  bench::Case c;
  c.name = name;
  c.bytes = kBlockBytes;
  c.setup = setUp;
  c.op = std::move(op);
  c.teardown = tearDown;
  return c;
}

void addMemoryCases(const bench::Adder& add) {
  add(member("FindBytesZKR, absent 16-byte pattern", [] {
    const refhost::Value at = host().call(
        "MemoryBlock",
        "FindBytesZKR(srcOfs as Integer, maxBytes as Integer, target as MemoryBlock, targOfs as Integer, targLen as Integer) as Integer",
        gBlock, {0, 0, gPattern, 0, 16});
    // The case is meant to time a search that finds nothing; a match could end it early, so any
    // answer but -1 is reported.
    if (at.integer() != -1) fprintf(stderr, "the pattern was found at %d\n", at.integer());
  }));
  add(member("CopyBytesZKR, block to block", [] {
    host().call("MemoryBlock",
                "CopyBytesZKR(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as Integer)",
                gBlock, {0, kBlockBytes, gOther, 0});
  }));
  add(member("FillBytesZKR, whole block", [] {
    host().call("MemoryBlock", "FillBytesZKR(offset as integer, count as integer, value as integer)", gOther,
                {0, 0, 0x5A});
  }));
  // Works in place, so each run takes the bytes the run before it left. The count is a multiple of
  // 4: 16,777,216 whole words.
  add(member("SwapBytes32ZKR, whole block", [] {
    host().call("MemoryBlock", "SwapBytes32ZKR(offset as Integer, numBytes as Integer)", gBlock, {0, kBlockBytes});
  }));
}

bench::Registrar registrar("memory", addMemoryCases);
}  // namespace
