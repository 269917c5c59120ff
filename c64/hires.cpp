#include "c64/hires.h"

#include <algorithm>
#include <cstring>

#include "app/state.h"
#include "c64/colour_model.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"

namespace {

// Fit codes of a pixel: background, foreground, and (interlaced) the flicker average of the two.
constexpr int CodeBackground = 0, CodeForeground = 1, CodeAverage = 2;

Rgb RgbOfWord(uint32_t w) { return {RedOf(w), GreenOf(w), BlueOf(w)}; }
uint32_t WordOfRgb(Rgb c) { return RgbWord(c.r, c.g, c.b); }
int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The candidate colours of one Process: the palette and the averages of every pair, each with its YUV, and
// the distance that YuvMode selects.
struct HiresColours {
  int yuvMode;
  bool interlaced;
  Rgb rgb[16], yuv[16];
  Rgb averageRgb[16][16], averageYuv[16][16];
};

HiresColours MakeColours() {
  HiresColours c;
  c.yuvMode = HiresSettings.YuvMode;
  c.interlaced = HiresSettings.Interlace == 1;
  for (int i = 0; i < 16; ++i) {
    c.rgb[i] = {C64PaletteR[i], C64PaletteG[i], C64PaletteB[i]};
    c.yuv[i] = {C64PaletteY[i], C64PaletteU[i], C64PaletteV[i]};
  }
  for (int b = 0; b < 16; ++b)
    for (int f = 0; f < 16; ++f) {
      c.averageRgb[b][f] = {(c.rgb[b].r + c.rgb[f].r) / 2, (c.rgb[b].g + c.rgb[f].g) / 2,
                            (c.rgb[b].b + c.rgb[f].b) / 2};
      c.averageYuv[b][f] = PixelYuv(c.averageRgb[b][f]);
    }
  return c;
}

// The distances of the colour model, inlined so the exhaustive search can run them over whole blocks.
inline int Square(int v) { return v * v; }
inline int RgbDist(Rgb a, Rgb b) { return Square(a.r - b.r) + Square(a.g - b.g) + Square(a.b - b.b); }
inline int YuvDist(Rgb a, Rgb b) {
  const int dy = Square(a.r - b.r), du = Square(a.g - b.g), dv = Square(a.b - b.b);
  return (dy + du) + (dy + dv) + (du + dv);
}

// PixelYuv is exact but slow (extended-precision rounding); prepared pixels repeat a lot (after predither
// they are palette colours), so their YUV is remembered in a small direct-mapped table (ProcessHires runs on
// one thread at a time: the user-interface thread).
struct YuvCache {
  static constexpr int Size = 4096;
  static constexpr uint32_t Empty = 0xFF000000u;  // no RGB word has a top byte
  uint32_t keys[Size];
  Rgb values[Size];
  YuvCache() { std::fill(keys, keys + Size, Empty); }
};

Rgb CachedYuv(Rgb c) {
  static YuvCache cache;
  const uint32_t key = RgbWord(c.r, c.g, c.b);
  const uint32_t slot = (key * 2654435761u) >> 20;
  if (cache.keys[slot] != key) cache.keys[slot] = key, cache.values[slot] = PixelYuv(c);
  return cache.values[slot];
}

// A prepared pixel with its YUV, so every candidate is measured against the same value.
struct Pixel {
  Rgb rgb, yuv;
};

Pixel MeasuredPixel(Rgb rgb) { return {rgb, CachedYuv(rgb)}; }

int Distance(const HiresColours& c, const Pixel& p, Rgb rgb, Rgb yuv) {
  return c.yuvMode ? YuvDist(p.yuv, yuv) : RgbDist(p.rgb, rgb);
}
int PaletteDistance(const HiresColours& c, const Pixel& p, int colour) {
  return Distance(c, p, c.rgb[colour], c.yuv[colour]);
}
int AverageDistance(const HiresColours& c, const Pixel& p, int b, int f) {
  return Distance(c, p, c.averageRgb[b][f], c.averageYuv[b][f]);
}

// Non-interlaced: foreground only when strictly nearer. Interlaced: background, then foreground, then the
// average, a later candidate only when strictly nearer.
int CodeOf(const HiresColours& c, const Pixel& p, int b, int f) {
  const int db = PaletteDistance(c, p, b), df = PaletteDistance(c, p, f);
  if (!c.interlaced) return df < db ? CodeForeground : CodeBackground;
  int code = CodeBackground, best = db;
  if (df < best) code = CodeForeground, best = df;
  if (AverageDistance(c, p, b, f) < best) code = CodeAverage;
  return code;
}

Rgb CodeColour(const HiresColours& c, int code, int b, int f) {
  return code == CodeBackground ? c.rgb[b] : code == CodeForeground ? c.rgb[f] : c.averageRgb[b][f];
}

void SetCodeBits(const HiresColours& c, int entry, int y, int x, int code) {
  const int bit = 128 >> x, at = entry * 8 + y;
  if (!c.interlaced) {
    if (code == CodeForeground) HiresCharset[at] |= bit;
    return;
  }
  if (code != CodeBackground) HiresCharsetA[at] |= bit;
  if (code == CodeForeground) HiresCharsetB[at] |= bit;
}

// The pixel of a fit's source, with the page's ordered dither when the fit asks for it.
Pixel PreparedPixel(const uint32_t* source, int entry, int y, int x, bool orderedDither) {
  Rgb p = RgbOfWord(source[entry * 64 + y * 8 + x]);
  if (orderedDither)
    p = OrderedDither(p, y, x, HiresSettings.DitherStrength, HiresSettings.DitherKind != 0 ? 1 : 0);
  return MeasuredPixel(p);
}

// NearestColourYuv / NearestColourRgb of the page's distance: lowest index among the nearest.
int NearestPaletteColour(Rgb p) {
  if (!HiresSettings.YuvMode) return NearestColourRgb(p.r, p.g, p.b);
  const Rgb yuv = CachedYuv(p);
  int best = 0, bestDistance = YuvDist(yuv, {C64PaletteY[0], C64PaletteU[0], C64PaletteV[0]});
  for (int i = 1; i < 16; ++i) {
    const int d = YuvDist(yuv, {C64PaletteY[i], C64PaletteU[i], C64PaletteV[i]});
    if (d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// In-block error diffusion over one entry: grid columns 8..15 and row 8 only catch the spill of the edge
// pixels. choose(y, x, value) returns the colour written into the grid for the visited pixel.
template <class Choose>
void DiffuseBlock(const uint32_t* source, uint32_t* out, int entry, bool spread, Choose choose) {
  Rgb grid[9 * 16] = {};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) grid[y * 16 + x] = RgbOfWord(source[entry * 64 + y * 8 + x]);
  const int w = std::min(2 * HiresSettings.DitherStrength, 8), wd = w / 2;
  auto add = [](Rgb& n, Rgb e, int weight) {
    n = {Clamp255(n.r + e.r * weight), Clamp255(n.g + e.g * weight), Clamp255(n.b + e.b * weight)};
  };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      Rgb& cell = grid[y * 16 + x];
      const Rgb value = cell;
      const Rgb chosen = choose(y, x, value);
      cell = chosen;
      if (!spread) continue;
      const Rgb e = {(value.r - chosen.r) / 8, (value.g - chosen.g) / 8, (value.b - chosen.b) / 8};
      add(grid[y * 16 + x + 1], e, w);
      add(grid[y * 16 + x + 16], e, w);
      add(grid[y * 16 + x + 17], e, wd);
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) out[entry * 64 + y * 8 + x] = WordOfRgb(grid[y * 16 + x]);
}

// Two-colour fit with the page's D021 and D800, plain or through a diffusion grid.
void TwoColourFit(const HiresColours& c, const uint32_t* source, uint32_t* out, bool orderedDither) {
  const int b = HiresSettings.D021, f = HiresSettings.D800;
  for (int e = 0; e < CodebookSize; ++e)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int code = CodeOf(c, PreparedPixel(source, e, y, x, orderedDither), b, f);
        out[e * 64 + y * 8 + x] = WordOfRgb(CodeColour(c, code, b, f));
        SetCodeBits(c, e, y, x, code);
      }
}

void DiffusedTwoColourFit(const HiresColours& c, const uint32_t* source, uint32_t* out, bool spread) {
  const int b = HiresSettings.D021, f = HiresSettings.D800;
  for (int e = 0; e < CodebookSize; ++e)
    DiffuseBlock(source, out, e, spread, [&](int y, int x, Rgb value) {
      const int code = CodeOf(c, MeasuredPixel(value), b, f);
      SetCodeBits(c, e, y, x, code);
      return CodeColour(c, code, b, f);
    });
}

// E(e, b, f) for every pair: per pixel the least of its distances to b, f and (interlaced) their average. The
// per-pixel distances to the palette are computed once per entry; since the average of b and f is that of f
// and b, each unordered pair is summed once.
void EntryCosts(const HiresColours& c, const Pixel pixels[64], int32_t costs[16][16]) {
  int32_t palette[16][64];
  for (int k = 0; k < 16; ++k)
    for (int i = 0; i < 64; ++i) palette[k][i] = PaletteDistance(c, pixels[i], k);
  int32_t first[64], second[64], third[64];
  for (int i = 0; i < 64; ++i) {
    const Rgb p = c.yuvMode ? pixels[i].yuv : pixels[i].rgb;
    first[i] = p.r, second[i] = p.g, third[i] = p.b;
  }
  for (int b = 0; b < 16; ++b)
    for (int f = b; f < 16; ++f) {
      int32_t sum = 0;
      if (c.interlaced) {
        const Rgb a = c.yuvMode ? c.averageYuv[b][f] : c.averageRgb[b][f];
        for (int i = 0; i < 64; ++i) {
          const int d1 = Square(first[i] - a.r), d2 = Square(second[i] - a.g), d3 = Square(third[i] - a.b);
          const int average = c.yuvMode ? (d1 + d2) + (d1 + d3) + (d2 + d3) : d1 + d2 + d3;
          sum += std::min(std::min(palette[b][i], palette[f][i]), average);
        }
      } else {
        for (int i = 0; i < 64; ++i) sum += std::min(palette[b][i], palette[f][i]);
      }
      costs[b][f] = costs[f][b] = sum;
    }
}

// Per-character fit: the D021 that gives the least total over all entries (unless forced), then
// each entry's best foreground for it.
void PerCharacterFit(const HiresColours& c, const uint32_t* source, uint32_t* out, bool orderedDither) {
  static int32_t costs[MaxEntries][16][16];
  static uint8_t bestForeground[MaxEntries][16];
  const int entries = CodebookSize;
  for (int e = 0; e < entries; ++e) {
    Pixel pixels[64];
    for (int i = 0; i < 64; ++i) pixels[i] = PreparedPixel(source, e, i / 8, i % 8, orderedDither);
    EntryCosts(c, pixels, costs[e]);
    for (int b = 0; b < 16; ++b) {
      int best = 0;
      for (int f = 1; f < 16; ++f)
        if (costs[e][b][f] < costs[e][b][best]) best = f;
      bestForeground[e][b] = uint8_t(best);
    }
  }
  int d021 = HiresSettings.ForcedD021;
  if (HiresSettings.ForceD021 != 1) {
    int64_t bestTotal = 0;
    for (int b = 0; b < 16; ++b) {
      int64_t total = 0;
      for (int e = 0; e < entries; ++e) total += costs[e][b][bestForeground[e][b]];
      if (b == 0 || total < bestTotal) bestTotal = total, d021 = b;
    }
  }
  for (int e = 0; e < entries; ++e) {
    const int f = bestForeground[e][d021];
    HiresCharColours[e] = f;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int code = CodeOf(c, PreparedPixel(source, e, y, x, orderedDither), d021, f);
        out[e * 64 + y * 8 + x] = WordOfRgb(CodeColour(c, code, d021, f));
        SetCodeBits(c, e, y, x, code);
      }
  }
  HiresCharColours[256] = d021;
}

