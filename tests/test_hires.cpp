// Tests of the "Char Hires" conversion: the fit codes and their bits, the per-character colour search against a
// brute-force reference, the dither paths and which arrays each path writes, flicker reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "c64/conversion_state.h"
#include "c64/hires.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"
#include "core/colour_model.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "support/state_fixture.h"

namespace {

// Feeds small hand-made character blocks to ProcessHires and checks the bits, colours and shown
// pixels it leaves in global arrays. A conversion test sets HiresSettings, CodebookSize and
// C64SourceBlocks first, calls ProcessHires, then reads HiresCharset for a steady picture or
// HiresCharsetA and HiresCharsetB for an interlaced one. Since the settings are global, a reset to
// {} has to come before the settings a case changes. Two tests compare against slow exhaustive
// searches: BruteForce for the per-character fit, and a loop over all colour pairs for
// FindColours.
class HiresTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    // A test names only the settings that differ from the record's defaults, so values left by an
    // earlier test must not survive into it.
    HiresSettings = {};
  }
  // Every pixel of entries 0..entries-1 is `rgb`.
  static void FillEntries(int entries, uint32_t rgb) {
    // Entry e owns the 64 pixels from e * 64, row by row in rows of 8. Setting CodebookSize here
    // makes the next ProcessHires treat exactly these entries as in use; single pixels can be
    // overwritten between the two calls.
    CodebookSize = entries;
    std::fill(C64SourceBlocks, C64SourceBlocks + entries * 64, rgb);
  }
  // Plain fit without any dither, so the source pixels are compared as they are.
  static void NoDither() {
    // Both switches are needed: with Predither on, the source is snapped to palette colours before
    // the two-colour fit even when DitherOn is 0. Call this after a reset of HiresSettings, which
    // would turn them back to their defaults.
    HiresSettings.DitherOn = 0;
    HiresSettings.Predither = 0;
  }
};

Rgb RgbOf(uint32_t w) { return {RedOf(w), GreenOf(w), BlueOf(w)}; }

// With both colours the same, every pixel is equally far from background and foreground, and the
// average of a colour with itself is that colour too. The tie goes to the background, so no bit
// may appear in either mode, whatever the pixel values or the default dither do.
TEST_F(HiresTest, TwoColourWithEqualColoursTakesTheBackgroundEverywhere) {
  for (int interlace = 0; interlace < 2; ++interlace) {
    SCOPED_TRACE(interlace);
    HiresSettings = {};
    HiresSettings.Interlace = interlace;
    HiresSettings.D021 = 6;
    HiresSettings.D800 = 6;
    CodebookSize = 2;
    for (int i = 0; i < 128; ++i) C64SourceBlocks[i] = RgbWord(i * 2, 255 - i, i);
    ProcessHires();
    // One OR covers the steady set and both interlaced sets. All 2048 bytes are checked, 256
    // characters of 8 rows, though only the first 16 belong to the two entries.
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(HiresCharset[i] | HiresCharsetA[i] | HiresCharsetB[i], 0) << i;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(C64ResultBlocks[i], C64Colour(6)) << i;
  }
}

// The integer average of 0 and 255 is 127, so this grey matches the flicker colour exactly. A
// flickering pixel has its bit in set A only, a foreground pixel in both sets and a background
// pixel in neither.
TEST_F(HiresTest, InterlacedMidGreyBetweenBlackAndWhiteFlickers) {
  NoDither();
  HiresSettings.Interlace = 1;
  HiresSettings.D021 = 0;
  HiresSettings.D800 = 1;
  FillEntries(1, RgbWord(127, 127, 127));
  C64SourceBlocks[1] = C64Colour(1);  // row 0, column 1: white, both sets
  ProcessHires();
  EXPECT_EQ(HiresCharsetA[0], 0xFF);
  // Column 1 is bit 128 >> 1 = 0x40, the only pixel of the row that is steady white.
  EXPECT_EQ(HiresCharsetB[0], 0x40);
  for (int y = 1; y < 8; ++y) {
    EXPECT_EQ(HiresCharsetA[y], 0xFF);
    EXPECT_EQ(HiresCharsetB[y], 0);
  }
  EXPECT_EQ(C64ResultBlocks[0], RgbWord(127, 127, 127));
  EXPECT_EQ(C64ResultBlocks[1], C64Colour(1));
  // An interlaced run leaves the steady set empty, so stale bits there would be a failure.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(HiresCharset[i], 0);
}

