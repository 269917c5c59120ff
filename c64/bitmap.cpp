// "Bitmap mode": preparation, the per-entry colour searches and the background search.
//
// Speed: the distances of every sample to the sixteen colours are tabled once per entry. A multicolour entry's
// error against its own result is twice its search sum (both pixels of a pair take the nearest allowed colour),
// so the background search weights that sum by how often the entry occurs in the maps instead of re-reading
// every cell of every frame.
#include "c64/bitmap.h"

#include <algorithm>
#include <climits>
#include <span>
#include <vector>

#include "c64/conversion_state.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"
#include "core/checks.h"
#include "core/state.h"
#include "matching/matching_state.h"

namespace {

// Distances of yuvMode from each sample (64 pixels, or the left pixels of 32 pairs) to the 16 colours.
struct SampleDistances {
  int samples;
  // Indexed colour first, so a search adds up one colour's row over consecutive samples. With
  // pairs only the first 32 columns of a row are filled.
  int d[16][64];
};

void TableEntry(const uint32_t* prepared, int e, bool pairs, int yuvMode, SampleDistances& t) {
  t.samples = pairs ? 32 : 64;
  for (int s = 0; s < t.samples; ++s) {
    // Four pairs a row: sample 13 is row 3, pair 1, so pixel 3 * 8 + 2 = 26. The right pixel of a
    // pair is not read.
    const int pixel = pairs ? (s / 4) * 8 + (s % 4) * 2 : s;
    int d[16];
    PaletteDistances(RgbOf(prepared[e * 64 + pixel]), yuvMode, d);
    for (int c = 0; c < 16; ++c) t.d[c][s] = d[c];
  }
}

std::vector<SampleDistances> TableAll(int entries, const uint32_t* prepared, bool pairs, int yuvMode) {
  std::vector<SampleDistances> all(entries);
  for (int e = 0; e < int(all.size()); ++e) TableEntry(prepared, e, pairs, yuvMode, all[e]);
  return all;
}

struct Triple {
  int l, m, h;
  int32_t sum;
};

// The first triple l < m < h with the smallest sum over the 32 samples of min(d(g), d(l), d(m), d(h)).
Triple BestTriple(const SampleDistances& t, int g) {
  // Only a strictly smaller sum replaces this, so equal triples resolve to the first in l, m, h
  // order. Triples that contain g are tried too; the repeated colour adds nothing to the minimum.
  Triple best = {0, 1, 2, INT32_MAX};
  // The minima over g and l, then over g, l and m, are kept per sample, so each of the 560 triples
  // costs one comparison a sample in the innermost loop.
  int withL[32], withLM[32];
  const int* dg = t.d[g];
  for (int l = 0; l < 14; ++l) {
    for (int s = 0; s < 32; ++s) withL[s] = std::min(dg[s], t.d[l][s]);
    for (int m = l + 1; m < 15; ++m) {
      for (int s = 0; s < 32; ++s) withLM[s] = std::min(withL[s], t.d[m][s]);
      for (int h = m + 1; h < 16; ++h) {
        const int* dh = t.d[h];
        int32_t sum = 0;
        for (int s = 0; s < 32; ++s) sum += std::min(withLM[s], dh[s]);
        if (sum < best.sum) best = {l, m, h, sum};
      }
    }
  }
  return best;
}

// Picks each entry's three free colours for background g, then codes every pair with the nearest
// of the four. The tables must come from pairs, as 32 samples are read.
void ConvertMulticolourWith(const std::vector<SampleDistances>& all, int g, const BitmapTarget& target) {
  // The codes are ORed in below, so bits of an earlier conversion would survive without this.
  std::fill(target.cells.begin(), target.cells.end(), 0);
  for (int e = 0; e < int(all.size()); ++e) {
    const SampleDistances& t = all[e];
    const Triple best = BestTriple(t, g);
    // The order follows the VIC-II's bit pairs: 01 shows the screen byte's high nibble, 10 its low
    // nibble, 11 colour RAM and 00 the background. Colours l = 2 and m = 7 give 39.
    target.screen[e] = best.l * 16 + best.m;
    target.colourRam[e] = best.h;
    const int colours[4] = {g, best.l, best.m, best.h};
    for (int s = 0; s < 32; ++s) {
      const int code = FitChoice(t.d[g][s], t.d[best.l][s], t.d[best.m][s], t.d[best.h][s]);
      const int y = s / 4, p = s % 4;
      target.result[e * 64 + y * 8 + 2 * p] = target.result[e * 64 + y * 8 + 2 * p + 1] = C64Colour(colours[code]);
      // The leftmost pair lands in bits 7 and 6: code 2 in pair 1 is shifted by 4 and adds 32.
      target.cells[e * 8 + y] |= code << (6 - 2 * p);
    }
  }
  target.colourRam[256] = g;
}

// Tries all 120 colour pairs for each entry and keeps the first with the smallest sum. It only
// sets bits in the cells, so the caller must have cleared them.
void ConvertHiresWith(const std::vector<SampleDistances>& all, const BitmapTarget& target) {
  for (int e = 0; e < int(all.size()); ++e) {
    const SampleDistances& t = all[e];
    int bestA = 0, bestB = 1;
    int32_t best = INT32_MAX;
    for (int a = 0; a < 15; ++a)
      for (int b = a + 1; b < 16; ++b) {
        int32_t sum = 0;
        for (int s = 0; s < 64; ++s) sum += std::min(t.d[a][s], t.d[b][s]);
        if (sum < best) best = sum, bestA = a, bestB = b;
      }
    target.screen[e] = bestA * 16 + bestB;
    for (int s = 0; s < 64; ++s) {
      // A tie goes to bestA, the high nibble, which a hires bitmap shows for a set bit; the result
      // block and the cell bit follow the same choice.
      const bool high = t.d[bestA][s] <= t.d[bestB][s];
      target.result[e * 64 + s] = C64Colour(high ? bestA : bestB);
      // Sample 10 is row 1, column 2, and sets 0x20 in the entry's second byte.
      if (high) target.cells[e * 8 + s / 8] |= 0x80 >> (s % 8);
    }
  }
}

// The spans are matched by position to BitmapTarget's fields; the last three share a type, so a
// swap would still compile.
BitmapTarget SharedTarget() {
  return {C64PreparedBlocks, C64ResultBlocks, BitmapCells, BitmapScreen, BitmapColourRam};
}

}  // namespace

