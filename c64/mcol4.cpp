// "Char Mcol 4": grey levels, dither or block diffusion onto the four greys, and the charset packing.
#include "c64/mcol4.h"

#include <algorithm>

#include "c64/conversion_state.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"
#include "core/checks.h"
#include "core/state.h"
#include "core/yuv.h"
#include "matching/matching_state.h"

namespace {

// Bit-pair code of a grey in C64ResultBlocks, by its blue byte; -1 for any other value.
int GreyCode(uint32_t pixel) {
  // The blue byte alone identifies the grey because the four values differ. Light grey gives code
  // 0 (D021), dark grey 1 (D022), grey 2 (D023) and black 3 (colour RAM).
  switch (BlueOf(pixel)) {
    case 149: return 0;
    case 68: return 1;
    case 108: return 2;
    case 0: return 3;
    default: return -1;
  }
}

// NearestGrey of the grey (g, g, g), computed once per level; other colours go to NearestGrey itself.
struct GreyChoice {
  int table[256];
  GreyChoice() {
    for (int g = 0; g < 256; ++g) table[g] = NearestGrey(g, g, g);
  }
  Rgb operator()(Rgb c) const {
    // A grey sample indexes the table directly, so its level must lie in 0..255.
    const int k = (c.r == c.g && c.g == c.b) ? table[c.r] : NearestGrey(c.r, c.g, c.b);
    return {GreyPaletteR[k], GreyPaletteG[k], GreyPaletteB[k]};
  }
};

// Working colours of one entry: grey levels of the pixels or of the pairs.
SampleBlock GreySamples(const uint32_t* block, bool pairs, int colourMode) {
  SampleBlock b;
  b.width = pairs ? 4 : 8;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < b.width; ++x) {
      int g;
      if (!pairs) {
        const uint32_t p = block[y * 8 + x];
        if (colourMode == 0) {
          b.at(y, x) = RgbOf(p);
          continue;
        }
        g = GreyLevel(RedOf(p), GreenOf(p), BlueOf(p));
      } else {
        const uint32_t l = block[y * 8 + 2 * x], r = block[y * 8 + 2 * x + 1];
        g = colourMode == 0 ? (BlueOf(l) + BlueOf(r)) / 2
                           : (GreyLevel(RedOf(l), GreenOf(l), BlueOf(l)) + GreyLevel(RedOf(r), GreenOf(r), BlueOf(r))) / 2;
      }
      b.at(y, x) = {g, g, g};
    }
  return b;
}

// Position 0 is the leftmost pair, bits 7 and 6; code 2 at position 1 sets 2 << 4 = 32. Bits are
// only ORed in, so the byte must be cleared beforehand. A negative code leaves the pair at 0,
// which shows as D021.
void SetPair(int32_t& byte, int position, int code) {
  if (code >= 0) byte |= code << (6 - 2 * position);
}

// Even pixel columns into charsetA, odd ones into charsetB, then the flicker reduction.
void PackInterlaced(const Mcol4SettingsRecord& s, int entries, const Mcol4Target& t) {
  std::fill(t.charsetA.begin(), t.charsetA.end(), 0);
  std::fill(t.charsetB.begin(), t.charsetB.end(), 0);
  for (int i = 0; i < entries; ++i)
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < 8; ++x) {
        const std::span<int32_t> charset = (x & 1) ? t.charsetB : t.charsetA;
        SetPair(charset[i * 8 + r], x / 2, GreyCode(t.result[i * 64 + r * 8 + x]));
      }
  ReduceFlicker(t.charsetA.data(), t.charsetB.data(), s.YFlicker != 0, s.XFlicker != 0, 0xCC);
}

// Pairs of pixels into charset.
void PackPairs(int entries, const Mcol4Target& t) {
  std::fill(t.charset.begin(), t.charset.end(), 0);
  for (int i = 0; i < entries; ++i)
    for (int r = 0; r < 8; ++r)
      for (int p = 0; p < 4; ++p) SetPair(t.charset[i * 8 + r], p, GreyCode(t.result[i * 64 + r * 8 + 2 * p]));
}

}  // namespace

int GreyLevel(int r, int g, int b) {
  return RoundHalfEven(YuvSum(kLuma, float(r), float(g), float(b)));
}

void ConvertMcol4(const Mcol4SettingsRecord& s, int colourMode, int entries, std::span<const uint32_t> source,
                  const Mcol4Target& t) {
  PELKORA_ASSERT(entries >= 0 && entries <= MaxEntries && source.size() >= size_t(entries) * 64);
  PELKORA_ASSERT(t.result.size() >= size_t(entries) * 64);
  PELKORA_ASSERT(t.charset.size() == 2048 && t.charsetA.size() == 2048 && t.charsetB.size() == 2048);
  const bool pairs = s.Interlace == 0;
  static const GreyChoice choose;
  for (int e = 0; e < entries; ++e) {
    SampleBlock b = GreySamples(&source[e * 64], pairs, colourMode);
    if (s.DitherKind == Dither::BlockDiffusion) {
      DiffuseSamples(b, s.DitherStrength, true, true, choose);
    } else {
      if (s.DitherOn) DitherSamples(b, s.DitherStrength, s.DitherKind);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < b.width; ++x) b.at(y, x) = choose(b.at(y, x));
    }
    StoreSamples(b, &t.result[e * 64]);
  }
  if (pairs)
    PackPairs(entries, t);
  else
    PackInterlaced(s, entries, t);
}

void ProcessMulticolour4() {
  const Mcol4SettingsRecord s = Mcol4Settings;
  ConvertMcol4(s, ColourMode.load(), CodebookSize.load(), C64SourceBlocks,
               {C64ResultBlocks, Mcol4Charset, Mcol4CharsetA, Mcol4CharsetB});
}