// Grey 200 is nearer white and grey 20 nearer black. The dark pixel sits at index 8, row 1 and
// column 0, so row 1 loses its leftmost bit: 0xFF - 0x80 = 0x7F.
TEST_F(HiresTest, NonInterlacedTwoColourSetsTheNearerColoursBit) {
  NoDither();
  HiresSettings.D021 = 0;
  HiresSettings.D800 = 1;
  FillEntries(1, RgbWord(200, 200, 200));
  C64SourceBlocks[8] = RgbWord(20, 20, 20);  // row 1, column 0
  ProcessHires();
  EXPECT_EQ(HiresCharset[0], 0xFF);
  EXPECT_EQ(HiresCharset[1], 0x7F);
  EXPECT_EQ(C64ResultBlocks[8], C64Colour(0));
  EXPECT_EQ(C64ResultBlocks[0], C64Colour(1));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(HiresCharsetA[i] | HiresCharsetB[i], 0);
}

TEST_F(HiresTest, EntryAllBackgroundGetsForegroundZeroAndNoBits) {
  NoDither();
  HiresSettings.TwoColour = 0;
  HiresSettings.ForceD021 = 1;
  HiresSettings.ForcedD021 = 6;
  FillEntries(1, C64Colour(6));
  ProcessHires();
  // The background already matches every pixel, so all 16 foregrounds cost the same and the lowest
  // index is kept.
  EXPECT_EQ(HiresCharColours[0], 0);
  // Index 256 holds the background shared by all characters; indexes below it hold each entry's
  // own foreground.
  EXPECT_EQ(HiresCharColours[256], 6);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(HiresCharset[i], 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(C64ResultBlocks[i], C64Colour(6));
}

TEST_F(HiresTest, ForcedD021IsUsedWhateverTheContent) {
  NoDither();
  HiresSettings.TwoColour = 0;
  HiresSettings.ForceD021 = 1;
  HiresSettings.ForcedD021 = 2;
  FillEntries(3, C64Colour(1));
  ProcessHires();
  EXPECT_EQ(HiresCharColours[256], 2);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(HiresCharColours[e], 1);
  // Only the force flag changes and the source stays white. White as foreground costs nothing
  // beside any background, so all 16 totals are equal.
  HiresSettings.ForceD021 = 0;
  ProcessHires();
  EXPECT_EQ(HiresCharColours[256], 0) << "every background ties at 0 when the foreground can be white";
}

// Bits and colours of a per-character fit computed the slow way: every background, every foreground, every
// pixel measured with the colour model's own functions.
struct Reference {
  int d021 = 0;
  // One foreground per entry, at the same index as in HiresCharColours.
  int colours[MaxEntries] = {};
  // One int per charset byte. Only the sets of the chosen mode receive bits; the others stay zero,
  // so comparing all three also proves that ProcessHires left the unused ones empty.
  int setA[2048] = {}, setB[2048] = {}, set[2048] = {};
  uint32_t result[MaxEntries * 64] = {};
};

// Prices every entry with all 256 pairs, picks the shared background with the least total, then
// each entry's foreground, and last derives bits and shown colours. With `ordered` set, pixels are
// dithered before they are measured. It must see the same source and settings as the ProcessHires
// call it is compared with.
Reference BruteForce(const uint32_t* source, int entries, const HiresSettingsRecord& s, bool ordered) {
  auto palette = [](int i) { return Rgb{C64PaletteR[i], C64PaletteG[i], C64PaletteB[i]}; };
  // A palette colour's YUV comes from the table, the average's from the formula.
  // Lab mode (YuvMode 2) compares the Lab triples the same way.
  auto toPalette = [&](Rgb p, int i) {
    if (s.YuvMode == 2) return YuvDistance(PixelLab(p), PixelLab(palette(i)));
    return s.YuvMode ? YuvDistance(PixelYuv(p), Rgb{C64PaletteY[i], C64PaletteU[i], C64PaletteV[i]})
                     : RgbDistance(p, palette(i));
  };
  auto distance = [&](Rgb p, Rgb c) {
    if (s.YuvMode == 2) return YuvDistance(PixelLab(p), PixelLab(c));
    return s.YuvMode ? YuvDistance(PixelYuv(p), PixelYuv(c)) : RgbDistance(p, c);
  };
  auto average = [&](int b, int f) {
    // Integer division rounds each channel down, so an expected flicker colour must be computed
    // the same way to match exactly.
    Rgb x = palette(b), y = palette(f);
    return Rgb{(x.r + y.r) / 2, (x.g + y.g) / 2, (x.b + y.b) / 2};
  };
  auto pixel = [&](int e, int i) {
    Rgb p = RgbOf(source[e * 64 + i]);
    // The ordered offset depends only on the pixel's row and column, not on its neighbours, so
    // pixels can be measured in any order and repeatedly. The BlockDiffusion kind is passed on as
    // Positive.
    return ordered ? OrderedDither(p, i / 8, i % 8, s.DitherStrength, s.DitherKind == Dither::BlockDiffusion ? Dither::Positive : s.DitherKind) : p;
  };
  // Code of a pixel: 0 background, 1 foreground, 2 average, with the ties of the fit.
  auto code = [&](Rgb p, int b, int f, int64_t* cost) {
    int64_t db = toPalette(p, b), df = toPalette(p, f);
    if (!s.Interlace) {
      *cost = std::min(db, df);
      // A steady picture has no average to offer. The strict comparison leaves a tie with the
      // background.
      return df < db ? 1 : 0;
    }
    int c = 0;
    int64_t best = db;
    // Strict comparisons fix the order of ties as background, foreground, average. For grey 127
    // between black and white the average costs 0 and wins with code 2; where both colours are
    // equal all three tie and code 0 stays.
    if (df < best) c = 1, best = df;
    int64_t da = distance(p, average(b, f));
    if (da < best) c = 2, best = da;
    *cost = best;
    return c;
  };
  auto entryCost = [&](int e, int b, int f) {
    int64_t sum = 0, cost;
    // The returned code is dropped here; only the cost written through the pointer is summed.
    for (int i = 0; i < 64; ++i) code(pixel(e, i), b, f, &cost), sum += cost;
    return sum;
  };
  // Each entry has 256 costs, indexed by b * 16 + f: entry 2 with background 3 and foreground 5 is
  // at 512 + 48 + 5 = 565.
  std::vector<int64_t> costs(size_t(entries) * 256);
  for (int e = 0; e < entries; ++e)
    for (int b = 0; b < 16; ++b)
      for (int f = 0; f < 16; ++f) costs[size_t(e) * 256 + b * 16 + f] = entryCost(e, b, f);
  auto bestForeground = [&](int e, int b) {
    const int64_t* c = &costs[size_t(e) * 256 + b * 16];
    // Starting at 0 and replacing only on a lower cost gives the lowest index among equal
    // foregrounds.
    int best = 0;
    for (int f = 1; f < 16; ++f)
      if (c[f] < c[best]) best = f;
    return best;
  };
  Reference r;
  // A forced background skips the search below, but the foregrounds are still chosen to suit it.
  r.d021 = s.ForcedD021;
  if (!s.ForceD021) {
    // -1 means no total yet, so background 0 is taken first and a later one must be strictly
    // cheaper.
    int64_t bestTotal = -1;
    for (int b = 0; b < 16; ++b) {
      int64_t total = 0;
      // Each entry contributes its cost with the foreground that suits it best beside this
      // background. Summing over the entries is what ties them together, since they all share one
      // background.
      for (int e = 0; e < entries; ++e) total += entryCost(e, b, bestForeground(e, b));
      if (bestTotal < 0 || total < bestTotal) bestTotal = total, r.d021 = b;
    }
  }
  for (int e = 0; e < entries; ++e) {
    const int f = r.colours[e] = bestForeground(e, r.d021);
    for (int i = 0; i < 64; ++i) {
      int64_t cost;
      const int c = code(pixel(e, i), r.d021, f, &cost);
      // The leftmost pixel is the highest bit, and each character takes 8 bytes. Pixel 10 of entry
      // 1 is row 1, column 2: bit 128 >> 2 = 32 in byte 8 + 1 = 9.
      const int bit = 128 >> (i % 8), at = e * 8 + i / 8;
      if (c == 1 && !s.Interlace) r.set[at] |= bit;
      // The average is shown by lighting the pixel in set A and not in set B; a foreground pixel
      // passes this test and the next, so it is lit in both.
      if (c != 0 && s.Interlace) r.setA[at] |= bit;
      if (c == 1 && s.Interlace) r.setB[at] |= bit;
      Rgb shown = c == 0 ? palette(r.d021) : c == 1 ? palette(f) : average(r.d021, f);
      r.result[e * 64 + i] = RgbWord(shown.r, shown.g, shown.b);
    }
  }
  return r;
}

TEST_F(HiresTest, PerCharacterSearchEqualsBruteForce) {
  struct Case {
    // yuv is 0 for RGB, 1 for YUV and 2 for Lab distances, as in HiresSettings.YuvMode.
    int interlace, yuv, ditherOn, ditherKind;
  };
  const Case cases[] = {{0, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0},
                        {1, 1, 1, 1}, {0, 0, 1, 0}, {0, 2, 0, 0}, {1, 2, 1, 3}};
  // The fixed seed repeats the same blocks on each run, while the draws go on from case to case,
  // so the cases do not share one picture.
  std::mt19937 random(5);
  const int entries = 5;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "interlace " << k.interlace << " yuv " << k.yuv << " dither " << k.ditherOn);
    HiresSettings = {};
    HiresSettings.TwoColour = 0;
    HiresSettings.Predither = 0;
    HiresSettings.Interlace = k.interlace;
    HiresSettings.YuvMode = k.yuv;
    HiresSettings.DitherOn = k.ditherOn;
    HiresSettings.DitherKind = Dither(k.ditherKind);
    HiresSettings.DitherStrength = 3;
    CodebookSize = entries;
    // Entries of two or three colours with noise, so background and foreground choices matter.
    for (int e = 0; e < entries; ++e) {
      const uint32_t a = C64Colour(random() % 16), b = C64Colour(random() % 16);
      for (int i = 0; i < 64; ++i) {
        const uint32_t base = (random() % 3 == 0) ? b : a;
        // One offset from -20 to 20 is added to all three channels, so the noise changes
        // brightness more than hue; the clamp keeps channels in 0..255.
        const int n = int(random() % 41) - 20;
        auto ch = [&](int v) { return std::clamp(v + n, 0, 255); };
        C64SourceBlocks[e * 64 + i] = RgbWord(ch(RedOf(base)), ch(GreenOf(base)), ch(BlueOf(base)));
      }
    }
    // The reference is taken before ProcessHires runs, from the very source and settings the
    // conversion is about to use.
    const Reference r = BruteForce(C64SourceBlocks, entries, HiresSettings, k.ditherOn == 1);
    ProcessHires();
    EXPECT_EQ(HiresCharColours[256], r.d021);
    for (int e = 0; e < entries; ++e) EXPECT_EQ(HiresCharColours[e], r.colours[e]) << "entry " << e;
    for (int i = 0; i < entries * 8; ++i) {
      EXPECT_EQ(HiresCharset[i], r.set[i]) << i;
      EXPECT_EQ(HiresCharsetA[i], r.setA[i]) << i;
      EXPECT_EQ(HiresCharsetB[i], r.setB[i]) << i;
    }
    for (int i = 0; i < entries * 64; ++i) ASSERT_EQ(C64ResultBlocks[i], r.result[i]) << i;
    EXPECT_TRUE(std::equal(C64PreparedBlocks, C64PreparedBlocks + entries * 64, C64ResultBlocks))
        << "without predither the fit is made in C64PreparedBlocks and copied";
  }
}

