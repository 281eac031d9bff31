// Picture files for plughost: PNG and BMP read and written through the system's imaging component.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Pixels from the top row down, each 0x00RRGGBB.
struct Image {
  int                   width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Why a read or write failed, in a few words ("file not found", "not a picture"...).
bool read(const std::string& utf8Path, Image& out, std::string& why);
// The format follows the file's extension: .png or .bmp.
bool write(const std::string& utf8Path, const Image& image, std::string& why);

}  // namespace imaging
