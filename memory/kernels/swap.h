// Byte-order reversal over a span: the whole span, 16-bit units or 32-bit units.
#pragma once
#include <cstddef>
#include <cstdint>

// First byte changes place with the last, and so on towards the middle.
void reverseBytes(uint8_t* p, size_t n);

// Swaps the two bytes of each of the n / 2 units from p; a last odd byte stays.
void swapBytes16(uint8_t* p, size_t n);

// Reverses the four bytes of each of the n / 4 units from p; up to three last bytes stay.
void swapBytes32(uint8_t* p, size_t n);