void PrepareBitmap(const BitmapSettingsRecord& s, int entries, std::span<const uint32_t> source,
                   std::span<uint32_t> prepared) {
  PELKORA_ASSERT(entries >= 0 && source.size() >= size_t(entries) * 64 && prepared.size() >= size_t(entries) * 64);
  for (int e = 0; e < entries; ++e) {
    SampleBlock b = SamplesOf(&source[e * 64], s.Hires == 0);
    if (s.DitherOn && s.DitherKind == Dither::BlockDiffusion) {
      // The diffusion is handed the palette search itself, so this branch has no separate snap;
      // the other one snaps after its optional dither.
      DiffuseSamples(b, s.DitherStrength, true, true, [&](Rgb c) { return PaletteRgb(NearestColour(c, s.YuvMode)); });
    } else {
      if (s.DitherOn) DitherSamples(b, s.DitherStrength, s.DitherKind);
      SnapSamples(b, s.YuvMode);
    }
    StoreSamples(b, &prepared[e * 64]);
  }
}

// Reads the prepared blocks, not the source, so PrepareBitmap must have filled them for
// multicolour first.
void BitmapTotals(const BitmapSettingsRecord& s, const BitmapInput& in, const BitmapTarget& t, int64_t totals[16]) {
  PELKORA_ASSERT(in.entries >= 0 && in.entries <= MaxEntries && in.uses.size() == size_t(MaxEntries));
  PELKORA_ASSERT(t.prepared.size() >= size_t(in.entries) * 64);
  const std::vector<SampleDistances> all = TableAll(in.entries, t.prepared.data(), true, s.YuvMode);
  for (int g = 0; g < 16; ++g) {
    int64_t total = 0;
    // Entries that no cell uses are skipped, sparing their triple search. A sum of 1000 in an
    // entry used 3 times adds 6000.
    for (int e = 0; e < int(all.size()); ++e)
      if (in.uses[e]) total += int64_t(BestTriple(all[e], g).sum) * 2 * in.uses[e];
    if (g < 15) ShowSearchProgress(in.progress, 15 * g, 0, 15, 16);
    totals[g] = total;
  }
}

int ConvertBitmap(const BitmapSettingsRecord& s, const BitmapInput& in, const BitmapTarget& t) {
  PELKORA_ASSERT(in.entries >= 0 && in.entries <= MaxEntries && in.source.size() >= size_t(in.entries) * 64);
  PELKORA_ASSERT(t.prepared.size() == size_t(MaxEntries) * 64 && t.result.size() == size_t(MaxEntries) * 64);
  PELKORA_ASSERT(t.cells.size() == 2048 && t.screen.size() >= size_t(in.entries) && t.colourRam.size() >= 257);
  // Whole arrays are cleared, not just the entries in use, so a smaller codebook leaves no blocks
  // of the previous one behind.
  for (std::span<uint32_t> blocks : {t.prepared, t.result}) std::fill(blocks.begin(), blocks.end(), 0u);
  std::fill(t.cells.begin(), t.cells.end(), 0);
  PrepareBitmap(s, in.entries, in.source, t.prepared);
  if (s.Hires) {
    ConvertHiresWith(TableAll(in.entries, t.prepared.data(), false, s.YuvMode), t);
    // No search ran, so ProcessBitmap keeps the previously found background.
    return -1;
  }
  ClearSearchProgress(in.progress);
  const std::vector<SampleDistances> all = TableAll(in.entries, t.prepared.data(), true, s.YuvMode);
  if (s.ForceD021) {
    ConvertMulticolourWith(all, s.ForcedD021, t);
    ClearSearchProgress(in.progress);
    return -1;
  }
  int64_t totals[16];
  BitmapTotals(s, in, t, totals);
  // Ties go to the lowest colour number; with no entries every total is 0 and black wins.
  int winner = 0;
  for (int g = 1; g < 16; ++g)
    if (totals[g] < totals[winner]) winner = g;
  ConvertMulticolourWith(all, winner, t);
  ClearSearchProgress(in.progress);
  return winner;
}

void PrepareBitmapBlocks() { PrepareBitmap(BitmapSettings, CodebookSize.load(), C64SourceBlocks, C64PreparedBlocks); }

// Works on the shared prepared blocks as they stand, so PrepareBitmapBlocks has to run first.
void BitmapBackgroundTotals(int64_t totals[16]) {
  int64_t uses[MaxEntries];
  CountEntryUses(uses);
  BitmapTotals(BitmapSettings, {CodebookSize.load(), C64SourceBlocks, uses, BitmapProgressStrip}, SharedTarget(),
               totals);
}

void ProcessBitmap() {
  // A copy, so preparation, search and conversion all see the same values.
  const BitmapSettingsRecord s = BitmapSettings;
  int64_t uses[MaxEntries];
  CountEntryUses(uses);
  const BitmapInput input{CodebookSize.load(), C64SourceBlocks, uses, BitmapProgressStrip};
  const int searched = ConvertBitmap(s, input, SharedTarget());
  if (searched >= 0) BitmapSearchedD021 = searched;
}
