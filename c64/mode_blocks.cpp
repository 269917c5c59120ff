/*
 * Converts codebook entries to sample grids and back, and measures samples against the sixteen
 * palette colours for the colour searches. A block is read into a SampleBlock, dithered or snapped
 * in place, then stored as 64 pixels again. The progress helpers share one pump, which runs even
 * when no strip is given. Flicker reduction and use counting stand apart and work on whole
 * charsets and frame maps.
 */
#include "c64/mode_blocks.h"

#include <utility>

#include "c64/conversion_state.h"
#include "platform/platform_state.h"

Canvas* McolProgressStrip = nullptr;
Canvas* BitmapProgressStrip = nullptr;
std::function<void()> ConversionProgressPump;

void ClearSearchProgress(Canvas* strip) {
  if (strip) strip->Fill(0, 0, strip->w, strip->h, ProgressWhite);
  if (ConversionProgressPump) ConversionProgressPump();
}

// Both steps only exchange bits between the sets at the same position, so nothing is lost. With
// keepBits 0xCC, a = 0xE4 and b = 0x1B become a = 0xC4 | 0x13 = 0xD7 and b = 0x20 | 0x08 = 0x28.
void ReduceFlicker(int32_t* a, int32_t* b, bool yFlicker, bool xFlicker, int keepBits) {
  if (yFlicker)
    for (int i = 0; i < 2048; i += 2) std::swap(a[i], b[i]);
  if (xFlicker) {
    const int moveBits = keepBits ^ 0xFF;
    for (int i = 0; i < 2048; ++i) {
      // Both old bytes are kept because a[i] is overwritten before b[i] is built from it.
      const int32_t ai = a[i], bi = b[i];
      a[i] = (ai & keepBits) | (bi & moveBits);
      b[i] = (ai & moveBits) | (bi & keepBits);
    }
  }
}

void ShowSearchProgress(Canvas* strip, int x, int y, int w, int h) {
  if (strip) strip->Fill(x, y, w, h, ProgressBlue);
  if (ConversionProgressPump) ConversionProgressPump();
}

SampleBlock SamplesOf(const uint32_t* block, bool pairs) {
  SampleBlock b;
  b.width = pairs ? 4 : 8;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < b.width; ++x) {
      if (!pairs) {
        b.at(y, x) = RgbOf(block[y * 8 + x]);
        continue;
      }
      const Rgb l = RgbOf(block[y * 8 + 2 * x]), r = RgbOf(block[y * 8 + 2 * x + 1]);
      b.at(y, x) = {(l.r + r.r) / 2, (l.g + r.g) / 2, (l.b + r.b) / 2};
    }
  return b;
}

void StoreSamples(const SampleBlock& b, uint32_t* block) {
  // Pairs give step 2, so pixels 6 and 7 both read sample 3; with width 8 each pixel reads its own
  // sample.
  const int step = 8 / b.width;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) block[y * 8 + x] = WordOf(b.at(y, x / step));
}

void DitherSamples(SampleBlock& b, int strength, Dither kind) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < b.width; ++x) b.at(y, x) = OrderedDither(b.at(y, x), y, x, strength, kind);
}

int NearestColour(Rgb c, int yuvMode) {
  const ColourDistance distance = ColourDistance(yuvMode);
  // Lab must be tested first: its mode is nonzero too and would otherwise take the YUV search
  // below.
  if (distance == ColourDistance::Lab) return NearestColourBy(c, distance);
  return yuvMode ? NearestColourYuv(c.r, c.g, c.b) : NearestColourRgb(c.r, c.g, c.b);
}

void SnapSamples(SampleBlock& b, int yuvMode) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < b.width; ++x) b.at(y, x) = PaletteRgb(NearestColour(b.at(y, x), yuvMode));
}

namespace {

void DirectDistances(Rgb c, int yuvMode, int distances[16]) {
  if (ColourDistance(yuvMode) == ColourDistance::Lab) {
    const Rgb lab = PixelLab(c);
    for (int i = 0; i < 16; ++i) distances[i] = YuvDistance(lab, PaletteLab(i));
  } else if (yuvMode) {
    const Rgb yuv = PixelYuv(c);
    for (int i = 0; i < 16; ++i) distances[i] = YuvDistance(yuv, PaletteYuv(i));
  } else {
    for (int i = 0; i < 16; ++i) distances[i] = RgbDistance(c, PaletteRgb(i));
  }
}

// Snapped blocks hold palette colours only: their distance rows are computed once.
struct PaletteRows {
  // Indexed by mode, then by the snapped colour, then by the palette colour it is compared with.
  int rows[3][16][16];
  PaletteRows() {
    for (int mode = 0; mode < 3; ++mode)
      for (int p = 0; p < 16; ++p) DirectDistances(PaletteRgb(p), mode, rows[mode][p]);
  }
};

}  // namespace

void PaletteDistances(Rgb c, int yuvMode, int distances[16]) {
  static const PaletteRows palette;
  for (int p = 0; p < 16; ++p)
    if (c.r == C64PaletteR[p] && c.g == C64PaletteG[p] && c.b == C64PaletteB[p]) {
      // Folds yuvMode onto the three tables the way DirectDistances branches: 2 is Lab, any other
      // nonzero value YUV.
      for (int i = 0; i < 16; ++i) distances[i] = palette.rows[yuvMode == 2 ? 2 : yuvMode ? 1 : 0][p][i];
      return;
    }
  DirectDistances(c, yuvMode, distances);
}

void CountEntryUses(int64_t uses[MaxEntries]) {
  for (int e = 0; e < MaxEntries; ++e) uses[e] = 0;
  const int frames = FrameCount.load();
  for (int64_t k = 0; k < int64_t(frames) * CellsPerFrame; ++k) {
    // Map values outside the codebook are skipped, as they would index past uses.
    const int e = C64FrameMaps[k];
    if (e >= 0 && e < MaxEntries) ++uses[e];
  }
}