// Two stages are told apart here: C64PreparedBlocks gets the source snapped to the nearest of all
// 16 colours, C64ResultBlocks the fit to the two chosen ones. DitherOn is 0 so that no error
// spreads and each prepared pixel can be predicted from its source pixel alone.
TEST_F(HiresTest, PreditherQuantisesIntoPreparedAndFitsIntoResult) {
  HiresSettings.DitherOn = 0;
  HiresSettings.D021 = 0;
  HiresSettings.D800 = 1;
  CodebookSize = 1;
  for (int i = 0; i < 64; ++i) C64SourceBlocks[i] = RgbWord(i * 4, 100, 255 - i * 4);
  ProcessHires();
  for (int i = 0; i < 64; ++i) {
    const uint32_t p = C64SourceBlocks[i];
    ASSERT_EQ(C64PreparedBlocks[i], C64Colour(NearestColourYuv(RedOf(p), GreenOf(p), BlueOf(p)))) << i;
    ASSERT_TRUE(C64ResultBlocks[i] == C64Colour(0) || C64ResultBlocks[i] == C64Colour(1)) << i;
  }
}

TEST_F(HiresTest, BlockDiffusionWithoutDitherOnlySnapsToTheNearestColour) {
  HiresSettings.TwoColour = 0;
  HiresSettings.DitherKind = Dither::BlockDiffusion;
  HiresSettings.DitherOn = 0;
  // The distance mode also rules the snapping, so the expected colour comes from NearestColourRgb
  // here and from NearestColourYuv in the test above.
  HiresSettings.YuvMode = 0;
  CodebookSize = 2;
  // The multipliers 37, 11 and 5, wrapped at 256, scatter the channels so that many different
  // colours are tried.
  for (int i = 0; i < 128; ++i) C64SourceBlocks[i] = RgbWord((i * 37) & 255, (i * 11) & 255, (i * 5) & 255);
  ProcessHires();
  for (int i = 0; i < 128; ++i) {
    const uint32_t p = C64SourceBlocks[i];
    ASSERT_EQ(C64PreparedBlocks[i], C64Colour(NearestColourRgb(RedOf(p), GreenOf(p), BlueOf(p)))) << i;
  }
}

