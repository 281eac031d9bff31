// Signed 64-bit values as decimal text, and doubles truncated to them.
#include "memory/kernels/decimal.h"

size_t formatInt64(int64_t value, char* out) {
  // The magnitude as unsigned, so -2^63 needs no special case.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  char digits[kInt64TextMax];
  size_t count = 0;
  // Peel nine digits at a time so the 32-bit build does few 64-bit divisions.
  while (magnitude >= 1000000000u) {
    uint32_t chunk = uint32_t(magnitude % 1000000000u);
    magnitude /= 1000000000u;
    for (int i = 0; i < 9; ++i, chunk /= 10) digits[count++] = char('0' + chunk % 10);
  }
  uint32_t rest = uint32_t(magnitude);
  do {
    digits[count++] = char('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);

  size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

int64_t parseInt64(const uint8_t* text, size_t length) {
  uint64_t value = 0;
  bool negative = false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = text[i];
    if (c == '-') {
      if (negative) break;
      negative = true;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
    } else {
      break;
    }
  }
  if (negative) value = 0 - value;
  return int64_t(value);
}

int64_t doubleToInt64(double value) {
  // Written so that NaN fails the test too.
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) return int64_t(value);
  return INT64_MIN;
}
