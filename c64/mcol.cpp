// "Char Mcol": preparation, the four-colour fit, the register search and the charset packing.
//
// Speed: every prepared sample's fitting distance and block-error term to all sixteen colours are tabled once
// per entry, and the search weights each entry's block error by how often the entry occurs in the maps, which
// gives the same totals as summing every cell of every frame.
#include "c64/mcol.h"

#include <climits>
#include <cstdlib>
#include <span>
#include <vector>

#include "c64/conversion_state.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"
#include "core/checks.h"
#include "core/state.h"
#include "matching/matching_state.h"

namespace {

// Per entry: the samples fitted (64 pixels, or the left pixels of 32 pairs), and per colour the distance a
// sample is fitted by and the per-pixel term of the block error.
struct EntryTables {
  int samples = 64;
  int fit[16][64];
  int err[16][64];
};

// Block-error term of the RGB distance between a prepared pixel and a palette colour (the other distances'
// terms are their fitting distances).
int RgbErrorTerm(Rgb p, int colour) {
  const Rgb f = PaletteRgb(colour);
  const int s = std::abs(p.r - f.r) + std::abs(p.g - f.g) + std::abs(p.b - f.b);
  return s * s;
}

void BuildTables(const uint32_t* prepared, int entry, bool pairs, int yuvMode, EntryTables& t) {
  t.samples = pairs ? 32 : 64;
  for (int s = 0; s < t.samples; ++s) {
    const int pixel = pairs ? (s / 4) * 8 + (s % 4) * 2 : s;
    const Rgb p = RgbOf(prepared[entry * 64 + pixel]);
    int d[16];
    PaletteDistances(p, yuvMode, d);
    for (int c = 0; c < 16; ++c) {
      t.fit[c][s] = d[c];
      t.err[c][s] = yuvMode ? d[c] : RgbErrorTerm(p, c);
    }
  }
}

// Step 6 on tables: the cell colour 0..7 with the smallest block error (first on ties) and that error.
int32_t FitCellColour(const EntryTables& t, int c0, int c1, int c2, int& cellColour) {
  const int n = t.samples;
  int bound[64], chosenErr[64];
  int32_t base = 0;
  for (int s = 0; s < n; ++s) {
    const int a = t.fit[c0][s], b = t.fit[c1][s], c = t.fit[c2][s];
    const int choice = (c < a && c < b) ? 2 : (b < a ? 1 : 0);
    const int colour = choice == 2 ? c2 : choice == 1 ? c1 : c0;
    bound[s] = choice == 2 ? c : choice == 1 ? b : a;
    chosenErr[s] = t.err[colour][s];
    base += chosenErr[s];
  }
  int32_t best = INT32_MAX;
  cellColour = 0;
  for (int m = 0; m < 8; ++m) {
    const int* fit = t.fit[m];
    const int* err = t.err[m];
    int32_t gain = 0;
    for (int s = 0; s < n; ++s) gain += fit[s] < bound[s] ? err[s] - chosenErr[s] : 0;
    if (base + gain < best) {
      best = base + gain;
      cellColour = m;
    }
  }
  return n == 32 ? best * 2 : best;
}

struct Tables {
  std::vector<EntryTables> entries;
  int count = 0;
};

Tables BuildAllTables(const McolSettingsRecord& s, int entries, const uint32_t* prepared) {
  Tables all;
  all.count = entries;
  all.entries.resize(all.count);
  const bool pairs = s.Interlace == 0;
  for (int e = 0; e < all.count; ++e) BuildTables(prepared, e, pairs, s.YuvMode, all.entries[e]);
  return all;
}

// What cells of entries the conversion does not touch add to every total: their stored result against their
// stored preparation.
int64_t UntouchedError(const McolTarget& t, std::span<const int64_t> uses, int entries, int yuvMode) {
  int64_t sum = 0;
  for (int e = entries; e < MaxEntries; ++e) {
    if (!uses[e]) continue;
    int64_t block = 0;
    for (int p = 0; p < 64; ++p) {
      const Rgb f = RgbOf(t.result[e * 64 + p]), q = RgbOf(t.prepared[e * 64 + p]);
      if (yuvMode) {
        const ColourDistance distance = ColourDistance(yuvMode);
        block += YuvDistance(DistanceTriple(q, distance), DistanceTriple(f, distance));
      } else {
        const int s = std::abs(q.r - f.r) + std::abs(q.g - f.g) + std::abs(q.b - f.b);
        block += s * s;
      }
    }
    sum += block * uses[e];
  }
  return sum;
}

// Fits entry e with the registers and cell colour k into the result blocks and its charset bytes.
void FitFourColours(const McolTarget& t, int e, int c0, int c1, int c2, int k, bool pairs, int yuvMode) {
  // Candidates 0 D022, 1 D023, 2 D021, 3 cell colour, and their bit-pair codes.
  const int candidates[4] = {c0, c1, c2, k};
  static constexpr int code[4] = {1, 2, 0, 3};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; x += pairs ? 2 : 1) {
      int d[16];
      PaletteDistances(RgbOf(t.prepared[e * 64 + y * 8 + x]), yuvMode, d);
      const int choice = FitChoice(d[c0], d[c1], d[c2], d[k]);
      const uint32_t colour = C64Colour(candidates[choice]);
      t.result[e * 64 + y * 8 + x] = colour;
      if (pairs) t.result[e * 64 + y * 8 + x + 1] = colour;
      if (pairs)
        t.charsetA[e * 8 + y] |= code[choice] << (6 - x);
      else
        ((x & 1) ? t.charsetB : t.charsetA)[e * 8 + y] |= code[choice] << (6 - 2 * (x / 2));
    }
}

}  // namespace

