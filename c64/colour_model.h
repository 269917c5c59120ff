// The C64 colour model: colour distances, nearest-colour searches and the dither steps.
#pragma once
#include <cstdint>

struct Rgb {
  int r, g, b;
};

int RgbDistance(Rgb a, Rgb b);
// (dY² + dU²) + (dY² + dV²) + (dU² + dV²) of two YUV triples.
int YuvDistance(Rgb yuvA, Rgb yuvB);
// YUV of an RGB pixel by the palette formula.
Rgb PixelYuv(Rgb rgb);
int NearestColourRgb(int r, int g, int b);
int NearestColourYuv(int r, int g, int b);
// Nearest of the colours 0, 11, 12, 15 by YuvDistance.
int NearestGrey(int r, int g, int b);
Rgb OrderedDither(Rgb pixel, int row, int column, int strength, int positive);
