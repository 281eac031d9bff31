// Finding a byte pattern in a span.
#pragma once
#include <cstddef>
#include <cstdint>

// Position of the first occurrence of the pattern in the text, or -1; an empty pattern
// is found at 0. Linear in the worst case, and needs no memory of its own.
ptrdiff_t findBytes(const uint8_t* text, size_t textLength, const uint8_t* pattern,
                    size_t patternLength);

// The linear two-way search on its own, which findBytes falls back on for repetitive texts.
ptrdiff_t findBytesTwoWay(const uint8_t* text, size_t textLength, const uint8_t* pattern,
                          size_t patternLength);
