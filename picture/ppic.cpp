// The picture binary string: a picture's pixels as 24-bit rows behind a "PPIC" header, and back.
#include "frame/owners.h"
#include "picture/kernels/ppic.h"
#include "picture/members.h"
#include "picture/pixel_access.h"

REALstring PicturetoBinaryStringZKR(REALpicture p) {
  PixelSource src(p);
  if (!src) return nullptr;
  // 0 when the string could not be counted in 32 bits: refused rather than wrapped.
  const size_t size = ppicStringSize(src.width(), src.height());
  if (size == 0) return nullptr;
  // Not zero-filled: every byte is written.
  Global buffer(GMEM_FIXED, size);
  if (!buffer) return nullptr;
  ppicWrite(buffer.fixed<uint8_t>(), src.pixels());
  return buildString(buffer.fixed(), static_cast<int>(size), kEncodingRaw);
}

REALpicture BinaryStringtoPictureZKR(REALstring data) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stringText(data));
  PpicLayout layout;
  if (!ppicParse(bytes, stringLength(data), &layout)) return nullptr;
  PixelTarget dst(layout.width, layout.height);
  if (!dst) return nullptr;
  ppicRead(dst.pixels(), bytes + layout.dataOffset);
  return dst.finish();
}