TEST_F(HiresTest, DiffusedPerCharacterFitSpreadsTheError) {
  HiresSettings.TwoColour = 0;
  HiresSettings.DitherKind = Dither::BlockDiffusion;
  HiresSettings.DitherStrength = 4;
  HiresSettings.YuvMode = 0;
  FillEntries(1, RgbWord(60, 60, 60));  // between black and dark grey: diffusion must mix the two
  ProcessHires();
  int dark = 0;
  for (int i = 0; i < 64; ++i) dark += C64PreparedBlocks[i] == C64Colour(0);
  // Without diffusion a flat block would snap to one colour, giving a count of 0 or 64. The two
  // bounds rule out both and leave the exact pattern open.
  EXPECT_GT(dark, 0);
  EXPECT_LT(dark, 64);
  for (int i = 0; i < 64; ++i) {
    const uint32_t p = C64ResultBlocks[i];
    // The prepared pixels may use more of the palette, but the result can show only the shared
    // background and this entry's foreground.
    const int b = HiresCharColours[256], f = HiresCharColours[0];
    ASSERT_TRUE(p == C64Colour(b) || p == C64Colour(f)) << i;
  }
}

// Without Predither a per-character diffusion fits the source as the eye sees it: each character's result shows
// just its bits in the background and its own colour, and over smooth blocks (a grey ramp, flat mid grey, flat
// orange, flat dark grey) the blurred result comes nearer the blurred source than the predithered fit does.
TEST_F(HiresTest, PerCharacterDiffusionWithoutPreditherFitsTheBlurredSource) {
  CodebookSize = 4;
  for (int i = 0; i < 64; ++i) {
    const int x = i % 8, y = i / 8;
    // The ramp rises by 32 a column and 1 a row, up to 7 * 32 + 7 = 231, so no channel overflows.
    C64SourceBlocks[i] = RgbWord(x * 32 + y, x * 32 + y, x * 32 + y);
    C64SourceBlocks[64 + i] = RgbWord(128, 128, 128);
    C64SourceBlocks[128 + i] = RgbWord(220, 130, 40);
    C64SourceBlocks[192 + i] = RgbWord(40, 40, 40);
  }
  HiresSettings.TwoColour = 0;
  HiresSettings.DitherKind = Dither::BlockDiffusion;
  double error[2][4];  // [predither][entry]: BlockRenditionError
  for (int predither = 0; predither < 2; ++predither) {
    HiresSettings.Predither = predither;
    ProcessHires();
    const int b = HiresCharColours[256];
    for (int e = 0; e < 4; ++e) {
      error[predither][e] = BlockRenditionError(C64SourceBlocks + e * 64, C64ResultBlocks + e * 64);
      for (int i = 0; i < 64; ++i) {
        // Rebuilding the pixel from its charset bit and the colour table shows that the preview
        // and the character data agree.
        const bool bit = (HiresCharset[e * 8 + i / 8] & (128 >> (i % 8))) != 0;
        ASSERT_EQ(C64ResultBlocks[e * 64 + i], C64Colour(bit ? HiresCharColours[e] : b)) << predither << " " << e;
      }
    }
  }
  // Only the sums over the four blocks are compared, so a single block may do worse without
  // Predither.
  double total[2] = {0, 0};
  for (int predither = 0; predither < 2; ++predither)
    for (double e : error[predither]) total[predither] += e;
  EXPECT_LT(total[0], total[1]);
}

