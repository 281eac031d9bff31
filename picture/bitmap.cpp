// CloneZKR and BitmapZKR: the two ways to get a 32-bit picture.
#include "picture/members.h"
#include "picture/pixel_access.h"

REALpicture CloneZKR(REALpicture p) { return copy32(p); }

REALpicture BitmapZKR(REALpicture p) {
  if (!p) return nullptr;
  PictureDescription d = {};
  lockPictureDescription(p, &d);
  if (d.width <= 0 || d.height <= 0) {  // the host could not describe it
    unlockPictureDescription(p);
    return nullptr;
  }
  bool is32 = false;
  if (d.kind == kPictureKindDib && d.handle) {
    if (const uint8_t* header = static_cast<const uint8_t*>(GlobalLock(d.handle))) {
      is32 = (header[14] | header[15] << 8) == 32;
      GlobalUnlock(d.handle);
    }
  }
  unlockPictureDescription(p);
  if (!is32) return copy32(p);
  REALLockObject(p);  // the result is a reference of its own
  return p;
}
