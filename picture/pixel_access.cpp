// Opening host pictures as 32-bit pixel views, and the 32-bit copy.
#include "picture/pixel_access.h"
#include <cstring>
#include "frame/owners.h"

namespace {
constexpr size_t kDibHeaderSize = 40;

uint16_t headerBitCount(const uint8_t* header) {
  uint16_t v;
  std::memcpy(&v, header + 14, 2);
  return v;
}
uint32_t headerCompression(const uint8_t* header) {
  uint32_t v;
  std::memcpy(&v, header + 16, 4);
  return v;
}

// True when the locked memory really holds the header and height rows of stride bytes, so
// no view can reach past it whatever the description claims.
bool holdsRows(HGLOBAL h, int64_t stride, int64_t height) {
  if (stride < 0 || height < 0) return false;
  return static_cast<uint64_t>(GlobalSize(h)) >= kDibHeaderSize + static_cast<uint64_t>(stride * height);
}
}  // namespace

// The drawing rectangle holds 16-bit coordinates: a larger side would wrap.
constexpr int32_t kLargestDrawnSide = 32767;

REALpicture copy32(REALpicture p) {
  if (!p) return nullptr;
  PictureDescription d = {};
  lockPictureDescription(p, &d);
  HostRef copy;
  if (d.width > 0 && d.height > 0 && d.width <= kLargestDrawnSide && d.height <= kLargestDrawnSide)
    copy.reset(newPicture(d.width, d.height, 32));
  // Without a place to draw into, the copy holds no pixels of the picture: no copy at all.
  REALgraphics g = copy ? pluginPictureGraphicsGetter(copy.get()) : nullptr;
  HDC dc = g ? REALGraphicsDC(g) : nullptr;
  if (dc) {
    PictureRect r = {0, 0, static_cast<int16_t>(d.height), static_cast<int16_t>(d.width)};
    drawPicturePrimitive(dc, p, &r, 0);
  } else {
    copy.reset();
  }
  unlockPictureDescription(p);
  return static_cast<REALpicture>(copy.release());
}

bool PixelSource::open(REALpicture p, bool convert) {
  top_ = data_ = nullptr;
  stride_ = width_ = height_ = bitsPerPixel_ = 0;
  described_ = held_ = nullptr;
  description_ = PictureDescription{};
  if (p) {
    lockPictureDescription(p, &description_);
    described_ = p;
    // A picture the host describes as no size at all has nothing to read, not even by drawing.
    if (description_.width <= 0 || description_.height <= 0) {
      unlockPictureDescription(p);
      described_ = nullptr;
      return false;
    }
    uint8_t* address = nullptr;
    if (description_.kind == kPictureKindDib && description_.handle)
      address = static_cast<uint8_t*>(GlobalLock(description_.handle));
    if (address) {
      int64_t stride = dibStride(description_.width, 32);
      // Only plain 32-bit rows are read in place: masks (BI_BITFIELDS) or a longer header
      // would come before the pixels, and other depths hold other rows.
      uint32_t headerSize;
      std::memcpy(&headerSize, address, 4);
      if (headerBitCount(address) == 32 && headerCompression(address) == 0 && headerSize == kDibHeaderSize &&
          description_.width >= 0 && description_.height >= 0 &&
          holdsRows(description_.handle, stride, description_.height)) {
        bitsPerPixel_ = 32;
        width_ = description_.width;
        height_ = description_.height;
        stride_ = static_cast<int32_t>(stride);
        data_ = address + kDibHeaderSize;
        top_ = data_ + static_cast<ptrdiff_t>(stride_) * (height_ - 1);
        held_ = p;
        REALLockObject(p);
        return true;
      }
      GlobalUnlock(description_.handle);
    }
    unlockPictureDescription(p);
    described_ = nullptr;
  }
  if (!convert) return false;
  REALpicture copy = copy32(p);
  if (!copy) return false;
  bool opened = open(copy, false);
  REALUnlockObject(copy);  // the view holds its own reference now
  return opened;
}

void PixelSource::close() {
  if (described_) {
    GlobalUnlock(description_.handle);
    unlockPictureDescription(described_);
    described_ = nullptr;
  }
  if (held_) {
    REALUnlockObject(held_);
    held_ = nullptr;
  }
}

bool PixelTarget::open(int width, int height) {
  top_ = data_ = nullptr;
  stride_ = width_ = height_ = 0;
  picture_ = nullptr;
  locked_ = false;
  memory_ = nullptr;
  if (width <= 0 || height <= 0) return false;
  picture_ = newPicture(width, height, 32);
  if (!picture_) return false;
  PictureDescription d = {};
  lockPictureDescription(picture_, &d);
  locked_ = true;
  uint8_t* address = nullptr;
  if (d.kind == kPictureKindDib && d.handle) {
    address = static_cast<uint8_t*>(GlobalLock(d.handle));
    if (address) memory_ = d.handle;
  }
  // Every writer stores four bytes a pixel, so anything but an uncompressed 32-bit bitmap
  // of the asked size would be written past.
  int64_t stride = dibStride(width, 32);
  if (!address || headerCompression(address) != 0 || headerBitCount(address) != 32 ||
      !holdsRows(d.handle, stride, height)) {
    discard();
    return false;
  }
  width_ = width;
  height_ = height;
  stride_ = static_cast<int32_t>(stride);
  data_ = address + kDibHeaderSize;
  top_ = data_ + static_cast<ptrdiff_t>(stride_) * height_ - stride_;
  return true;
}

void PixelTarget::unlockAll() {
  if (memory_) {
    GlobalUnlock(memory_);
    memory_ = nullptr;
  }
  if (locked_) {
    unlockPictureDescription(picture_);
    locked_ = false;
  }
}

REALpicture PixelTarget::finish() {
  unlockAll();
  REALpicture p = picture_;
  picture_ = nullptr;
  return p;
}

void PixelTarget::discard() {
  unlockAll();
  if (picture_) {
    REALUnlockObject(picture_);
    picture_ = nullptr;
  }
}
