// C64 colour distances, nearest-colour searches and ordered dither (see colour_model.h).
#include "core/colour_model.h"

#include <algorithm>

#include "core/state.h"
#include "core/yuv.h"

namespace {

// First of `count` palette colours with the least YuvDistance to `yuv`; a later one wins only when strictly
// nearer.
int NearestYuvAmong(Rgb yuv, const int* candidates, int count) {
  int best = candidates[0];
  int bestDistance = YuvDistance(yuv, PaletteYuv(best));
  for (int k = 1; k < count; ++k) {
    const int i = candidates[k];
    const int d = YuvDistance(yuv, PaletteYuv(i));
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

constexpr int kAllColours[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int kGreys[4] = {0, 11, 12, 15};

}  // namespace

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

int NearestColourToYuv(Rgb yuv) { return NearestYuvAmong(yuv, kAllColours, 16); }

int NearestGrey(int r, int g, int b) { return NearestYuvAmong(PixelYuv({r, g, b}), kGreys, 4); }

Rgb OrderedDither(Rgb p, int row, int column, int strength, Dither kind) {
  const int m = DitherMatrix1[(row & 3) * 4 + (column & 3)];
  if (kind == Dither::Centred) {
    // Division toward zero keeps the offsets symmetric when strength is 0.
    const int c = (2 * m - 15) * (1 << strength) / 2;
    auto add = [c](int v) { return std::clamp(v + c, 0, 255); };
    return {add(p.r), add(p.g), add(p.b)};
  }
  const int t = m << strength;
  if (kind == Dither::Positive) return {std::min(p.r + t, 255), std::min(p.g + t, 255), std::min(p.b + t, 255)};
  return {std::max(p.r - t, 0), std::max(p.g - t, 0), std::max(p.b - t, 0)};
}