// Moves the flicker phase of the interlaced sets: rows 0, 2, 4, 6 swapped between the sets, then columns 1, 3,
// 5, 7 (bits 0x55).
void FlickerReduction() {
  ReduceFlicker(HiresCharsetA, HiresCharsetB, HiresSettings.YFlicker == 1, HiresSettings.XFlicker == 1, 0xAA);
}

}  // namespace

void PreditherBlocks() {
  const HiresSettingsRecord& s = HiresSettings;
  for (int e = 0; e < CodebookSize; ++e) {
    if (s.DitherKind == 2) {
      DiffuseBlock(C64SourceBlocks, C64PreparedBlocks, e, s.DitherOn == 1, [](int, int, Rgb value) {
        const int k = NearestPaletteColour(value);
        return Rgb{C64PaletteR[k], C64PaletteG[k], C64PaletteB[k]};
      });
      continue;
    }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        Rgb p = RgbOfWord(C64SourceBlocks[e * 64 + y * 8 + x]);
        if (s.DitherOn == 1) p = OrderedDither(p, y, x, s.DitherStrength, s.DitherKind == 1 ? 1 : 0);
        C64PreparedBlocks[e * 64 + y * 8 + x] = C64Colour(NearestPaletteColour(p));
      }
  }
}

void ProcessHires() {
  const HiresSettingsRecord& s = HiresSettings;
  std::memset(C64PreparedBlocks, 0, sizeof C64PreparedBlocks);
  std::memset(C64ResultBlocks, 0, sizeof C64ResultBlocks);
  std::memset(HiresCharset, 0, sizeof HiresCharset);
  std::memset(HiresCharsetA, 0, sizeof HiresCharsetA);
  std::memset(HiresCharsetB, 0, sizeof HiresCharsetB);
  const HiresColours colours = MakeColours();

  if (s.DitherOn == 1 && s.TwoColour == 0 && s.DitherKind == 2) {
    PreditherBlocks();
    PerCharacterFit(colours, C64PreparedBlocks, C64ResultBlocks, false);
    FlickerReduction();
    return;
  }
  if (s.Predither == 1) PreditherBlocks();
  const uint32_t* source = s.Predither == 1 ? C64PreparedBlocks : C64SourceBlocks;
  uint32_t* out = s.Predither == 1 ? C64ResultBlocks : C64PreparedBlocks;
  const bool orderedDither = s.Predither == 0 && s.DitherOn == 1;
  if (s.TwoColour == 1) {
    if (s.DitherKind == 2) {
      DiffusedTwoColourFit(colours, source, out, s.Predither == 0 && s.DitherOn == 1);
    } else {
      TwoColourFit(colours, source, out, orderedDither);
      FlickerReduction();
    }
  } else {
    PerCharacterFit(colours, source, out, orderedDither);
    FlickerReduction();
  }
  if (s.Predither != 1) std::memcpy(C64ResultBlocks, C64PreparedBlocks, sizeof(uint32_t) * 64 * CodebookSize);
}
