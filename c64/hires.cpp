#include "c64/hires.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "c64/conversion_state.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"
#include "core/checks.h"
#include "core/colour_model.h"
#include "core/state.h"
#include "matching/matching_state.h"

namespace {

// Fit codes of a pixel: background, foreground, and (interlaced) the flicker average of the two.
constexpr int CodeBackground = 0, CodeForeground = 1, CodeAverage = 2;

// The candidate colours of one Process: the palette and the averages of every pair, each with its YUV (or Lab)
// triple, and the distance that YuvMode selects (yuvMode: the triples are compared, not the RGB).
struct HiresColours {
  ColourDistance distance;
  bool yuvMode;
  bool interlaced;
  Rgb rgb[16], yuv[16];
  Rgb averageRgb[16][16], averageYuv[16][16];
};

// The distance of a page: RGB, YUV or Lab.
ColourDistance DistanceOf(const HiresSettingsRecord& s) {
  return s.YuvMode == 2 ? ColourDistance::Lab : s.YuvMode ? ColourDistance::Yuv : ColourDistance::Rgb;
}

// The triple the fits compare besides the RGB: Lab for the Lab distance, else YUV.
ColourDistance TripleSpace(ColourDistance d) { return d == ColourDistance::Lab ? d : ColourDistance::Yuv; }

HiresColours MakeColours(const HiresSettingsRecord& s) {
  HiresColours c;
  c.distance = DistanceOf(s);
  c.yuvMode = c.distance != ColourDistance::Rgb;
  c.interlaced = s.Interlace == 1;
  const ColourDistance space = TripleSpace(c.distance);
  for (int i = 0; i < 16; ++i) {
    c.rgb[i] = PaletteRgb(i);
    c.yuv[i] = PaletteTriple(i, space);
  }
  for (int b = 0; b < 16; ++b)
    for (int f = 0; f < 16; ++f) {
      c.averageRgb[b][f] = {(c.rgb[b].r + c.rgb[f].r) / 2, (c.rgb[b].g + c.rgb[f].g) / 2,
                            (c.rgb[b].b + c.rgb[f].b) / 2};
      c.averageYuv[b][f] = DistanceTriple(c.averageRgb[b][f], space);
    }
  return c;
}

// PixelYuv is exact but slow (extended-precision rounding), PixelLab too; prepared pixels repeat a lot (after
// predither they are palette colours), so their triples are remembered in a small direct-mapped table per
// space (ProcessHires runs on one thread at a time: the user-interface thread).
struct YuvCache {
  static constexpr int Size = 4096;
  static constexpr uint32_t Empty = 0xFF000000u;  // no RGB word has a top byte
  uint32_t keys[Size];
  Rgb values[Size];
  YuvCache() { std::fill(keys, keys + Size, Empty); }
};

Rgb CachedTriple(Rgb c, ColourDistance space) {
  static YuvCache yuvCache, labCache;
  YuvCache& cache = space == ColourDistance::Lab ? labCache : yuvCache;
  const uint32_t key = RgbWord(c.r, c.g, c.b);
  const uint32_t slot = (key * 2654435761u) >> 20;
  if (cache.keys[slot] != key) cache.keys[slot] = key, cache.values[slot] = DistanceTriple(c, space);
  return cache.values[slot];
}

// One conversion: its settings, its entries, the candidate colours and where the results go.
struct Fit {
  const HiresSettingsRecord& s;
  int entries;
  const HiresColours& c;
  const HiresTarget& t;
};

// A prepared pixel with its YUV, so every candidate is measured against the same value.
struct Pixel {
  Rgb rgb, yuv;
};

Pixel MeasuredPixel(const HiresColours& c, Rgb rgb) { return {rgb, CachedTriple(rgb, TripleSpace(c.distance))}; }

int Distance(const HiresColours& c, const Pixel& p, Rgb rgb, Rgb yuv) {
  return c.yuvMode ? YuvDistance(p.yuv, yuv) : RgbDistance(p.rgb, rgb);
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

void SetCodeBits(const Fit& fit, int entry, int y, int x, int code) {
  const int bit = 128 >> x, at = entry * 8 + y;
  if (!fit.c.interlaced) {
    if (code == CodeForeground) fit.t.charset[at] |= bit;
    return;
  }
  if (code != CodeBackground) fit.t.charsetA[at] |= bit;
  if (code == CodeForeground) fit.t.charsetB[at] |= bit;
}

// The ordered kind of the prepared pixels: block diffusion prepares them with the positive offsets.
Dither PrepassDither(Dither kind) { return kind == Dither::BlockDiffusion ? Dither::Positive : kind; }

// The pixel of a fit's source, with the page's ordered dither when the fit asks for it.
Pixel PreparedPixel(const Fit& fit, const uint32_t* source, int entry, int y, int x, bool orderedDither) {
  Rgb p = RgbOf(source[entry * 64 + y * 8 + x]);
  if (orderedDither) p = OrderedDither(p, y, x, fit.s.DitherStrength, PrepassDither(fit.s.DitherKind));
  return MeasuredPixel(fit.c, p);
}

// The nearest palette colour by the page's distance, the pixel's triple taken from the cache.
int NearestPaletteColour(ColourDistance distance, Rgb p) {
  if (distance == ColourDistance::Rgb) return NearestColourRgb(p.r, p.g, p.b);
  if (distance == ColourDistance::Yuv) return NearestColourToYuv(CachedTriple(p, distance));
  return NearestColourToTriple(CachedTriple(p, distance), distance);
}

// In-block error diffusion of the colour model over one entry, every visited pixel becoming the colour
// choose(y, x, value) returns.
template <class Choose>
void DiffuseBlock(int strength, const uint32_t* source, uint32_t* out, int entry, bool spread, Choose choose) {
  SampleBlock b = SamplesOf(source + entry * 64, false);
  BlockDiffuse(b.s, b.width, strength, true, spread,
               [&](Rgb value, int y, int x) { return choose(y, x, value); });
  StoreSamples(b, out + entry * 64);
}

// Two-colour fit with the page's D021 and D800, plain or through a diffusion grid.
void TwoColourFit(const Fit& fit, const uint32_t* source, uint32_t* out, bool orderedDither) {
  const HiresColours& c = fit.c;
  const int b = fit.s.D021, f = fit.s.D800;
  for (int e = 0; e < fit.entries; ++e)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int code = CodeOf(c, PreparedPixel(fit, source, e, y, x, orderedDither), b, f);
        out[e * 64 + y * 8 + x] = WordOf(CodeColour(c, code, b, f));
        SetCodeBits(fit, e, y, x, code);
      }
}

void DiffusedTwoColourFit(const Fit& fit, const uint32_t* source, uint32_t* out, bool spread) {
  const HiresColours& c = fit.c;
  const int b = fit.s.D021, f = fit.s.D800;
  for (int e = 0; e < fit.entries; ++e)
    DiffuseBlock(fit.s.DitherStrength, source, out, e, spread, [&](int y, int x, Rgb value) {
      const int code = CodeOf(c, MeasuredPixel(c, value), b, f);
      SetCodeBits(fit, e, y, x, code);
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
          const Rgb m{first[i], second[i], third[i]};
          const int average = c.yuvMode ? YuvDistance(m, a) : RgbDistance(m, a);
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
void PerCharacterFit(const Fit& fit, const uint32_t* source, uint32_t* out, bool orderedDither) {
  static int32_t costs[MaxEntries][16][16];
  static uint8_t bestForeground[MaxEntries][16];
  const HiresColours& c = fit.c;
  const int entries = fit.entries;
  for (int e = 0; e < entries; ++e) {
    Pixel pixels[64];
    for (int i = 0; i < 64; ++i) pixels[i] = PreparedPixel(fit, source, e, i / 8, i % 8, orderedDither);
    EntryCosts(c, pixels, costs[e]);
    for (int b = 0; b < 16; ++b) {
      int best = 0;
      for (int f = 1; f < 16; ++f)
        if (costs[e][b][f] < costs[e][b][best]) best = f;
      bestForeground[e][b] = uint8_t(best);
    }
  }
  int d021 = fit.s.ForcedD021;
  if (fit.s.ForceD021 != 1) {
    int64_t bestTotal = 0;
    for (int b = 0; b < 16; ++b) {
      int64_t total = 0;
      for (int e = 0; e < entries; ++e) total += costs[e][b][bestForeground[e][b]];
      if (b == 0 || total < bestTotal) bestTotal = total, d021 = b;
    }
  }
  for (int e = 0; e < entries; ++e) {
    const int f = bestForeground[e][d021];
    fit.t.charColours[e] = f;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int code = CodeOf(c, PreparedPixel(fit, source, e, y, x, orderedDither), d021, f);
        out[e * 64 + y * 8 + x] = WordOf(CodeColour(c, code, d021, f));
        SetCodeBits(fit, e, y, x, code);
      }
  }
  fit.t.charColours[256] = d021;
}

// The blur the rendition error sees, within one block: weight[p][q] of pixel q in the 5 x 5 mean around pixel
// p, the edge pixels repeated.
struct InBlockBlur {
  double weight[64][64];
  InBlockBlur() {
    double w[8][8] = {};
    for (int p = 0; p < 8; ++p)
      for (int d = -2; d <= 2; ++d) w[p][std::clamp(p + d, 0, 7)] += 0.2;
    for (int p = 0; p < 64; ++p)
      for (int q = 0; q < 64; ++q) weight[p][q] = w[p / 8][q / 8] * w[p % 8][q % 8];
  }
};
const InBlockBlur kBlur;

// The blurred RGB of one block of 64 words.
void BlurredRgb(const uint32_t* block, double out[64][3]) {
  for (int p = 0; p < 64; ++p) {
    out[p][0] = out[p][1] = out[p][2] = 0;
    for (int q = 0; q < 64; ++q) {
      const double w = kBlur.weight[p][q];
      if (w == 0) continue;
      const Rgb c = RgbOf(block[q]);
      out[p][0] += w * c.r, out[p][1] += w * c.g, out[p][2] += w * c.b;
    }
  }
}

// The inner product of the blurred fit: u . v + 5 Y(u) Y(v), brightness counted well above colour (with less
// weight the brightness error of the rendition rises faster than its colour error falls).
double BlurDot(const double* u, const double* v) {
  const double yu = 0.299 * u[0] + 0.587 * u[1] + 0.114 * u[2], yv = 0.299 * v[0] + 0.587 * v[1] + 0.114 * v[2];
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2] + 5.0 * yu * yv;
}

// Between the colours b and f a blurred pixel is b + a (f - b), a the blurred share of 1-bits; with d = f - b
// its error (BlurDot) from a blurred source pixel s is |d|^2 (a - t)^2 + |r|^2 - |d|^2 t^2, r = s - b and
// t = r . d / |d|^2.
struct Blend {
  double d[3], dd;
  Blend(Rgb b, Rgb f) : d{double(f.r - b.r), double(f.g - b.g), double(f.b - b.b)}, dd(BlurDot(d, d)) {}
};

// A blurred pixel of a block's bits takes a in steps of 1 / 25 only: rounding to them adds |d|^2 / (25^2 x 12)
// on average, which keeps two far colours from looking as good as two near ones for a shade between.
constexpr double kLattice = 1.0 / (625.0 * 12.0);

// How many foregrounds of an entry, the best by the blurred colour choice, are fitted to find the one whose
// fitted block comes nearest.
constexpr int kCandidates = 3;

// The colours by the blurred blocks: for each entry and pair (b, f) the error of the best blend, a in 0..1, at
// every blurred source pixel (with the rounding to steps); the background with the least total of each entry's
// best foreground (unless forced) into charColours[256], and each entry's kCandidates best foregrounds for it,
// best first.
void BlurredColourChoice(const Fit& fit, const uint32_t* source, int candidates[][kCandidates]) {
  static double costs[MaxEntries][16][16];
  for (int e = 0; e < fit.entries; ++e) {
    double blurred[64][3];
    BlurredRgb(source + e * 64, blurred);
    for (int b = 0; b < 16; ++b)
      for (int f = b; f < 16; ++f) {
        const Rgb cb = fit.c.rgb[b];
        const Blend blend(cb, fit.c.rgb[f]);
        double sum = 0;
        for (const double* s : blurred) {
          const double r[3] = {s[0] - cb.r, s[1] - cb.g, s[2] - cb.b};
          const double rd = BlurDot(r, blend.d), a = blend.dd > 0 ? std::clamp(rd / blend.dd, 0.0, 1.0) : 0.0;
          sum += BlurDot(r, r) - 2.0 * a * rd + a * a * blend.dd + kLattice * blend.dd;
        }
        costs[e][b][f] = costs[e][f][b] = sum;
      }
  }
  // The foregrounds of entry e over background b, least cost first (the lower colour first among equals).
  const auto ranked = [&](int e, int b) {
    std::array<int, 16> order;
    for (int f = 0; f < 16; ++f) order[f] = f;
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return costs[e][b][x] < costs[e][b][y]; });
    return order;
  };
  int d021 = fit.s.ForcedD021;
  if (fit.s.ForceD021 != 1) {
    double bestTotal = 0;
    for (int b = 0; b < 16; ++b) {
      double total = 0;
      for (int e = 0; e < fit.entries; ++e) total += *std::min_element(costs[e][b], costs[e][b] + 16);
      if (b == 0 || total < bestTotal) bestTotal = total, d021 = b;
    }
  }
  for (int e = 0; e < fit.entries; ++e) {
    const std::array<int, 16> order = ranked(e, d021);
    std::copy_n(order.begin(), kCandidates, candidates[e]);
  }
  fit.t.charColours[256] = d021;
}

