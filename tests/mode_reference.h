// Straightforward implementations of the multicolour register search and the bitmap colour searches, written
// literally from their definitions: every fit computes its distances with the colour model's functions, and
// every total walks every cell and pixel of every processed frame. The tests compare the fast searches with
// them on small cases; the benchmarks time them beside the fast ones. Header-only, so both can include it.
#pragma once
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "c64/conversion_state.h"
#include "core/colour_model.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "platform/platform_state.h"

namespace reference {

inline Rgb ColourOf(uint32_t w) { return {RedOf(w), GreenOf(w), BlueOf(w)}; }
inline Rgb Palette(int c) { return {C64PaletteR[c], C64PaletteG[c], C64PaletteB[c]}; }
inline Rgb PaletteYuvOf(int c) { return {C64PaletteY[c], C64PaletteU[c], C64PaletteV[c]}; }

// PixelYuv of a pixel word, remembered: the literal totals convert the same few colours millions of times.
inline Rgb Yuv(uint32_t pixel) {
  static std::unordered_map<uint32_t, Rgb> known;
  auto it = known.find(pixel);
  if (it == known.end()) it = known.emplace(pixel, PixelYuv(ColourOf(pixel))).first;
  return it->second;
}

// Fitting distance of a pixel to a palette colour.
inline int FitDistance(uint32_t pixel, int colour, int yuvMode) {
  return yuvMode ? YuvDistance(Yuv(pixel), PaletteYuvOf(colour)) : RgbDistance(ColourOf(pixel), Palette(colour));
}

// The four-colour fit's choice from the distances t, u, v, w to candidates 0..3: 3 if w is below the other
// three, else 2 if v is below t and u, else 1 if u < t, else 0.
inline int FourColourChoice(int t, int u, int v, int w) {
  if (w < std::min(t, std::min(u, v))) return 3;
  if (v < std::min(t, u)) return 2;
  if (u < t) return 1;
  return 0;
}

// ---- "Char Mcol" ----

// Per-pixel term of the multicolour block error.
inline int McolTerm(uint32_t prepared, uint32_t fitted, int yuvMode) {
  if (yuvMode) return YuvDistance(Yuv(prepared), Yuv(fitted));
  const Rgb p = ColourOf(prepared), f = ColourOf(fitted);
  const int s = std::abs(p.r - f.r) + std::abs(p.g - f.g) + std::abs(p.b - f.b);
  return s * s;
}

// Fits a prepared block onto D022, D023, D021 and the cell colour; fills codes (0..3 as candidate) per pixel.
inline void McolFit(const uint32_t* prepared, const int c[4], bool pairs, int yuvMode, uint32_t* fitted, int* candidate) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; x += pairs ? 2 : 1) {
      const uint32_t p = prepared[y * 8 + x];
      const int t = FitDistance(p, c[0], yuvMode), u = FitDistance(p, c[1], yuvMode), v = FitDistance(p, c[2], yuvMode),
                w = FitDistance(p, c[3], yuvMode);
      const int choice = FourColourChoice(t, u, v, w);
      for (int k = 0; k < (pairs ? 2 : 1); ++k) {
        fitted[y * 8 + x + k] = RgbWord(C64PaletteR[c[choice]], C64PaletteG[c[choice]], C64PaletteB[c[choice]]);
        if (candidate) candidate[y * 8 + x + k] = choice;
      }
    }
}

inline int32_t McolBlockError(const uint32_t* prepared, const uint32_t* fitted, int yuvMode) {
  int32_t sum = 0;
  for (int p = 0; p < 64; ++p) sum += McolTerm(prepared[p], fitted[p], yuvMode);
  return sum;
}

// Cell colour of entry e for the registers (first smallest block error over 0..7); its fit into `fitted`.
inline int McolCellColour(int e, int d022, int d023, int d021, bool pairs, int yuvMode, uint32_t* fitted) {
  int best = 0;
  int32_t bestError = 0;
  for (int k = 0; k < 8; ++k) {
    const int c[4] = {d022, d023, d021, k};
    McolFit(&C64PreparedBlocks[e * 64], c, pairs, yuvMode, fitted, nullptr);
    const int32_t error = McolBlockError(&C64PreparedBlocks[e * 64], fitted, yuvMode);
    if (k == 0 || error < bestError) best = k, bestError = error;
  }
  const int c[4] = {d022, d023, d021, best};
  McolFit(&C64PreparedBlocks[e * 64], c, pairs, yuvMode, fitted, nullptr);
  return best;
}

inline int64_t McolTotalError(int yuvMode) {
  int64_t total = 0;
  for (int f = 0; f < FrameCount; ++f)
    for (int cell = 0; cell < CellsPerFrame; ++cell) {
      const int i = C64FrameMaps[f * CellsPerFrame + cell];
      for (int p = 0; p < 64; ++p) total += McolTerm(C64PreparedBlocks[i * 64 + p], C64ResultBlocks[i * 64 + p], yuvMode);
    }
  return total;
}

// Totals of the register triples from `first` to `last` (enumeration positions), as the search computes them:
// every entry fitted into C64ResultBlocks, then the total over all processed cells. Uses C64PreparedBlocks.
inline std::vector<int64_t> McolSearchTotals(int first = 0, int last = 559) {
  const bool pairs = McolSettings.Interlace == 0;
  const int yuvMode = McolSettings.YuvMode;
  std::vector<int64_t> totals;
  int n = 0;
  for (int j = 0; j < 14; ++j)
    for (int k = j + 1; k < 15; ++k)
      for (int l = k + 1; l < 16; ++l, ++n) {
        if (n < first || n > last) continue;
        for (int e = 0; e < CodebookSize; ++e) McolCellColour(e, j, k, l, pairs, yuvMode, &C64ResultBlocks[e * 64]);
        totals.push_back(McolTotalError(yuvMode));
      }
  return totals;
}

