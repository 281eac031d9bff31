// Finding byte patterns: the fast scan, its linear fallback, and the search members' results.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "memory/kernels/block.h"
#include "memory/kernels/search.h"
#include "tests/kernels/memory_reference.h"

using Bytes = std::vector<uint8_t>;

// Checks the byte search on plain ranges through findBytes, on a sized block through findInBlock,
// and with a pattern from a second block through findBlockInBlock. Tables give the expected
// positions for short inputs, while naiveFind settles the long and random ones by trying the
// starts from left to right: 0 for an empty pattern, -1 for no match. The block tests run the
// reference functions against the same tables, where -2 marks refused arguments as distinct from
// -1 for no match.
static ptrdiff_t naiveFind(const Bytes& text, const Bytes& pattern) {
  if (pattern.size() > text.size()) return -1;
  for (size_t p = 0; p + pattern.size() <= text.size(); ++p)
    if (std::equal(pattern.begin(), pattern.end(), text.begin() + p)) return ptrdiff_t(p);
  return -1;
}

static Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

static ptrdiff_t find(const Bytes& text, const Bytes& pattern) {
  // Exactly sized copies, so the sanitizer sees any read past either end.
  Bytes t(text), p(pattern);
  return findBytes(t.data(), t.size(), p.data(), p.size());
}

TEST(MemorySearch, FindsFirstOccurrence) {
  // In aaaab the starts 0 and 1 agree with aab on two letters and fail on the third, so the match
  // is at 2. An empty pattern matches at 0 here, whereas findInBlock refuses one with -2.
  static const struct { const char* name; std::string text, pattern; ptrdiff_t want; } kCases[] = {
    { "two letters",              "ABCDCD",   "CD",  2 },
    { "at the very end",          "ABCDEF",   "EF",  4 },
    { "whole text",               "ABC",      "ABC", 0 },
    { "longer than the text",     "AB",       "ABC", -1 },
    { "absent",                   "ABCDEF",   "FA",  -1 },
    { "single byte",              "xxxxy",    "y",   4 },
    { "overlapping candidates",   "aaaab",    "aab", 2 },
    { "empty pattern",            "abc",      "",    0 },
    { "empty text",               "",         "a",   -1 },
  };
  for (const auto& c : kCases) EXPECT_EQ(find(bytesOf(c.text), bytesOf(c.pattern)), c.want) << c.name;
}

// Texts that keep the end-byte filter busy push the search onto its linear fallback.
TEST(MemorySearch, FallbackOnRepetitiveText) {
  // In the second case the text's b at 99850 must meet the pattern's b at 150, so the match starts
  // at 99700, the last start with room for 300 bytes. The periodic text has its c at 40000, and
  // the 2000 letters before it put the match at 38000.
  const struct { const char* name; Bytes text, pattern; } kCases[] = {
    { "ends match everywhere, absent",
      Bytes(100000, 'a'), [] { Bytes p(300, 'a'); p[150] = 'b'; return p; }() },
    { "ends match everywhere, present at the end",
      [] { Bytes t(100000, 'a'); t[99850] = 'b'; return t; }(),
      [] { Bytes p(300, 'a'); p[150] = 'b'; return p; }() },
    { "periodic pattern",
      [] { Bytes t; for (int i = 0; i < 40000; ++i) t.push_back("abab"[i % 4]); t.push_back('c'); return t; }(),
      [] { Bytes p; for (int i = 0; i < 2000; ++i) p.push_back("ab"[i % 2]); p.push_back('c'); return p; }() },
  };
  for (const auto& c : kCases) EXPECT_EQ(find(c.text, c.pattern), naiveFind(c.text, c.pattern)) << c.name;
}

TEST(MemorySearch, RandomSmallAlphabetsMatchNaive) {
  std::mt19937 rng(11);
  for (int round = 0; round < 30000; ++round) {
    const int alphabet = 1 + int(rng() % 3);
    // The text may be empty or shorter than the pattern, which must give -1; the pattern has at
    // least one byte.
    Bytes text(rng() % 120), pattern(1 + rng() % 12);
    for (auto& b : text) b = uint8_t('a' + rng() % alphabet);
    for (auto& b : pattern) b = uint8_t('a' + rng() % alphabet);
    const ptrdiff_t want = naiveFind(text, pattern);
    ASSERT_EQ(find(text, pattern), want) << "round " << round;
    // Called directly so the two-way search is compared whichever path findBytes takes.
    ASSERT_EQ(findBytesTwoWay(text.data(), text.size(), pattern.data(), pattern.size()), want)
        << "two-way, round " << round;
  }
}

