// C64 colour distances, nearest-colour searches and ordered dither (see colour_model.h).
#include "core/colour_model.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/state.h"
#include "core/yuv.h"

namespace {

// First of `count` palette colours (palette(i) gives colour i's triple) with the least distance to the triple;
// a later one wins only when strictly nearer.
template <class Palette>
int NearestAmong(Rgb triple, ColourDistance distance, Palette&& palette, const int* candidates, int count) {
  // Read before the loop starts, so count must be at least 1.
  int best = candidates[0];
  int bestDistance = TripleDistance(triple, palette(best), distance);
  for (int k = 1; k < count; ++k) {
    const int i = candidates[k];
    const int d = TripleDistance(triple, palette(i), distance);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

constexpr int kAllColours[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int kGreys[4] = {0, 11, 12, 15};

// Undoes the sRGB transfer curve for a channel of 0..255, giving 0..1. Dark values take the
// straight segment: 10 becomes 0.0392, below 0.04045, hence about 0.0030; 255 takes the power
// branch and gives 1.
double Linear(double v) {
  v /= 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Cube root for larger ratios, a straight line near zero. Both give 6/29 at the threshold
// 216/24389, so there is no jump, and t = 0 gives 16/116, which makes L* of black exactly 0.
double LabF(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }

// Lab of linear channels 0..1.
void LabOfLinear(double R, double G, double B, double* lab) {
  // Each sum is divided by the D65 white's value (1 for Y), so white yields ratios of about 1 and
  // its a* and b* vanish.
  const double X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / 0.95047;
  const double Y = 0.2126729 * R + 0.7151522 * G + 0.0721750 * B;
  const double Z = (0.0193339 * R + 0.1191920 * G + 0.9503041 * B) / 1.08883;
  const double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
  lab[0] = 116.0 * fy - 16.0;
  lab[1] = 500.0 * (fx - fy);
  lab[2] = 200.0 * (fy - fz);
}

}  // namespace

void CieLab(double r, double g, double b, double* lab) { LabOfLinear(Linear(r), Linear(g), Linear(b), lab); }

// Whole channels take their linear values from a table.
Rgb PixelLab(Rgb c) {
  // Filled on the first call and only read afterwards. The channels index it unchecked, so they
  // must be whole values 0..255.
  static const auto linear = [] {
    std::array<double, 256> t;
    for (int v = 0; v < 256; ++v) t[v] = Linear(v);
    return t;
  }();
  double lab[3];
  LabOfLinear(linear[c.r], linear[c.g], linear[c.b], lab);
  // The r, g, b fields now carry L*, a*, b*; the last two can be negative. White becomes {200, 0,
  // 0}.
  return {RoundHalfEven(2.0 * lab[0]), RoundHalfEven(2.0 * lab[1]), RoundHalfEven(2.0 * lab[2])};
}

Rgb PaletteLab(int colour) {
  static const auto table = [] {
    std::array<Rgb, 16> t;
    // Going through PixelLab gives palette and pixels the same rounding, so a pixel equal to a
    // palette colour is at distance 0.
    for (int i = 0; i < 16; ++i) t[i] = PixelLab(PaletteRgb(i));
    return t;
  }();
  return table[colour];
}

Rgb DistanceTriple(Rgb rgb, ColourDistance distance) {
  return distance == ColourDistance::Rgb ? rgb : distance == ColourDistance::Lab ? PixelLab(rgb) : PixelYuv(rgb);
}

Rgb PaletteTriple(int colour, ColourDistance distance) {
  return distance == ColourDistance::Rgb   ? PaletteRgb(colour)
         : distance == ColourDistance::Lab ? PaletteLab(colour)
                                           : PaletteYuv(colour);
}

int NearestColourToTriple(Rgb triple, ColourDistance distance) {
  return NearestAmong(triple, distance, [distance](int i) { return PaletteTriple(i, distance); }, kAllColours, 16);
}

int NearestColourBy(Rgb rgb, ColourDistance distance) {
  // The pixel must be converted first, because the search compares its triple directly with
  // palette triples of the same distance.
  return NearestColourToTriple(DistanceTriple(rgb, distance), distance);
}

Rgb PixelYuv(Rgb c) {
  using X = long double;
  const X r = c.r, g = c.g, b = c.b;
  return {RoundHalfEven(YuvSum(kYuvY, r, g, b)), RoundHalfEven(YuvSum(kYuvU, r, g, b)),
          RoundHalfEven(YuvSum(kYuvV, r, g, b))};
}

int NearestColourRgb(int r, int g, int b) {
  const Rgb c{r, g, b};
  int best = 0;
  int bestDistance = RgbDistance(c, PaletteRgb(0));
  for (int i = 1; i < 16; ++i) {
    int d = RgbDistance(c, PaletteRgb(i));
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

int NearestColourYuv(int r, int g, int b) { return NearestColourToYuv(PixelYuv({r, g, b})); }

int NearestColourToYuv(Rgb yuv) { return NearestAmong(yuv, ColourDistance::Yuv, PaletteYuv, kAllColours, 16); }

int NearestGrey(int r, int g, int b) { return NearestAmong(PixelYuv({r, g, b}), ColourDistance::Yuv, PaletteYuv, kGreys, 4); }

Rgb OrderedDither(Rgb p, int row, int column, int strength, Dither kind) {
  // The masks repeat the 4 x 4 matrix, so row 5 uses matrix row 1.
  const int m = DitherMatrix1[(row & 3) * 4 + (column & 3)];
  if (kind == Dither::Centred) {
    // Division toward zero keeps the offsets symmetric when strength is 0.
    const int c = (2 * m - 15) * (1 << strength) / 2;
    // With strength 0, m = 0 gives -15 / 2 = -7 and m = 15 gives +7; a right shift would give -8
    // and break the pairing.
    auto add = [c](int v) { return std::clamp(v + c, 0, 255); };
    return {add(p.r), add(p.g), add(p.b)};
  }
  // t is not negative, so each branch needs one clamp only. For m = 15 and strength 2, t = 60: a
  // channel of 230 becomes 255 or 170.
  const int t = m << strength;
  if (kind == Dither::Positive) return {std::min(p.r + t, 255), std::min(p.g + t, 255), std::min(p.b + t, 255)};
  return {std::max(p.r - t, 0), std::max(p.g - t, 0), std::max(p.b - t, 0)};
}
