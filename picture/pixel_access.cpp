// Opening host pictures as 32-bit pixel views, and the 32-bit copy.
#include "picture/pixel_access.h"
#include <cstring>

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

REALpicture copy32(REALpicture p) {
  if (!p) return nullptr;
  PictureDescription d = {};
  lockPictureDescription(p, &d);
  REALpicture copy = newPicture(d.width, d.height, 32);
  if (copy) {
    if (REALgraphics g = pluginPictureGraphicsGetter(copy)) {
      PictureRect r = {0, 0, static_cast<int16_t>(d.height), static_cast<int16_t>(d.width)};
      drawPicturePrimitive(REALGraphicsDC(g), p, &r, 0);
    }
  }
  unlockPictureDescription(p);
  return copy;
}

bool PixelSource::open(REALpicture p, bool convert) {
  top_ = data_ = nullptr;
  stride_ = width_ = height_ = bitsPerPixel_ = 0;
  described_ = held_ = nullptr;
  description_ = PictureDescription{};
  if (p) {
    lockPictureDescription(p, &description_);
    described_ = p;
    uint8_t* address = nullptr;
    if (description_.kind == kPictureKindDib && description_.handle)
      address = static_cast<uint8_t*>(GlobalLock(description_.handle));
    if (address) {
      int64_t stride = dibStride(description_.width, 32);
      if (headerBitCount(address) == 32 && description_.width >= 0 && description_.height >= 0 &&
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