// FindStringZKR's results on the six letters ABCDCD.
TEST(MemorySearch, FindInBlockResults) {
  // A size of 0 or less means unknown, and maxBytes must then set the range. With srcOfs 1 and
  // maxBytes 5 the range is BCDCD, where CD is at 1, and adding srcOfs gives 2.
  static const struct { const char* name; int32_t size, srcOfs, maxBytes; std::string pattern; int32_t want; }
  kCases[] = {
    { "from 0 to the end",                    6, 0, 0, "CD", 2 },
    { "position counts from the block start", 6, 3, 0, "CD", 4 },
    { "range too short",                      6, 0, 3, "CD", -1 },
    { "range exactly long enough",            6, 0, 4, "CD", 2 },
    { "start at the size",                    6, 6, 0, "CD", -2 },
    { "last start inside",                    6, 5, 0, "CD", -1 },
    { "empty pattern",                        6, 0, 0, "",   -2 },
    { "negative start",                       6, -1, 0, "CD", -2 },
    { "negative maxBytes",                    6, 0, -1, "CD", -2 },
    { "maxBytes past the end is cut",         6, 3, 100, "CD", 4 },
    { "unknown size needs maxBytes",          0, 0, 0, "CD", -2 },
    { "unknown size searches maxBytes",       0, 1, 5, "CD", 2 },
    { "unknown size, range too short",        0, 0, 3, "CD", -1 },
    { "negative size is unknown",            -1, 0, 6, "CD", 2 },
  };
  for (const auto& c : kCases) {
    Bytes block = bytesOf("ABCDCD");
    const ByteBlock b{block.data(), c.size};
    const Bytes pat = bytesOf(c.pattern);
    EXPECT_EQ(findInBlock(b, c.srcOfs, c.maxBytes, pat.data(), int32_t(pat.size())), c.want) << c.name;
    EXPECT_EQ(referenceFind(block.data(), c.size, c.srcOfs, c.maxBytes, pat.data(), int32_t(pat.size())),
              c.want) << "reference: " << c.name;
  }
  const ByteBlock nil{nullptr, 0};
  // Size 0 with 6 bytes to search is accepted for a block that has an address, so the null address
  // alone causes the -2.
  EXPECT_EQ(findInBlock(nil, 0, 6, reinterpret_cast<const uint8_t*>("CD"), 2), -2) << "no address";
}

// FindBytesZKR's pattern comes from a second block; "xxCDxx" has CD at 2.
TEST(MemorySearch, FindBlockInBlockPattern) {
  // A targLen of 0 or less takes the bytes from targOfs to the target's size, so it needs a known
  // size: size 4 and offset 2 give CD.
  static const struct { const char* name; int32_t targSize, targOfs, targLen; int32_t want; } kCases[] = {
    { "two bytes from the target",            6, 2, 2,  2 },
    { "targLen 0 takes the rest",             4, 2, 0,  2 },
    { "negative targLen takes the rest",      4, 2, -7, 2 },
    { "rest of target from its end is empty", 6, 6, 0, -2 },
    { "offset at the target size",            6, 6, 1, -2 },
    { "negative target offset",               6, -1, 2, -2 },
    { "pattern ending at the target end",     4, 2, 2,  2 },
    { "pattern running past the target end",  4, 2, 3, -2 },
    { "unknown target size, targLen given",   0, 2, 2,  2 },
    { "unknown target size, no targLen",      0, 2, 0, -2 },
  };
  for (const auto& c : kCases) {
    Bytes block = bytesOf("ABCDCD"), target = bytesOf("xxCDxx");
    // Size 4 drops the last two x, so the rest from offset 2 is CD; an unknown size keeps all six
    // bytes.
    target.resize(size_t(c.targSize > 0 ? c.targSize : 6));
    const ByteBlock b{block.data(), 6}, t{target.data(), c.targSize};
    EXPECT_EQ(findBlockInBlock(b, 0, 0, t, c.targOfs, c.targLen), c.want) << c.name;
    EXPECT_EQ(referenceFindBytes(block.data(), 6, 0, 0, target.data(), c.targSize, c.targOfs, c.targLen),
              c.want) << "reference: " << c.name;
  }
  Bytes block = bytesOf("ABCDCD");
  EXPECT_EQ(findBlockInBlock({block.data(), 6}, 0, 0, {nullptr, 0}, 0, 2), -2) << "nil target";
}