// Non-interlaced: entry e fitted to the background b and foreground f into `block` (64 words): the source
// diffused into the two, then the bits improved one pixel at a time, each flip kept when it brings the blurred
// block nearer the blurred source (the sum over the block of (a - t)^2), up to 8 passes. Returns the error of
// the block (BlurDot over its blurred pixels).
double FitBlurred(const Fit& fit, const uint32_t* source, int e, int b, int f, uint32_t block[64]) {
  const HiresColours& c = fit.c;
  SampleBlock samples = SamplesOf(source + e * 64, false);
  BlockDiffuse(samples.s, samples.width, fit.s.DitherStrength, true, true,
               [&](Rgb value, int, int) { return CodeColour(c, CodeOf(c, MeasuredPixel(c, value), b, f), b, f); });
  StoreSamples(samples, block);
  const Rgb cb = c.rgb[b], cf = c.rgb[f];
  const Blend blend(cb, cf);
  double blurred[64][3], r[64][3], t[64], a[64] = {};
  BlurredRgb(source + e * 64, blurred);
  for (int p = 0; p < 64; ++p) {
    r[p][0] = blurred[p][0] - cb.r, r[p][1] = blurred[p][1] - cb.g, r[p][2] = blurred[p][2] - cb.b;
    t[p] = blend.dd > 0 ? BlurDot(r[p], blend.d) / blend.dd : 0.0;
  }
  bool bits[64];
  for (int q = 0; q < 64; ++q) bits[q] = blend.dd > 0 && block[q] == WordOf(cf);
  for (int q = 0; q < 64; ++q)
    if (bits[q])
      for (int p = 0; p < 64; ++p) a[p] += kBlur.weight[p][q];
  for (int pass = 0; pass < 8 && blend.dd > 0; ++pass) {
    bool changed = false;
    for (int q = 0; q < 64; ++q) {
      const double sign = bits[q] ? -1.0 : 1.0;
      double delta = 0;
      for (int p = 0; p < 64; ++p) {
        const double da = sign * kBlur.weight[p][q];
        delta += da * (2.0 * (a[p] - t[p]) + da);
      }
      if (delta >= -1e-12) continue;
      bits[q] = !bits[q];
      changed = true;
      for (int p = 0; p < 64; ++p) a[p] += sign * kBlur.weight[p][q];
    }
    if (!changed) break;
  }
  double error = 0;
  for (int p = 0; p < 64; ++p) {
    block[p] = WordOf(bits[p] ? cf : cb);
    error += BlurDot(r[p], r[p]) - 2.0 * a[p] * t[p] * blend.dd + a[p] * a[p] * blend.dd;
  }
  return error;
}

