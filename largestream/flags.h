// The flags words of every deepwell table.
#pragma once
#include <cstdint>

constexpr uint32_t kClassFlags = 4;
constexpr uint32_t kMethodFlags = 4;
constexpr uint32_t kPropertyFlags = 6;
