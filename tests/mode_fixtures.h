// Small conversion fixtures for the mode tests: a seeded random codebook in C64SourceBlocks and random frame
// maps in C64FrameMaps, set up as the conversion window leaves them after opening; the progress a search shows.
#pragma once
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "c64/conversion_state.h"
#include "c64/mode_blocks.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "platform/canvas.h"
#include "platform/platform_state.h"

// Entries 0..entries-1 of random colours; palette colours mixed in so exact ties occur. ColourMode 1.
inline void FillRandomCodebook(int entries, unsigned seed) {
  std::mt19937 random(seed);
  ColourMode = 1;
  CodebookSize = entries;
  for (int i = 0; i < MaxEntries * 64; ++i) C64SourceBlocks[i] = 0;
  for (int e = 0; e < entries; ++e)
    for (int p = 0; p < 64; ++p) {
      const int kind = random() % 4;
      C64SourceBlocks[e * 64 + p] = kind == 0 ? C64Colour(random() % 16) : RgbWord(random() % 256, random() % 256, random() % 256);
    }
}

// Frames 0..frames-1 of maps over entries 0..entries-1, entry use skewed so the weights differ.
inline void FillRandomMaps(int frames, int entries, unsigned seed) {
  std::mt19937 random(seed);
  FrameCount = frames;
  for (int k = 0; k < frames * CellsPerFrame; ++k) {
    const int a = random() % entries, b = random() % entries;
    C64FrameMaps[k] = a < b ? a : b;
  }
}

// The palette index of a C64 colour word, -1 for another colour.
inline int PaletteIndexOf(uint32_t rgb) {
  for (int c = 0; c < 16; ++c)
    if (C64Colour(c) == rgb) return c;
  return -1;
}

struct StripPoint {
  int x, y;
};

// Runs `convert` with `strip` hooked up as a mode's progress strip (`slot`, McolProgressStrip or
// BitmapProgressStrip) and returns, for every time the search lets the window draw, how many of `points` on the
// strip are ProgressBlue then. The strip is unhooked again when `convert` returns.
inline std::vector<int> ProgressShown(Canvas*& slot, Canvas& strip, const std::vector<StripPoint>& points,
                                      const std::function<void()>& convert) {
  std::vector<int> shown;
  slot = &strip;
  ConversionProgressPump = [&] {
    int blue = 0;
    for (const StripPoint& p : points) blue += strip.Get(p.x, p.y) == ProgressBlue;
    shown.push_back(blue);
  };
  convert();
  slot = nullptr;
  ConversionProgressPump = nullptr;
  return shown;
}