// A colour per character fitted as the eye sees it: the colours by BlurredColourChoice, then non-interlaced each
// entry fitted (FitBlurred) with each of its candidate foregrounds, the nearest kept; interlaced, the source
// diffused into the background, the first candidate and their average.
void BlurredPerCharacterFit(const Fit& fit, const uint32_t* source, uint32_t* out) {
  static int candidates[MaxEntries][kCandidates];
  BlurredColourChoice(fit, source, candidates);
  const HiresColours& c = fit.c;
  const int b = fit.t.charColours[256];
  for (int e = 0; e < fit.entries; ++e) {
    if (c.interlaced) {
      const int f = fit.t.charColours[e] = candidates[e][0];
      DiffuseBlock(fit.s.DitherStrength, source, out, e, true, [&](int y, int x, Rgb value) {
        const int code = CodeOf(c, MeasuredPixel(c, value), b, f);
        SetCodeBits(fit, e, y, x, code);
        return CodeColour(c, code, b, f);
      });
      continue;
    }
    double bestError = 0;
    for (int k = 0; k < kCandidates; ++k) {
      uint32_t block[64];
      const double error = FitBlurred(fit, source, e, b, candidates[e][k], block);
      if (k > 0 && error >= bestError) continue;
      bestError = error;
      fit.t.charColours[e] = candidates[e][k];
      std::copy_n(block, 64, out + e * 64);
    }
    const uint32_t foreground = WordOf(c.rgb[fit.t.charColours[e]]);
    for (int y = 0; y < 8; ++y) {
      int row = 0;
      for (int x = 0; x < 8; ++x)
        if (out[e * 64 + y * 8 + x] == foreground && fit.t.charColours[e] != b) row |= 128 >> x;
      fit.t.charset[e * 8 + y] = row;
    }
  }
}

