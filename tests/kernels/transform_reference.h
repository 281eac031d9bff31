// Where the turns and mirrors put each pixel, for the kernel tests and the tests through the host.
#pragma once

namespace transform_reference {

enum Op { kRotate90, kRotate180, kRotate270, kMirrorTopBottom, kMirrorLeftRight };

inline bool swapsSides(Op op) { return op == kRotate90 || op == kRotate270; }

// Where source pixel (x, y) of a w x h picture lands.
inline void landing(Op op, int w, int h, int x, int y, int* tx, int* ty) {
  switch (op) {
    case kRotate90: *tx = y; *ty = w - 1 - x; break;
    case kRotate180: *tx = w - 1 - x; *ty = h - 1 - y; break;
    case kRotate270: *tx = h - 1 - y; *ty = x; break;
    case kMirrorTopBottom: *tx = x; *ty = h - 1 - y; break;
    case kMirrorLeftRight: *tx = w - 1 - x; *ty = y; break;
  }
}

}  // namespace transform_reference
