// The pattern window of the screenshot tests, and the display read back through GDI.
#include "tests/picture/screen.h"

namespace screen {

namespace {
// Shows a topmost window coloured by a function of the pixel position, and reads the display back
// to tell whether those colours really arrived there. The constructor registers the class, creates
// the window hidden, stores the colour function in its user data, shows it and waits. waitShown
// repaints and polls shown, which compares displayPixels with the same function. Messages are
// handled only while waiting or destroying, so a window has to be used on the thread that created
// it.
const char kClassName[] = "TessalyPatternWindow";

void paintPattern(HDC dc, int width, int height, Colouring colour) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = colour(x, y);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // Matches the buffer, where row 0 is the top one; a positive height would turn the pattern
  // upside down.
  bi.bmiHeader.biHeight = -height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels.data(), &bi, DIB_RGB_COLORS);
}

LRESULT CALLBACK patternProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint also marks the window as painted, even if no colours are set yet. Without it
    // WM_PAINT would keep coming and the loop in pump would not end.
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    if (auto colour = reinterpret_cast<Colouring>(GetWindowLongPtrA(w, GWLP_USERDATA)))
      paintPattern(dc, r.right, r.bottom, colour);
    EndPaint(w, &ps);
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcA(w, message, wp, lp);
}

void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}
}  // namespace

PatternWindow::PatternWindow(int left, int top, int width, int height, Colouring colour)
    : left_(left), top_(top), width_(width), height_(height), colour_(colour) {
  // Runs once per process, since registering the same class name again would fail. If it fails,
  // window_ stays null and the object tests false.
  static bool registered = [] {
    WNDCLASSA c = {};
    c.lpfnWndProc = patternProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = kClassName;
    return RegisterClassA(&c) != 0;
  }();
  if (!registered) return;
  // Made hidden, so that the first paint already knows the colours.
  window_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, "", WS_POPUP, left, top, width, height,
                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window_) return;
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(colour));
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  waitShown();
}

bool PatternWindow::waitShown(int ms) const {
  // The display is checked before the time, so even ms = 0 gets one look. With 3000 there are up
  // to 150 repaints 20 ms apart; the time the checks take is not counted.
  if (!window_) return false;
  // The display can lag behind the window, and another program's window can pass over it.
  for (int waited = 0; !shown(); waited += 20) {
    if (waited >= ms) return false;
    InvalidateRect(window_, nullptr, FALSE);
    // Sends WM_PAINT straight to patternProc, without waiting for the queue.
    UpdateWindow(window_);
    pump();
    GdiFlush();
    Sleep(20);
  }
  return true;
}

PatternWindow::~PatternWindow() {
  if (window_) DestroyWindow(window_);
  pump();
}

bool PatternWindow::shown() const {
  // Only the part on the display can show.
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // A window at -5 with width 12 is compared on columns 0 to 6, and column 0 against the colour at
  // x = 5.
  int x0 = left_ < 0 ? 0 : left_, y0 = top_ < 0 ? 0 : top_;
  int x1 = left_ + width_ > sw ? sw : left_ + width_, y1 = top_ + height_ > sh ? sh : top_ + height_;
  std::vector<uint32_t> got = displayPixels(x0, y0, x1 - x0, y1 - y0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (got[static_cast<size_t>(y - y0) * (x1 - x0) + (x - x0)] != colour_(x - left_, y - top_)) return false;
  return true;
}

int displayBits() {
  HDC dc = GetDC(nullptr);
  int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(nullptr, dc);
  return bits;
}

std::vector<uint32_t> displayPixels(int left, int top, int width, int height) {
  // No pixel read below can equal this filler, because they are masked to 24 bits. If the bitmap
  // cannot be made, the pattern therefore counts as not shown.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section) {
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
    // GDI may still hold the copy in its batch; it has to finish before the bits are read
    // directly.
    GdiFlush();
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = p[i] & 0xFFFFFF;
    // A bitmap cannot be deleted while selected into a DC, and its bits go with it, so the pixels
    // are copied out first.
    SelectObject(memory, old);
    DeleteObject(section);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

}  // namespace screen