// Moves the flicker phase of the interlaced sets: rows 0, 2, 4, 6 swapped between the sets, then columns 1, 3,
// 5, 7 (bits 0x55).
void FlickerReduction(const Fit& fit) {
  ReduceFlicker(fit.t.charsetA.data(), fit.t.charsetB.data(), fit.s.YFlicker == 1, fit.s.XFlicker == 1, 0xAA);
}

}  // namespace

void PreditherHires(const HiresSettingsRecord& s, int entries, std::span<const uint32_t> source,
                    std::span<uint32_t> prepared) {
  PELKORA_ASSERT(entries >= 0 && source.size() >= size_t(entries) * 64 && prepared.size() >= size_t(entries) * 64);
  const ColourDistance distance = DistanceOf(s);
  for (int e = 0; e < entries; ++e) {
    if (s.DitherKind == Dither::BlockDiffusion) {
      DiffuseBlock(s.DitherStrength, source.data(), prepared.data(), e, s.DitherOn == 1,
                   [distance](int, int, Rgb value) { return PaletteRgb(NearestPaletteColour(distance, value)); });
      continue;
    }
    SampleBlock b = SamplesOf(source.data() + e * 64, false);
    if (s.DitherOn == 1) DitherSamples(b, s.DitherStrength, s.DitherKind);
    for (Rgb& p : b.s) p = PaletteRgb(NearestPaletteColour(distance, p));
    StoreSamples(b, prepared.data() + e * 64);
  }
}

