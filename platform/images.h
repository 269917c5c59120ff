// Pictures: decoding (BMP here, PNG through libpng, JPEG and GIF through Qt's readers) and saving 24-bit BMP files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every loaded picture is cut to its top-left part of this size: no caller uses more, so no decoder holds more.
constexpr int PictureCutWidth = 320, PictureCutHeight = 200;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row-major, top row first
  // The file ended early and the decoder showed a fixed colour where the missing data would have been.
  bool damaged = false;
  // The size of the picture in the file, before any cut.
  int fileWidth = 0, fileHeight = 0;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Decodes PNG bytes with libpng, at most the top-left cutWidth x cutHeight pixels (0: the whole picture);
// false on any decoder error.
bool DecodePng(const uint8_t* data, size_t size, Picture& out, int cutWidth = 0, int cutHeight = 0);
// Loads a BMP, PNG, JPEG or GIF file (chosen by content), cut to PictureCutWidth x PictureCutHeight, or whole
// when `whole` is set (for scaling; the decoders' own size bounds still hold). Only a regular file is opened, so
// a named pipe never blocks. False when the file cannot be read or decoded; then `reason` (when given) says why
// in a few words ("not a regular file", "Permission denied").
// A picture decoded whole takes at most 64 MB (a larger JPEG is decoded at a reduced size that still keeps twice
// the frame's size); a larger one is refused with a reason holding PictureTooLargeToScale.
bool LoadPicture(const std::string& path, Picture& out, std::string* reason = nullptr, bool whole = false);
inline constexpr const char* PictureTooLargeToScale = "too large to scale";
// Routes Qt's messages to `pass` (nothing when null). Qt's messages are counted per thread in any case: a
// picture Qt decodes while it reports a message (its JPEG reader says "Premature end of JPEG file" only this
// way) is marked damaged; without this call the messages go on to the handler that was installed before (Qt's
// own prints them).
void InstallDecoderMessageHandler(void (*pass)(const std::string& message));
// The bytes of a 24-bit BMP file of the picture; empty when the picture has no pixels.
std::vector<uint8_t> Bmp24Bytes(const Picture& picture);
// Writes a 24-bit BMP; false when the file cannot be written (no partial file is left behind).
bool SaveBmp24(const std::string& path, const Picture& picture);
