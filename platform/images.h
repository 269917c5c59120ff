// Pictures: decoding (PNG through libpng, BMP and JPEG through QImage) and saving 24-bit BMP files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row-major, top row first
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Decodes PNG bytes with libpng; false on any decoder error.
bool DecodePng(const uint8_t* data, size_t size, Picture& out);
// Loads a BMP, PNG or JPEG file (chosen by content); false when the file cannot be read or decoded.
bool LoadPicture(const std::string& path, Picture& out);
// Writes a 24-bit BMP; false when the file cannot be written (no partial file is left behind).
bool SaveBmp24(const std::string& path, const Picture& picture);