void ConvertHires(const HiresSettingsRecord& s, int entries, std::span<const uint32_t> source,
                  const HiresTarget& t) {
  PELKORA_ASSERT(entries >= 0 && entries <= MaxEntries && source.size() >= size_t(entries) * 64);
  PELKORA_ASSERT(t.prepared.size() == size_t(MaxEntries) * 64 && t.result.size() == size_t(MaxEntries) * 64);
  PELKORA_ASSERT(t.charset.size() == 2048 && t.charsetA.size() == 2048 && t.charsetB.size() == 2048);
  PELKORA_ASSERT(t.charColours.size() >= 257);
  for (std::span<uint32_t> blocks : {t.prepared, t.result}) std::fill(blocks.begin(), blocks.end(), 0u);
  for (std::span<int32_t> set : {t.charset, t.charsetA, t.charsetB}) std::fill(set.begin(), set.end(), 0);
  const HiresColours colours = MakeColours(s);
  const Fit fit{s, entries, colours, t};

  if (s.DitherOn == 1 && s.TwoColour == 0 && s.DitherKind == Dither::BlockDiffusion) {
    PreditherHires(s, entries, source, t.prepared);
    if (s.Predither == 1) {
      PerCharacterFit(fit, t.prepared.data(), t.result.data(), false);
    } else {
      // Without Predither the source is fitted as the eye sees it (BlurredPerCharacterFit).
      BlurredPerCharacterFit(fit, source.data(), t.result.data());
    }
    FlickerReduction(fit);
    return;
  }
  if (s.Predither == 1) PreditherHires(s, entries, source, t.prepared);
  const uint32_t* from = s.Predither == 1 ? t.prepared.data() : source.data();
  uint32_t* out = s.Predither == 1 ? t.result.data() : t.prepared.data();
  const bool orderedDither = s.Predither == 0 && s.DitherOn == 1;
  if (s.TwoColour == 1) {
    if (s.DitherKind == Dither::BlockDiffusion) {
      DiffusedTwoColourFit(fit, from, out, s.Predither == 0 && s.DitherOn == 1);
    } else {
      TwoColourFit(fit, from, out, orderedDither);
      FlickerReduction(fit);
    }
  } else {
    PerCharacterFit(fit, from, out, orderedDither);
    FlickerReduction(fit);
  }
  if (s.Predither != 1) std::copy_n(t.prepared.begin(), size_t(64) * entries, t.result.begin());
}

