// The C64 colour model: colour distances, nearest-colour searches, ordered dither and in-block error diffusion,
// shared by the C64 conversion modes and the main window's C64 preview.
//
// Everything here is a pure function of its arguments and the constant tables of core/state.h (C64Palette*,
// C64PaletteY/U/V, GreyPalette*, DitherMatrix1), so it is safe on any thread and takes no lock.
//
// Searches try their candidates in increasing index order (NearestGrey: 0, 11, 12, 15) and a later candidate
// wins only when strictly nearer, so ties go to the lowest index (the darker grey).
#pragma once

#include "core/choices.h"
#include <cstdint>

#include "core/state.h"

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Palette colour 0..15 as RGB, and its YUV (the palette's YUV table).
inline Rgb PaletteRgb(int colour) { return {C64PaletteR[colour], C64PaletteG[colour], C64PaletteB[colour]}; }
inline Rgb PaletteYuv(int colour) { return {C64PaletteY[colour], C64PaletteU[colour], C64PaletteV[colour]}; }

// dR² + dG² + dB².
inline int RgbDistance(Rgb a, Rgb b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}
// (dY² + dU²) + (dY² + dV²) + (dU² + dV²) of two YUV triples: twice the squared Euclidean distance.
inline int YuvDistance(Rgb a, Rgb b) {
  const int dy = (a.r - b.r) * (a.r - b.r), du = (a.g - b.g) * (a.g - b.g), dv = (a.b - b.b) * (a.b - b.b);
  return (dy + du) + (dy + dv) + (du + dv);
}
// YUV of an RGB pixel (core/yuv.h), summed in extended precision and rounded half to even (the palette's YUV
// table is made the same way).
Rgb PixelYuv(Rgb rgb);
// Palette colour 0..15 with the least RgbDistance to (r, g, b).
int NearestColourRgb(int r, int g, int b);
// Palette colour 0..15 with the least YuvDistance between the pixel's YUV and C64PaletteY/U/V.
int NearestColourYuv(int r, int g, int b);
// The same search for a YUV triple already known (PixelYuv of the pixel).
int NearestColourToYuv(Rgb yuv);
// CIE L*a*b* of an sRGB pixel (channels 0..255, not necessarily whole) under D65: L* 0..100.
void CieLab(double r, double g, double b, double lab[3]);
// The Lab triple the Lab distance compares: L*, a* and b* times 2, rounded half to even, so they are whole
// numbers on about the scale of YUV (L* 0..200), and YuvDistance of two of them is twice their squared
// distance (in half Lab units), as it is for YUV.
Rgb PixelLab(Rgb rgb);
// The palette's Lab triples, made once.
Rgb PaletteLab(int colour);
// The triple a distance compares for a pixel and for a palette colour: the RGB itself, its YUV or its Lab.
Rgb DistanceTriple(Rgb rgb, ColourDistance distance);
Rgb PaletteTriple(int colour, ColourDistance distance);
// RgbDistance of two RGB triples, YuvDistance of two YUV or two Lab triples.
inline int TripleDistance(Rgb a, Rgb b, ColourDistance distance) {
  return distance == ColourDistance::Rgb ? RgbDistance(a, b) : YuvDistance(a, b);
}
// The palette colour nearest to a triple of `distance` (ties to the lowest index).
int NearestColourToTriple(Rgb triple, ColourDistance distance);
// The palette colour nearest to an RGB pixel by `distance`: NearestColourRgb, NearestColourYuv or the same
// search over Lab triples.
int NearestColourBy(Rgb rgb, ColourDistance distance);
// Nearest of the colours 0, 11, 12, 15 by YuvDistance.
int NearestGrey(int r, int g, int b);
// Ordered dither with m = DitherMatrix1[row mod 4][column mod 4]: m << strength added to every channel
// (Positive), ((2m - 15) << strength) / 2 added (Centred: the 16 offsets pair up as +t and -t, so their sum
// is zero), or m << strength taken from every channel (Negative, and any other kind), clamped to 0..255. Row
// and column are the position inside the block (the pair modes pass the pair's column).
Rgb OrderedDither(Rgb pixel, int row, int column, int strength, Dither kind);

// In-block error diffusion over one block of 8 rows of `width` samples (8 pixels, or 4 pixel pairs), row-major
// in `samples`. Samples are visited row by row, left to right; choose(value, row, column) returns the RGB of the
// colour the mode picks for the visited value (the nearest palette colour, or one of the colours a cell
// allows). With writeChoice the sample becomes that colour. With spread the signed error value - chosen of each
// channel, divided by 8 toward zero, goes with weight w = min(2 x strength, 8) to the next sample right and the
// one below, and with w / 2 to the one below-right; each receiving channel is clamped to 0..255 at once. Spill
// past the right or lower edge is dropped, so errors never cross into another block.
template <class Choose>
void BlockDiffuse(Rgb* samples, int width, int strength, bool writeChoice, bool spread, Choose&& choose) {
  constexpr int kGridWidth = 16;
  Rgb grid[9 * kGridWidth] = {};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < width; ++x) grid[y * kGridWidth + x] = samples[y * width + x];
  const int w = strength * 2 < 8 ? strength * 2 : 8;
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  auto add = [&](Rgb& c, Rgb e, int weight) {
    c = {clamp(c.r + e.r * weight), clamp(c.g + e.g * weight), clamp(c.b + e.b * weight)};
  };
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgb& cell = grid[y * kGridWidth + x];
      const Rgb value = cell;
      const Rgb chosen = choose(value, y, x);
      if (writeChoice) cell = chosen;
      if (!spread) continue;
      const Rgb share = {(value.r - chosen.r) / 8, (value.g - chosen.g) / 8, (value.b - chosen.b) / 8};
      add(grid[y * kGridWidth + x + 1], share, w);
      add(grid[(y + 1) * kGridWidth + x], share, w);
      add(grid[(y + 1) * kGridWidth + x + 1], share, w / 2);
    }
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < width; ++x) samples[y * width + x] = grid[y * kGridWidth + x];
}
