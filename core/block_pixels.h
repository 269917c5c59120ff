// The pixel layouts every mode and window shares: grey words, the cells of a frame, the 16 x 16 grid of a
// codebook picture, and the two pictures made of 8 x 8 entry blocks (a frame drawn by its map, the codebook
// grid). Pixel words themselves (RgbWord, GreyByte) are in core/state.h.
//
//   FrameFromBlocks(map, BlockPixels(C64ResultBlocks), pixels);          // a frame of the conversion
//   DrawCodebookGrid(MaxEntries, [&](int e, int x, int y) { return EntryPixel(colourMode, e, x, y); }, grid);
//
// The pictures take the pixel of an entry from a callable pixelOf(entry, x, y), so one drawing serves blocks
// of RGB words and the packed codebook alike; a frame hands it the map's value as it stands, and the caller
// decides what an out-of-range value shows.
#pragma once
#include <cstdint>

#include "core/state.h"

// A grey word of four lumas 0..255, p0 the leftmost pixel (the lane GreyByte reads as 0).
constexpr uint32_t GreyWord(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  return p0 << 24 | p1 << 16 | p2 << 8 | p3;
}
// The clip import's luma of an RGB word: the luma row of core/yuv.h summed in single precision, nearest
// integer with ties to even.
uint32_t LumaSingle(uint32_t rgb);
// Grey words 0 .. words-1 of the RGB words rgb[0 .. 4 words - 1], every luma as LumaSingle forms it (four
// pixels at a time in vector registers where the CPU has them: the same float operations, so the same bytes).
void PackGreyWordsSingle(const uint32_t* rgb, uint32_t* grey, int words);
// The word with pixel `lane` (0 leftmost .. 3) replaced by `luma`.
constexpr uint32_t WithGreyByte(uint32_t word, int lane, uint32_t luma) {
  const int shift = 24 - 8 * lane;
  return (word & ~(0xFFu << shift)) | luma << shift;
}

// Offset of pixel (x, y) of cell k (row k / 40, column k % 40) in a 320 x 200 frame.
constexpr int CellPixel(int cell, int x, int y) {
  return (8 * (cell / CellColumns) + y) * FrameWidth + 8 * (cell % CellColumns) + x;
}

// A codebook picture: entry e = 16 i + j at (8 j, 8 i) of a 128 x 128 grid.
constexpr int CodebookGridSide = 128;
constexpr int GridPixel(int entry, int x, int y) {
  return (8 * (entry / 16) + y) * CodebookGridSide + 8 * (entry % 16) + x;
}

// The pixels of blocks stored as 64 RGB words per entry, row by row.
inline auto BlockPixels(const uint32_t* blocks) {
  return [blocks](int entry, int x, int y) { return blocks[entry * 64 + y * 8 + x]; };
}

// The 320 x 200 frame whose cell k shows the entry map[k].
template <class PixelOf>
void FrameFromBlocks(const int32_t* map, PixelOf pixelOf, uint32_t* frame) {
  for (int k = 0; k < CellsPerFrame; ++k)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) frame[CellPixel(k, x, y)] = pixelOf(map[k], x, y);
}

// Entries 0 .. entries-1 drawn into a 128 x 128 grid; the places of the other entries are left as they are.
template <class PixelOf>
void DrawCodebookGrid(int entries, PixelOf pixelOf, uint32_t* grid) {
  for (int e = 0; e < entries; ++e)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) grid[GridPixel(e, x, y)] = pixelOf(e, x, y);
}
