// A real window painted with a known pattern, for the screenshot tests to find on the display.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

namespace screen {

// The pattern's colour at (x, y) of the window, 0x00RRGGBB: every pixel differs from its
// neighbours in every channel, so a capture shifted by one pixel shows.
inline uint32_t patternColour(int x, int y) {
  uint32_t r = (x * 7 + y * 3) & 0xFF, g = (y * 13 + 40) & 0xFF, b = (x * 5 + y * 11 + 90) & 0xFF;
  return r << 16 | g << 8 | b;
}

// A topmost borderless window at (left, top) showing the pattern, until it goes.
class PatternWindow {
 public:
  PatternWindow(int left, int top, int width, int height);
  ~PatternWindow();
  PatternWindow(const PatternWindow&) = delete;
  PatternWindow& operator=(const PatternWindow&) = delete;
  explicit operator bool() const { return window_ != nullptr; }
  // True once the display shows the whole pattern.
  bool shown() const;

 private:
  HWND window_ = nullptr;
  int left_, top_, width_, height_;
};

// The display's pixels in the area as 0x00RRGGBB, read by the test itself.
std::vector<uint32_t> displayPixels(int left, int top, int width, int height);

}  // namespace screen
