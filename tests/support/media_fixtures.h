// Fixture writers for the media tests: short clips written with libavformat (lossless codecs where pixels are
// checked exactly), audio-only files, and small helpers for scratch directories and files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ClipRecipe {
  std::string container = "avi";  // libavformat muxer name: avi, matroska, mov, mp4, gif
  int codec = 0;                  // AVCodecID; 0 chooses FFV1
  int pixelFormat = -1;           // AVPixelFormat given to the encoder; -1 chooses the codec's first format
  int width = 320, height = 200, frames = 10;
  int64_t firstPts = 0;  // timestamp of the first frame, in frames
  int fps = 25;
  int gop = 1;      // frames from one key frame to the next; 1: every frame stands alone
  int bFrames = 0;  // B-frames in a row (codecs that have them), so the container reorders frames
  int refs = 1;     // reference frames an H.264 frame may use (with gop > 1)
};

// The pixel (x, y) of clip frame f: a pattern that differs in every channel from frame to frame.
uint32_t ClipPixel(int frame, int x, int y);
// Writes the clip; false when libavformat or the encoder refuses.
bool WriteClip(const std::string& path, const ClipRecipe& recipe);
// A file with one audio stream and no video.
bool WriteAudioOnly(const std::string& path);
// Writes 0x00RRGGBB pixels (row-major, top row first) as a picture file; format "PNG", "JPG" or "BMP".
bool WritePictureFile(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels,
                      const char* format);

// A fresh empty directory under the system's temporary directory, removed by the caller with RemoveTree.
std::string MakeScratchDirectory(const std::string& stem);
void RemoveTree(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Names of the entries of a directory, sorted.
std::vector<std::string> ListDirectory(const std::string& path);