void McolTriple(int n, int& d022, int& d023, int& d021) {
  for (int j = 0; j < 14; ++j)
    for (int k = j + 1; k < 15; ++k)
      for (int l = k + 1; l < 16; ++l)
        if (n-- == 0) {
          d022 = j, d023 = k, d021 = l;
          return;
        }
}

void PrepareMcol(const McolSettingsRecord& s, int entries, std::span<const uint32_t> source,
                 std::span<uint32_t> prepared) {
  PELKORA_ASSERT(entries >= 0 && source.size() >= size_t(entries) * 64 && prepared.size() >= size_t(entries) * 64);
  const bool pairs = s.Interlace == 0;
  for (int e = 0; e < entries; ++e) {
    SampleBlock b = SamplesOf(&source[e * 64], pairs);
    if (s.DitherOn && s.DitherKind == Dither::BlockDiffusion) {
      DiffuseSamples(b, s.DitherStrength, s.FullQuantize != 0, true,
                     [&](Rgb c) { return PaletteRgb(NearestColour(c, s.YuvMode)); });
    } else {
      if (s.DitherOn) DitherSamples(b, s.DitherStrength, s.DitherKind);
      if (s.FullQuantize) SnapSamples(b, s.YuvMode);
    }
    StoreSamples(b, &prepared[e * 64]);
  }
}

void McolTotals(const McolSettingsRecord& s, const McolInput& in, const McolTarget& t,
                int64_t totals[McolTripleCount]) {
  PELKORA_ASSERT(in.entries >= 0 && in.entries <= MaxEntries && in.uses.size() == size_t(MaxEntries));
  PELKORA_ASSERT(t.prepared.size() == size_t(MaxEntries) * 64 && t.result.size() == size_t(MaxEntries) * 64);
  const Tables all = BuildAllTables(s, in.entries, t.prepared.data());
  const int64_t untouched = UntouchedError(t, in.uses, all.count, s.YuvMode);
  int n = 0;
  for (int j = 0; j < 14; ++j) {
    if (j < 13) ShowSearchProgress(in.progress, 20 * j, 0, 20, 20);
    for (int k = j + 1; k < 15; ++k)
      for (int l = k + 1; l < 16; ++l) {
        int64_t total = untouched;
        for (int e = 0; e < all.count; ++e) {
          if (!in.uses[e]) continue;
          int colour;
          total += int64_t(FitCellColour(all.entries[e], j, k, l, colour)) * in.uses[e];
        }
        totals[n++] = total;
      }
  }
}

McolRegisters ConvertMcol(const McolSettingsRecord& s, const McolInput& in, const McolTarget& t) {
  PELKORA_ASSERT(in.entries >= 0 && in.entries <= MaxEntries && in.source.size() >= size_t(in.entries) * 64);
  PELKORA_ASSERT(t.charsetA.size() == 2048 && t.charsetB.size() == 2048 && t.charColours.size() >= 259);
  ClearSearchProgress(in.progress);
  PrepareMcol(s, in.entries, in.source, t.prepared);
  const bool pairs = s.Interlace == 0;
  McolRegisters r{s.D022, s.D023, s.D021};
  if (!s.ManualRegisters) {
    std::vector<int64_t> totals(McolTripleCount);
    McolTotals(s, in, t, totals.data());
    ClearSearchProgress(in.progress);
    int best = 0;
    for (int n = 1; n < McolTripleCount; ++n)
      if (totals[n] < totals[best]) best = n;
    McolTriple(best, r.d022, r.d023, r.d021);
  }

  std::fill(t.charsetA.begin(), t.charsetA.end(), 0);
  std::fill(t.charsetB.begin(), t.charsetB.end(), 0);
  for (int e = 0; e < in.entries; ++e) {
    EntryTables tables;
    BuildTables(t.prepared.data(), e, pairs, s.YuvMode, tables);
    int k;
    FitCellColour(tables, r.d022, r.d023, r.d021, k);
    FitFourColours(t, e, r.d022, r.d023, r.d021, k, pairs, s.YuvMode);
    t.charColours[e] = 8 + k;
  }
  t.charColours[256] = r.d022;
  t.charColours[257] = r.d023;
  t.charColours[258] = r.d021;

  if (!pairs) ReduceFlicker(t.charsetA.data(), t.charsetB.data(), s.YFlicker != 0, s.XFlicker != 0, 0xCC);
  return r;
}

namespace {

McolTarget SharedTarget() {
  return {C64PreparedBlocks, C64ResultBlocks, McolCharsetA, McolCharsetB, McolCharColours};
}

}  // namespace

void PrepareMulticolourBlocks() { PrepareMcol(McolSettings, CodebookSize.load(), C64SourceBlocks, C64PreparedBlocks); }

void McolRegisterTotals(int64_t totals[McolTripleCount]) {
  int64_t uses[MaxEntries];
  CountEntryUses(uses);
  McolTotals(McolSettings, {CodebookSize.load(), C64SourceBlocks, uses, McolProgressStrip}, SharedTarget(), totals);
}

void ProcessMulticolourChar() {
  const McolSettingsRecord s = McolSettings;
  int64_t uses[MaxEntries];
  CountEntryUses(uses);
  const McolInput input{CodebookSize.load(), C64SourceBlocks, uses, McolProgressStrip};
  const McolRegisters r = ConvertMcol(s, input, SharedTarget());
  // The window shows the registers a search chose in its spins.
  if (!s.ManualRegisters) {
    McolSettings.D022 = r.d022;
    McolSettings.D023 = r.d023;
    McolSettings.D021 = r.d021;
  }
}