// Every pixel of the grey block flickers, so each is lit in exactly one set. YFlicker swaps the
// sets on alternate rows and XFlicker on alternate columns; together they give a checkerboard,
// 0x55 in row 0 and 0xAA in row 1 of set A.
TEST_F(HiresTest, FlickerReductionMovesThePhaseOfFlickeringPixels) {
  struct Case {
    int yFlicker, xFlicker, a0, b0, a1, b1;
  };
  const Case cases[] = {
      {0, 0, 0xFF, 0x00, 0xFF, 0x00},
      {1, 0, 0x00, 0xFF, 0xFF, 0x00},
      {0, 1, 0xAA, 0x55, 0xAA, 0x55},
      {1, 1, 0x55, 0xAA, 0xAA, 0x55},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "Y " << k.yFlicker << " X " << k.xFlicker);
    HiresSettings = {};
    // This has to follow the reset above, which restores the dither defaults.
    NoDither();
    HiresSettings.Interlace = 1;
    HiresSettings.D021 = 0;
    HiresSettings.D800 = 1;
    HiresSettings.YFlicker = k.yFlicker;
    HiresSettings.XFlicker = k.xFlicker;
    FillEntries(1, RgbWord(127, 127, 127));
    ProcessHires();
    EXPECT_EQ(HiresCharsetA[0], k.a0);
    EXPECT_EQ(HiresCharsetB[0], k.b0);
    EXPECT_EQ(HiresCharsetA[1], k.a1);
    EXPECT_EQ(HiresCharsetB[1], k.b1);
    // Swapping the sets changes when a pixel is lit, not the average colour it shows.
    EXPECT_EQ(C64ResultBlocks[0], RgbWord(127, 127, 127));
  }
}

