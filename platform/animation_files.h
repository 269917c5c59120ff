// Animation files: animated GIF (giflib), indexed PNG pictures (libpng) and H.264 MP4 video (libavformat,
// libavcodec with libx264, libswscale). Pictures come in as 0x00RRGGBB words; GIF and MP4 are written to a path
// given by the caller, which makes it a fresh file and renames it into place (platform/file_writes.h), PNG
// pictures are encoded into memory for the caller to save.
//
//   IndexedPalette palette;                                 // the 16 C64 colours first
//   std::vector<uint8_t> indexes = palette.Index(pixels);   // adds colours that are not there yet
//   GifWriter gif;  gif.Open(path, 320, 200, palette);  gif.Add(indexes, 8);  gif.Close();
//   Mp4Writer mp4;  mp4.Open(path, 640, 400, 50);  mp4.Add(pixels);  mp4.Close();
//
// GIF keeps a global colour table of the palette (16 entries while only the 16 colours occur), loops forever
// and gives each picture its delay in hundredths of a second. The first picture is stored whole, every later one
// as the rectangle that changed from the picture before, its unchanged pixels transparent where that codes
// smaller; a decoder shows the same pictures as if each were stored whole.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Up to 256 colours in order of first use, starting with the 16 C64 colours.
class IndexedPalette {
 public:
  IndexedPalette();
  // Palette indexes of the pixels; false (and no index) once more than 256 colours would be needed.
  bool Index(const uint32_t* pixels, int count, std::vector<uint8_t>& indexes);
  const std::vector<uint32_t>& Colours() const { return colours_; }

 private:
  std::vector<uint32_t> colours_;
};

// The bytes of an indexed PNG of `width` x `height` palette indexes; false when libpng fails.
bool EncodeIndexedPng(const std::vector<uint8_t>& indexes, int width, int height, const IndexedPalette& palette,
                      std::vector<uint8_t>& png);

class GifWriter {
 public:
  GifWriter();
  ~GifWriter();
  // The palette must already hold every colour the pictures use.
  bool Open(const std::string& path, int width, int height, const IndexedPalette& palette);
  bool Add(const std::vector<uint8_t>& indexes, int delayHundredths);
  bool Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when this build's libavcodec has an H.264 encoder.
bool H264EncoderAvailable();

class Mp4Writer {
 public:
  Mp4Writer();
  ~Mp4Writer();
  bool Open(const std::string& path, int width, int height, int framesPerSecond);
  // One video frame of width x height pixels.
  bool Add(const uint32_t* pixels);
  // Flushes the encoder and finishes the file; false when any step failed.
  bool Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
