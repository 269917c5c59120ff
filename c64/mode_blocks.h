// Block helpers shared by the "Char Mcol", "Char Mcol 4" and "Bitmap mode" conversions (the flicker reduction
// also by "Char Hires").
//
// A SampleBlock holds one codebook entry as 8 rows of samples: 8 pixels per row (interlaced and hires work), or
// 4 pixel pairs per row (multicolour work, both pixels of a pair share one value). Preparation runs on samples:
// ordered dither with the sample's own column (a pair's column is its pair index), in-block error diffusion that
// spreads to the next sample right, below and below-right, and StoreSamples() writes the 64 pixels back with both
// pixels of a pair equal. Distance tables give a sample's distance to the sixteen palette colours once, so the
// exhaustive colour searches only add table values.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "core/colour_model.h"
#include "core/state.h"
#include "platform/canvas.h"

// What the colour searches of "Char Mcol" and "Bitmap mode" read: the entries, the source blocks, how often
// each entry is used, and the progress strip to draw on (may be null).
struct SearchInput {
  int entries;
  std::span<const uint32_t> source;  // at least `entries` blocks of 64 RGB words
  std::span<const int64_t> uses;     // MaxEntries: the processed frames' cells that use each entry
  Canvas* progress = nullptr;
};

// Progress of the long searches. The conversion window points the strips at the 270 x 20 progress canvases of
// its "Char Mcol" and "Bitmap mode" pages and installs a pump, called after each progress step, that keeps the
// window drawn; any of them may be left empty (tests, batch runs).
extern Canvas* McolProgressStrip;
extern Canvas* BitmapProgressStrip;
extern std::function<void()> ConversionProgressPump;
constexpr uint32_t ProgressBlue = 0x0000FF;
constexpr uint32_t ProgressWhite = 0xFFFFFF;
void ClearSearchProgress(Canvas* strip);
// Fills a rectangle of the strip and calls the pump.
void ShowSearchProgress(Canvas* strip, int x, int y, int w, int h);

struct SampleBlock {
  int width = 8;  // samples per row: 8 pixels or 4 pairs
  Rgb s[64] = {};  // row-major, y * width + x
  Rgb& at(int y, int x) { return s[y * width + x]; }
  const Rgb& at(int y, int x) const { return s[y * width + x]; }
};

inline Rgb RgbOf(uint32_t word) { return {RedOf(word), GreenOf(word), BlueOf(word)}; }
inline uint32_t WordOf(Rgb c) { return RgbWord(c.r, c.g, c.b); }

// The 64 pixels of a block as samples; pairs take the channel averages (left + right) / 2.
SampleBlock SamplesOf(const uint32_t* block, bool pairs);
// Writes the samples back as 64 pixels, both pixels of a pair receiving the pair's sample.
void StoreSamples(const SampleBlock& samples, uint32_t* block);
// Ordered dither of every sample with DitherMatrix1 at (row, sample column).
void DitherSamples(SampleBlock& samples, int strength, Dither kind);
// Replaces every sample by the palette colour that the nearest-colour search of yuvMode returns.
void SnapSamples(SampleBlock& samples, int yuvMode);

// In-block error diffusion over the samples (BlockDiffuse of the colour model); choose(value) gives the colour
// the mode picks for a visited value.
template <class Choose>
void DiffuseSamples(SampleBlock& b, int strength, bool writeChoice, bool spread, Choose choose) {
  BlockDiffuse(b.s, b.width, strength, writeChoice, spread, [&](Rgb value, int, int) { return choose(value); });
}

// The palette colour nearest to c by the distance of yuvMode (a ColourDistance: 0 RGB, 1 YUV, 2 Lab).
int NearestColour(Rgb c, int yuvMode);
// Distances of yuvMode from c to the sixteen palette colours: RgbDistance, or YuvDistance of c's YUV (Lab)
// triple to the palette's.
void PaletteDistances(Rgb c, int yuvMode, int distances[16]);

// Candidate chosen by a four-colour fit from the distances t, u, v, w to candidates 0..3: 3 if w is below the
// other three, else 2 if v is below t and u, else 1 if u < t, else 0. Ties go to the lower candidate.
inline int FitChoice(int t, int u, int v, int w) {
  if (w < t && w < u && w < v) return 3;
  if (v < t && v < u) return 2;
  if (u < t) return 1;
  return 0;
}

// Flicker reduction of a mode's two interlaced sets of 2048 bytes: with yFlicker, rows 0, 2, 4, 6 of every
// entry are swapped between the sets; then with xFlicker the bits outside keepBits are exchanged (keepBits 0xAA
// moves hires columns 1, 3, 5, 7; 0xCC moves multicolour pairs 1 and 3).
void ReduceFlicker(int32_t* a, int32_t* b, bool yFlicker, bool xFlicker, int keepBits);

// The processed frames' cells that use each entry (entries 0..255), from C64FrameMaps.
void CountEntryUses(int64_t uses[MaxEntries]);