TEST_F(HiresTest, DiffusedTwoColourFitPassesTheCodedColoursErrorOn) {
  // Grey 100 between black and white, weights 8, 8, 4: (0,0) black leaves +12 x 8, so (0,1) = 196 turns white
  // and leaves -7 x 8, so (0,2) = 44 turns black and leaves +5 x 8, so (0,3) = 140 turns white.
  for (int ditherOn = 0; ditherOn < 2; ++ditherOn) {
    SCOPED_TRACE(ditherOn);
    HiresSettings = {};
    HiresSettings.YuvMode = 0;
    HiresSettings.DitherKind = Dither::BlockDiffusion;
    HiresSettings.DitherStrength = 4;
    HiresSettings.DitherOn = ditherOn;
    HiresSettings.Predither = 0;
    HiresSettings.D021 = 0;
    HiresSettings.D800 = 1;
    FillEntries(1, RgbWord(100, 100, 100));
    ProcessHires();
    const uint32_t black = C64Colour(0), white = C64Colour(1);
    const uint32_t row0[4] = {black, ditherOn ? white : black, black, ditherOn ? white : black};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(C64ResultBlocks[x], row0[x]) << x;
    // Black, white, black, white is 0101 in the high four bits, 0x50. The mask limits the check to
    // the four pixels worked out above.
    EXPECT_EQ(HiresCharset[0] & 0xF0, ditherOn ? 0x50 : 0);
    if (!ditherOn) {
      EXPECT_EQ(std::count(HiresCharset, HiresCharset + 8, 0), 8) << "no spread: all nearer black";
    }
    EXPECT_TRUE(std::equal(C64ResultBlocks, C64ResultBlocks + 64, C64PreparedBlocks));
  }
}

