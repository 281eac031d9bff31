// Read and write views of host pictures as 32-bit pixels, and the 32-bit copy they fall back on.
#pragma once
#include "frame/host.h"
#include "picture/kernels/pixels.h"

// A new 32-bit picture with the same content (the picture drawn into it), or nil.
REALpicture copy32(REALpicture p);

// Reads a host picture as 32-bit pixels, through a 32-bit copy when it is stored otherwise.
// Everything it holds is released when it goes.
class PixelSource {
 public:
  explicit PixelSource(REALpicture p) { open(p, true); }
  PixelSource(const PixelSource&) = delete;
  PixelSource& operator=(const PixelSource&) = delete;
  ~PixelSource() { close(); }

  explicit operator bool() const { return held_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Row 0 is the top row; the view walks down through the bottom-up bitmap.
  Pixels32 pixels() const { return Pixels32{top_, -static_cast<ptrdiff_t>(stride_), width_, height_}; }
  REALpicture picture() const { return held_; }

 private:
  bool open(REALpicture p, bool convert);
  void close();

  uint8_t*           top_ = nullptr;
  uint8_t*           data_ = nullptr;
  int32_t            stride_ = 0;
  int32_t            width_ = 0;
  int32_t            height_ = 0;
  int32_t            bitsPerPixel_ = 0;
  REALpicture        described_ = nullptr;
  REALpicture        held_ = nullptr;
  PictureDescription description_ = {};
};

// A new 32-bit host picture open for writing. finish() hands it over; otherwise it is
// released when the target goes.
class PixelTarget {
 public:
  PixelTarget(int width, int height) { open(width, height); }
  PixelTarget(const PixelTarget&) = delete;
  PixelTarget& operator=(const PixelTarget&) = delete;
  ~PixelTarget() { discard(); }

  explicit operator bool() const { return picture_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  Pixels32 pixels() const { return Pixels32{top_, -static_cast<ptrdiff_t>(stride_), width_, height_}; }
  int32_t stride() const { return stride_; }

  // The finished picture; its reference passes to the caller.
  REALpicture finish();
  void discard();

 private:
  bool open(int width, int height);
  void unlockAll();

  uint8_t*    top_ = nullptr;
  uint8_t*    data_ = nullptr;
  int32_t     stride_ = 0;
  int32_t     width_ = 0;
  int32_t     height_ = 0;
  REALpicture picture_ = nullptr;
  bool        locked_ = false;
  HGLOBAL     memory_ = nullptr;
};

// Bytes per row of a bitmap: rounded up to whole 32-bit words.
inline int64_t dibStride(int64_t width, int bitsPerPixel) {
  return ((width * bitsPerPixel / 8) + 3) & ~static_cast<int64_t>(3);
}
