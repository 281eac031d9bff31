// A real window painted with a known pattern, for the screenshot tests to find on the display.
#pragma once
#include <windows.h>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace screen {

// The pattern's colour at (x, y) of the window, 0x00RRGGBB: every pixel differs from its
// neighbours in every channel, so a capture shifted by one pixel shows.
inline uint32_t patternColour(int x, int y) {
  uint32_t r = (x * 7 + y * 3) & 0xFF, g = (y * 13 + 40) & 0xFF, b = (x * 5 + y * 11 + 90) & 0xFF;
  return r << 16 | g << 8 | b;
}

// Colours that a display of 256 palette entries shows exactly: the system's static colours.
inline uint32_t staticColour(int x, int y) {
  static const uint32_t kColours[] = {0x000000, 0xFFFFFF, 0x800000, 0x008000, 0x000080, 0xFF0000, 0x00FF00,
                                      0x0000FF, 0x808000, 0x008080, 0x800080, 0xC0C0C0, 0x808080, 0xFFFF00};
  return kColours[(x * 3 + y * 5) % 14];
}

using Colouring = uint32_t (*)(int x, int y);

// A topmost borderless window at (left, top) showing the pattern, until it goes.
class PatternWindow {
 public:
  PatternWindow(int left, int top, int width, int height, Colouring colour = patternColour);
  ~PatternWindow();
  PatternWindow(const PatternWindow&) = delete;
  PatternWindow& operator=(const PatternWindow&) = delete;
  explicit operator bool() const { return window_ != nullptr; }
  // True while the display shows the whole pattern.
  bool shown() const;
  // Waits up to about ms milliseconds for the display to show it.
  bool waitShown(int ms = 3000) const;

 private:
  HWND window_ = nullptr;
  int left_, top_, width_, height_;
  Colouring colour_;
};

// On a display shared with other programs a window of theirs can pass over the pattern at any
// time: a capture counts only when every pattern showed before and after it. Otherwise it is
// taken again, a few times, and the last one is given.
template <typename T, typename Capture>
T captureWhileShown(std::initializer_list<const PatternWindow*> windows, Capture capture) {
  T result{};
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool before = true, after = true;
    for (const PatternWindow* w : windows) before = w->waitShown() && before;
    result = T(capture());
    for (const PatternWindow* w : windows) after = w->shown() && after;
    if (before && after) break;
  }
  return result;
}

// Bits per pixel of the display: the patterns above show exactly only with more than 8.
int displayBits();

// The display's pixels in the area as 0x00RRGGBB, read by the test itself.
std::vector<uint32_t> displayPixels(int left, int top, int width, int height);

}  // namespace screen
