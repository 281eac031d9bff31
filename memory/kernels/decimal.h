// Signed 64-bit values as decimal text, and doubles truncated to them.
#pragma once
#include <cstddef>
#include <cstdint>

// Longest text formatInt64 writes: "-9223372036854775808".
constexpr size_t kInt64TextMax = 20;

// Writes the decimal text of value into out (kInt64TextMax bytes, no terminator) and
// returns its length: a minus sign for negative values, no leading zeros, "0" for zero.
size_t formatInt64(int64_t value, char* out);

// Reads text one byte at a time: digits accumulate modulo 2^64, the first minus sign
// anywhere marks the value negative, and a second minus sign or any other byte stops.
int64_t parseInt64(const uint8_t* text, size_t length);

// Truncates toward zero; NaN and values with no signed 64-bit integer give -2^63.
int64_t doubleToInt64(double value);