TEST_F(HiresTest, TwoColourBlockDiffusionIgnoresFlickerReduction) {
  // Returns a copy of set A for the two entries, 16 bytes, because the next run overwrites the
  // global array.
  auto run = [](int flicker) {
    HiresSettings = {};
    HiresSettings.Interlace = 1;
    HiresSettings.DitherKind = Dither::BlockDiffusion;
    HiresSettings.Predither = 0;
    HiresSettings.D021 = 0;
    HiresSettings.D800 = 1;
    HiresSettings.XFlicker = flicker;
    HiresSettings.YFlicker = flicker;
    CodebookSize = 2;
    for (int i = 0; i < 128; ++i) C64SourceBlocks[i] = RgbWord(i * 2, i * 2, i * 2);
    ProcessHires();
    return std::vector<int>(HiresCharsetA, HiresCharsetA + 16);
  };
  const std::vector<int> plain = run(0);
  // If no bit were set at all, the comparison below would hold without proving anything.
  EXPECT_NE(std::count(plain.begin(), plain.end(), 0), 16);
  EXPECT_EQ(run(1), plain);
}

TEST_F(HiresTest, TwoColourLeavesColourTableAndUnusedEntriesAlone) {
  // Marker values that the two-colour run must leave in place: its colours come from D021 and
  // D800, not from this table.
  HiresCharColours[0] = 9;
  HiresCharColours[256] = 4;
  HiresCharColours[200] = 7;
  // Filling everything first makes a clear visible: entry 3 is the first unused one, and its
  // pixels and bytes must change to 0.
  std::fill(C64ResultBlocks, C64ResultBlocks + MaxEntries * 64, 0x123456u);
  std::fill(HiresCharset, HiresCharset + 2048, 0xFF);
  FillEntries(3, C64Colour(1));
  ProcessHires();
  EXPECT_EQ(HiresCharColours[0], 9);
  EXPECT_EQ(HiresCharColours[256], 4);
  EXPECT_EQ(HiresCharColours[200], 7);
  EXPECT_EQ(C64ResultBlocks[3 * 64], 0u) << "results of unused entries are cleared";
  EXPECT_EQ(HiresCharset[3 * 8], 0) << "characters of unused entries are cleared";
  HiresSettings.TwoColour = 0;
  ProcessHires();
  EXPECT_EQ(HiresCharColours[200], 7) << "a per-character run writes only the entries in use";
}

}  // namespace

namespace {

// A grass-like fixture: entries of greens and browns with noise, used unevenly by the maps of two frames.
void GrassEntries(int entries) {
  // The fixed seed makes the fixture repeatable, so the best pair found for it does not vary
  // between runs.
  std::mt19937 random(11);
  CodebookSize = entries;
  const uint32_t tones[] = {RgbWord(70, 120, 40), RgbWord(110, 150, 60), RgbWord(90, 70, 40), RgbWord(160, 190, 90)};
  for (int e = 0; e < entries; ++e)
    for (int i = 0; i < 64; ++i) {
      // About a third of an entry's pixels take the next tone, and the modulo wraps the last tone
      // to the first, so entry 3 mixes tones 3 and 0.
      const uint32_t base = tones[(e + (random() % 3 == 0 ? 1 : 0)) % 4];
      const int n = int(random() % 31) - 15;
      auto ch = [&](int v) { return std::clamp(v + n, 0, 255); };
      C64SourceBlocks[e * 64 + i] = RgbWord(ch(RedOf(base)), ch(GreenOf(base)), ch(BlueOf(base)));
    }
  FrameCount = 2;
  // Four cells in every seven use entry 0, whatever the rest of the pattern gives, so a search
  // that ignored the use counts would weigh the entries wrongly.
  for (int k = 0; k < 2 * CellsPerFrame; ++k) C64FrameMaps[k] = (k % 7) < 4 ? 0 : k % entries;
}

}  // namespace