// ---- "Char Mcol 4" ----

// The grey conversion without diffusion, pixel by pixel with NearestGrey, into C64ResultBlocks.
inline void Mcol4Convert() {
  const Mcol4SettingsRecord s = Mcol4Settings;
  const bool pairs = s.Interlace == 0;
  auto level = [](uint32_t p) {
    const float g = 0.257f * float(RedOf(p)) + 0.504f * float(GreenOf(p)) + 0.098f * float(BlueOf(p));
    return int(std::nearbyint(g));
  };
  for (int e = 0; e < CodebookSize; ++e)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; x += pairs ? 2 : 1) {
        const uint32_t* px = &C64SourceBlocks[e * 64 + y * 8 + x];
        Rgb c;
        if (!pairs) {
          c = ColourMode ? Rgb{level(px[0]), level(px[0]), level(px[0])} : ColourOf(px[0]);
        } else {
          const int g = ColourMode ? (level(px[0]) + level(px[1])) / 2 : (BlueOf(px[0]) + BlueOf(px[1])) / 2;
          c = {g, g, g};
        }
        if (s.DitherOn) c = OrderedDither(c, y, pairs ? x / 2 : x, s.DitherStrength, s.DitherKind);
        const int k = NearestGrey(c.r, c.g, c.b);
        for (int i = 0; i < (pairs ? 2 : 1); ++i) C64ResultBlocks[e * 64 + y * 8 + x + i] = GreyColour(k);
      }
}

// ---- "Bitmap mode" ----

struct HiresChoice {
  int a, b;
  int32_t sum;
};
inline HiresChoice BitmapHiresPair(int e, int yuvMode) {
  HiresChoice best = {0, 1, 0};
  bool first = true;
  for (int a = 0; a < 15; ++a)
    for (int b = a + 1; b < 16; ++b) {
      int32_t s = 0;
      for (int p = 0; p < 64; ++p) {
        const uint32_t px = C64PreparedBlocks[e * 64 + p];
        s += std::min(FitDistance(px, a, yuvMode), FitDistance(px, b, yuvMode));
      }
      if (first || s < best.sum) best = {a, b, s}, first = false;
    }
  return best;
}

struct MulticolourChoice {
  int l, m, h;
  int32_t sum;
};
inline MulticolourChoice BitmapMulticolourTriple(int e, int g, int yuvMode) {
  MulticolourChoice best = {0, 1, 2, 0};
  bool first = true;
  for (int l = 0; l < 14; ++l)
    for (int m = l + 1; m < 15; ++m)
      for (int h = m + 1; h < 16; ++h) {
        int32_t s = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; x += 2) {
            const uint32_t px = C64PreparedBlocks[e * 64 + y * 8 + x];
            s += std::min(std::min(FitDistance(px, g, yuvMode), FitDistance(px, l, yuvMode)),
                          std::min(FitDistance(px, m, yuvMode), FitDistance(px, h, yuvMode)));
          }
        if (first || s < best.sum) best = {l, m, h, s}, first = false;
      }
  return best;
}

// Converts every entry for background g into C64ResultBlocks (codes into `codes` when given, 64 per entry).
inline void BitmapConvertMulticolour(int g, int yuvMode, std::vector<int>* codes = nullptr) {
  if (codes) codes->assign(CodebookSize * 64, 0);
  for (int e = 0; e < CodebookSize; ++e) {
    const MulticolourChoice c = BitmapMulticolourTriple(e, g, yuvMode);
    const int colours[4] = {g, c.l, c.m, c.h};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; x += 2) {
        const uint32_t px = C64PreparedBlocks[e * 64 + y * 8 + x];
        const int t = FitDistance(px, g, yuvMode), u = FitDistance(px, c.l, yuvMode), v = FitDistance(px, c.m, yuvMode),
                  w = FitDistance(px, c.h, yuvMode);
        const int code = FourColourChoice(t, u, v, w);
        const uint32_t colour = RgbWord(C64PaletteR[colours[code]], C64PaletteG[colours[code]], C64PaletteB[colours[code]]);
        C64ResultBlocks[e * 64 + y * 8 + x] = C64ResultBlocks[e * 64 + y * 8 + x + 1] = colour;
        if (codes) (*codes)[e * 64 + y * 8 + x] = (*codes)[e * 64 + y * 8 + x + 1] = code;
      }
  }
}

inline int64_t BitmapTotalError(int yuvMode) {
  int64_t total = 0;
  for (int f = 0; f < FrameCount; ++f)
    for (int cell = 0; cell < CellsPerFrame; ++cell) {
      const int i = C64FrameMaps[f * CellsPerFrame + cell];
      for (int p = 0; p < 64; ++p) {
        const uint32_t a = C64PreparedBlocks[i * 64 + p], b = C64ResultBlocks[i * 64 + p];
        total += yuvMode ? YuvDistance(Yuv(a), Yuv(b)) : RgbDistance(ColourOf(a), ColourOf(b));
      }
    }
  return total;
}

// Totals of the 16 backgrounds as the background search computes them. Uses C64PreparedBlocks.
inline std::vector<int64_t> BitmapBackgroundTotals() {
  std::vector<int64_t> totals;
  for (int g = 0; g < 16; ++g) {
    BitmapConvertMulticolour(g, BitmapSettings.YuvMode);
    totals.push_back(BitmapTotalError(BitmapSettings.YuvMode));
  }
  return totals;
}

}  // namespace reference