void PreditherBlocks() { PreditherHires(HiresSettings, CodebookSize, C64SourceBlocks, C64PreparedBlocks); }

namespace {

struct Lab {
  double l, a, b;
};

// A result holds few colours (the palette and averages of two), so their Lab is remembered (the user-interface
// thread's, like ProcessHires).
Lab LabOfWord(uint32_t word) {
  static constexpr int Size = 1024;
  static uint32_t keys[Size];
  static Lab values[Size];
  static bool filled[Size];
  const uint32_t slot = (word * 2654435761u) >> 22;
  if (!filled[slot] || keys[slot] != word) {
    double lab[3];
    CieLab(RedOf(word), GreenOf(word), BlueOf(word), lab);
    keys[slot] = word, values[slot] = {lab[0], lab[1], lab[2]}, filled[slot] = true;
  }
  return values[slot];
}

// A block's Lab blurred over 5 x 5 pixels inside the block, rows then columns, the edge pixels repeated.
void BlurredBlockLab(const uint32_t* block, Lab out[64]) {
  Lab lab[64], rows[64];
  for (int i = 0; i < 64; ++i) lab[i] = LabOfWord(block[i]);
  auto blur = [](const Lab* in, Lab* to, int step, int across) {
    for (int line = 0; line < 8; ++line)
      for (int k = 0; k < 8; ++k) {
        Lab sum{0, 0, 0};
        for (int d = -2; d <= 2; ++d) {
          const Lab& p = in[line * across + std::clamp(k + d, 0, 7) * step];
          sum.l += p.l, sum.a += p.a, sum.b += p.b;
        }
        to[line * across + k * step] = {sum.l / 5, sum.a / 5, sum.b / 5};
      }
  };
  blur(lab, rows, 1, 8);
  blur(rows, out, 8, 1);
}

double BlurredDistance(const Lab source[64], const uint32_t* shown) {
  Lab s[64];
  BlurredBlockLab(shown, s);
  double sum = 0;
  for (int i = 0; i < 64; ++i) {
    const double dl = source[i].l - s[i].l, da = source[i].a - s[i].a, db = source[i].b - s[i].b;
    sum += std::sqrt(dl * dl + da * da + db * db);
  }
  return sum;
}

}  // namespace