// The rendition error of a block on its own: 0 for the same block, the Lab distance of two flat colours on every
// pixel, and a fine pattern counts less than its pixels' own distances, since the blur averages it.
TEST_F(HiresTest, BlockRenditionErrorBlursInsideTheBlock) {
  uint32_t grey[64], black[64], checker[64];
  std::fill(grey, grey + 64, RgbWord(128, 128, 128));
  std::fill(black, black + 64, 0u);
  for (int i = 0; i < 64; ++i) checker[i] = ((i / 8 + i) % 2) ? RgbWord(255, 255, 255) : 0u;
  EXPECT_EQ(BlockRenditionError(checker, checker), 0);
  double lab[3];
  CieLab(128, 128, 128, lab);
  // Blurring a flat block changes nothing, black has Lab lightness 0 and grey has almost no colour
  // part, so the distance is the grey's lightness on each of 64 pixels.
  EXPECT_NEAR(BlockRenditionError(grey, black), 64 * lab[0], 1e-9);
  EXPECT_LT(BlockRenditionError(grey, checker), BlockRenditionError(grey, black) / 2);
}

// "Find colours": the pair found is the one a conversion with every pair of the 16 x 16 gives the least
// weighted rendition error, the first of equal ones; Process converts with it and shows it in the spins. In
// per-character colour the same search picks the background.
TEST_F(HiresTest, FindColoursFindsThePairABruteForceFinds) {
  const int entries = 6;
  GrassEntries(entries);
  int64_t uses[MaxEntries];
  // The counts come from the frame maps, so GrassEntries has to run first.
  CountEntryUses(uses);
  // The trial conversions write to arrays of their own and leave the globals that ProcessHires
  // fills alone.
  static uint32_t prepared[MaxEntries * 64], result[MaxEntries * 64];
  static int32_t set[2048], setA[2048], setB[2048], colours[512];
  // Converts with the given settings and sums each entry's error times its number of uses, so an
  // entry no cell uses adds nothing. The pixels stay in `result` until the next call.
  auto error = [&](const HiresSettingsRecord& s) {
    ConvertHires(s, entries, C64SourceBlocks, {prepared, result, set, setA, setB, colours});
    double sum = 0;
    for (int e = 0; e < entries; ++e) sum += double(uses[e]) * BlockRenditionError(C64SourceBlocks + e * 64, result + e * 64);
    return sum;
  };
  for (int interlace = 0; interlace <= 1; ++interlace) {
    SCOPED_TRACE(interlace);
    HiresSettings = {};
    HiresSettings.Interlace = interlace;
    // The copy is made before FindColours is switched on, so the trials convert with exactly the
    // pair they are given.
    HiresSettingsRecord s = HiresSettings;
    int bestB = -1, bestF = -1;
    double best = 0;
    for (int b = 0; b < 16; ++b)
      for (int f = 0; f < 16; ++f) {
        s.D021 = b, s.D800 = f;
        const double e = error(s);
        // Backgrounds run in the outer loop and only a smaller error replaces the best, so equal
        // pairs resolve to the lowest background, then the lowest foreground.
        if (bestB < 0 || e < best) best = e, bestB = b, bestF = f;
      }
    s = HiresSettings;
    const double defaults = error(s);
    HiresSettings.FindColours = 1;
    ProcessHires();
    EXPECT_EQ(HiresSettings.D021, bestB);
    EXPECT_EQ(HiresSettings.D800, bestF);
    EXPECT_LT(best, defaults) << "light grey on black is not the pair for grass";
    s.D021 = bestB, s.D800 = bestF;
    // `result` still holds the trial with the default pair, so the winning pair is converted again
    // before the pixels are compared.
    error(s);
    EXPECT_TRUE(std::equal(result, result + entries * 64, C64ResultBlocks));
  }

  HiresSettings = {};
  HiresSettings.TwoColour = 0;
  HiresSettingsRecord s = HiresSettings;
  // Forcing each background in turn leaves the foregrounds to the per-character fit, so 16 trials
  // cover the whole search.
  s.ForceD021 = 1;
  int bestB = -1;
  double best = 0;
  for (int b = 0; b < 16; ++b) {
    s.ForcedD021 = b;
    const double e = error(s);
    if (bestB < 0 || e < best) best = e, bestB = b;
  }
  HiresSettings.FindColours = 1;
  ProcessHires();
  EXPECT_EQ(HiresCharColours[256], bestB);
  EXPECT_EQ(HiresSettings.ForceD021, 0) << "the settings keep their own values";
  // FindColours is still on here, which makes the forced background and the search compete.
  HiresSettings.ForceD021 = 1;
  HiresSettings.ForcedD021 = 3;
  ProcessHires();
  EXPECT_EQ(HiresCharColours[256], 3) << "a forced background stays forced";
}
