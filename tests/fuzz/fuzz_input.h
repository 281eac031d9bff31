// The fuzzer's bytes read as the values a target needs; past the end every byte is 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzInput {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int16_t word() { return static_cast<int16_t>(byte() | byte() << 8); }
  int32_t integer() { return static_cast<int32_t>(static_cast<uint32_t>(word()) << 16 | static_cast<uint16_t>(word())); }
};
