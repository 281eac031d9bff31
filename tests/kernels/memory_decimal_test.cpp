// 64-bit values as decimal text, the character-by-character parse, and double truncation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "memory/kernels/decimal.h"
#include "tests/kernels/memory_reference.h"

// The string is built from the returned length, so no terminating zero is needed in the buffer.
// kInt64TextMax must cover the 20 characters of the smallest value, sign included.
static std::string format(int64_t v) {
  char buf[kInt64TextMax];
  return std::string(buf, formatInt64(v, buf));
}

// Passing the length explicitly lets a zero byte inside the text reach the parser.
static int64_t parse(const std::string& s) {
  return parseInt64(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(MemoryDecimal, FormatsSignedValues) {
  // INT64_MIN cannot be negated within int64_t, so its digits have to come from an unsigned
  // magnitude. The value 1000000000000000007 catches a formatter that works in groups of digits
  // and forgets to pad the inner ones with zeros.
  static const struct { const char* name; int64_t value; const char* want; } kCases[] = {
    { "zero is one digit",            0,                     "0" },
    { "one",                          1,                     "1" },
    { "minus one",                    -1,                    "-1" },
    { "nine digits",                  999999999,             "999999999" },
    { "ten digits",                   1000000000,            "1000000000" },
    { "zeros inside a chunk",         1000000000000000007,   "1000000000000000007" },
    { "bytes 01..08 little endian",   578437695752307201,    "578437695752307201" },
    { "bytes 01..08 big endian",      72623859790382856,     "72623859790382856" },
    { "largest",                      INT64_MAX,             "9223372036854775807" },
    { "smallest has no positive twin", INT64_MIN,            "-9223372036854775808" },
    { "minus five",                   -5,                    "-5" },
  };
  for (const auto& c : kCases) EXPECT_EQ(format(c.value), c.want) << c.name;
}

TEST(MemoryDecimal, FormatMatchesPrintfAndParsesBack) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // Spread over all magnitudes, not just the huge ones.
    const int64_t v = int64_t(rng()) >> (rng() % 64);
    char want[32];
    // The cast makes the argument match %lld on platforms where int64_t is plain long.
    std::snprintf(want, sizeof want, "%lld", static_cast<long long>(v));
    ASSERT_EQ(format(v), want);
    // Parsing starts from the printf text, not from format's output, so matching mistakes in the
    // two kernels cannot cancel out.
    ASSERT_EQ(parse(want), v);
  }
}

TEST(MemoryDecimal, ParsesOneCharacterAtATime) {
  // A minus sign counts wherever it stands and negates the whole value at the end: "12-3" collects
  // 123 and returns -123. A second minus stops the parse but keeps what was read, so "-1-2" is -1
  // and "--5" is 0. Overflow wraps modulo 2^64. The literal "1\0" "2" is split because "\02" would
  // be read as a single octal escape.
  static const struct { const char* name; std::string text; int64_t want; } kCases[] = {
    { "negative",                         "-12",  -12 },
    { "minus sign inside",                "12-3", -123 },
    { "letter ends the parse",            "12a4", 12 },
    { "empty",                            "",     0 },
    { "leading space ends at once",       " 5",   0 },
    { "second minus ends the parse",      "-1-2", -1 },
    { "two leading minus signs",          "--5",  0 },
    { "minus alone",                      "-",    0 },
    { "trailing minus",                   "5-",   -5 },
    { "plus is not a sign",               "+5",   0 },
    { "leading zeros",                    "007",  7 },
    { "negative zero",                    "-0",   0 },
    { "embedded zero byte ends",          std::string("1\0" "2", 3), 1 },
    { "largest",                          "9223372036854775807", INT64_MAX },
    { "smallest",                         "-9223372036854775808", INT64_MIN },
    { "one past the largest wraps",       "9223372036854775808", INT64_MIN },
    { "2^64 wraps to zero",               "18446744073709551616", 0 },
    { "2^64 - 1 is minus one",            "18446744073709551615", -1 },
    { "decimal point ends",               "3.9",  3 },
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(parse(c.text), c.want) << c.name;
    // Running the reference over the same rows ties both parsers to the expected values, not
    // merely to each other.
    EXPECT_EQ(referenceParse(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()),
              c.want) << "reference: " << c.name;
  }
  // With length 0 the pointer must not be read at all.
  EXPECT_EQ(parseInt64(nullptr, 0), 0) << "no text";
}

TEST(MemoryDecimal, DoubleTruncatesTowardZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Truncation drops the fraction, so -3.9 gives -3 where rounding down would give -4. NaN and
  // values outside the range return INT64_MIN, which is also the exact answer for -2^63, so a
  // caller cannot tell the two apart by the result. The range test has to precede the conversion,
  // as C++ leaves an out-of-range cast undefined. INT64_MAX is no usable upper bound in double: it
  // rounds up to 2^63, which must already be rejected.
  static const struct { const char* name; double value; int64_t want; } kCases[] = {
    { "positive fraction",              3.9,                 3 },
    { "negative fraction",              -3.9,                -3 },
    { "minus one",                      -1.0,                -1 },
    { "negative zero",                  -0.0,                0 },
    { "largest double below 2^63",      9223372036854774784.0, 9223372036854774784 },
    { "2^63 has no integer",            9223372036854775808.0, INT64_MIN },
    { "-2^63 itself",                   -9223372036854775808.0, INT64_MIN },
    { "next double below -2^63",        -9223372036854777856.0, INT64_MIN },
    { "huge",                           1e300,               INT64_MIN },
    { "NaN",                            nan,                 INT64_MIN },
    { "infinity",                       inf,                 INT64_MIN },
    { "minus infinity",                 -inf,                INT64_MIN },
    { "2^32 + 0.5",                     4294967296.5,        4294967296 },
  };
  for (const auto& c : kCases) EXPECT_EQ(doubleToInt64(c.value), c.want) << c.name;
}