double BlockRenditionError(const uint32_t* source, const uint32_t* shown) {
  Lab s[64];
  BlurredBlockLab(source, s);
  return BlurredDistance(s, shown);
}

HiresColourChoice FindHiresColours(const HiresSettingsRecord& settings, int entries, std::span<const uint32_t> source,
                                   std::span<const int64_t> uses) {
  PELKORA_ASSERT(entries >= 0 && entries <= MaxEntries && uses.size() >= size_t(entries));
  static uint32_t prepared[MaxEntries * 64], result[MaxEntries * 64];
  static int32_t charset[2048], charsetA[2048], charsetB[2048], charColours[512];
  const HiresTarget scratch{prepared, result, charset, charsetA, charsetB, charColours};
  std::vector<Lab> blurred(size_t(entries) * 64);
  std::vector<int64_t> weight(uses.begin(), uses.begin() + entries);
  if (std::all_of(weight.begin(), weight.end(), [](int64_t u) { return u == 0; }))
    std::fill(weight.begin(), weight.end(), 1);
  for (int e = 0; e < entries; ++e)
    if (weight[e] > 0) BlurredBlockLab(source.data() + e * 64, &blurred[size_t(e) * 64]);

  auto error = [&](const HiresSettingsRecord& s) {
    ConvertHires(s, entries, source, scratch);
    double total = 0;
    for (int e = 0; e < entries; ++e)
      if (weight[e] > 0) total += double(weight[e]) * BlurredDistance(&blurred[size_t(e) * 64], result + e * 64);
    return total;
  };
  HiresSettingsRecord s = settings;
  s.FindColours = 0;
  HiresColourChoice best{settings.D021, settings.D800};
  double bestError = 0;
  const bool twoColour = settings.TwoColour == 1;
  if (!twoColour) s.ForceD021 = 1;
  for (int b = 0; b < 16; ++b)
    for (int f = 0; f < (twoColour ? 16 : 1); ++f) {
      if (twoColour) s.D021 = b, s.D800 = f;
      else s.ForcedD021 = b;
      const double e = error(s);
      if ((b == 0 && f == 0) || e < bestError) bestError = e, best = {b, twoColour ? f : settings.D800};
    }
  return best;
}

void ProcessHires() {
  HiresSettingsRecord s = HiresSettings;
  if (s.FindColours == 1 && (s.TwoColour == 1 || s.ForceD021 == 0)) {
    int64_t uses[MaxEntries];
    CountEntryUses(uses);
    const HiresColourChoice found = FindHiresColours(s, CodebookSize, C64SourceBlocks, uses);
    if (s.TwoColour == 1) {
      // The window shows the pair found in its spins, and the exports read it there.
      s.D021 = HiresSettings.D021 = found.d021;
      s.D800 = HiresSettings.D800 = found.d800;
    } else {
      s.ForceD021 = 1;
      s.ForcedD021 = found.d021;
    }
  }
  ConvertHires(s, CodebookSize, C64SourceBlocks,
               {C64PreparedBlocks, C64ResultBlocks, HiresCharset, HiresCharsetA, HiresCharsetB, HiresCharColours});
}
