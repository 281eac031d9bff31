// The flags words of casemont's tables.
#pragma once
#include <cstdint>

constexpr uint32_t kClassFlags = 0;
constexpr uint32_t kMethodFlags = 0;
constexpr uint32_t kPropertyFlags = 0;
// Properties of the taskbar, DDE constants and DDE content records.
constexpr uint32_t kContentPropertyFlags = 2;
