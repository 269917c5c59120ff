// "Bitmap mode": the hires and multicolour colour searches and the background search against literal searches,
// their tie rules, flat blocks, diffusion without dither and the forced background.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "c64/bitmap.h"
#include "c64/conversion_state.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"
#include "matching/matching_state.h"
#include "mode_fixtures.h"
#include "mode_reference.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"

namespace {

// Adds nothing to StateTest; it only gives these tests a suite name of their own.
class BitmapTest : public StateTest {};

// Writes the source pixels of entry e directly, bypassing the codebook. The caller sets
// CodebookSize to cover the entry.
void FlatEntry(int e, uint32_t colour) {
  for (int p = 0; p < 64; ++p) C64SourceBlocks[e * 64 + p] = colour;
}

TEST_F(BitmapTest, HiresSearchEqualsLiteralSearch) {
  for (int yuv = 0; yuv < 2; ++yuv) {
    // The fixture prepares the state once per test, so the second pass has to reset it itself.
    ResetState();
    FillRandomCodebook(12, 30 + yuv);
    BitmapSettings.Hires = 1;
    BitmapSettings.YuvMode = yuv;
    BitmapSettings.DitherOn = 0;
    ProcessBitmap();
    for (int e = 0; e < 12; ++e) {
      const reference::HiresChoice c = reference::BitmapHiresPair(e, yuv);
      // The high nibble is the colour of the 1 bits, the low nibble that of the 0 bits: the pair 2
      // and 5 gives 0x25.
      ASSERT_EQ(BitmapScreen[e], c.a * 16 + c.b) << "entry " << e;
      for (int p = 0; p < 64; ++p) {
        const uint32_t px = C64PreparedBlocks[e * 64 + p];
        // The comparison includes equality, so a pixel equally far from both colours takes the
        // high nibble's.
        const bool high = reference::FitDistance(px, c.a, yuv) <= reference::FitDistance(px, c.b, yuv);
        ASSERT_EQ(C64ResultBlocks[e * 64 + p], C64Colour(high ? c.a : c.b));
        // The leftmost pixel is the top bit: pixel 10 lies in byte 1 of the entry, at bit 5.
        ASSERT_EQ((BitmapCells[e * 8 + p / 8] >> (7 - p % 8)) & 1, high ? 1 : 0);
      }
    }
  }
}

TEST_F(BitmapTest, BackgroundSearchEqualsLiteralSearch) {
  for (int yuv = 0; yuv < 2; ++yuv) {
    ResetState();
    FillRandomCodebook(4, 40 + yuv);
    FillRandomMaps(2, 4, 41);
    BitmapSettings.YuvMode = yuv;
    BitmapSettings.DitherKind = yuv ? Dither::BlockDiffusion : Dither::Positive;
    // The totals are requested directly here, without ProcessBitmap, so the prepared blocks must
    // be brought up to date first.
    PrepareBitmapBlocks();
    int64_t fast[16];
    BitmapBackgroundTotals(fast);
    const std::vector<int64_t> literal = reference::BitmapBackgroundTotals();
    for (int g = 0; g < 16; ++g) ASSERT_EQ(fast[g], literal[g]) << "background " << g;
    // min_element returns the first minimum, so on a tie the lower colour number is expected to
    // win.
    const int winner = int(std::min_element(literal.begin(), literal.end()) - literal.begin());

    ProcessBitmap();
    // Slots 0 to 255 hold one colour per entry; the background follows them at 256.
    EXPECT_EQ(BitmapColourRam[256], winner);
    EXPECT_EQ(BitmapSearchedD021, winner);
    std::vector<int> codes;
    // Copied before the reference conversion runs, so that the comparison below sets it against
    // C64ResultBlocks as that conversion leaves it.
    std::vector<uint32_t> result(C64ResultBlocks, C64ResultBlocks + 4 * 64);
    reference::BitmapConvertMulticolour(winner, yuv, &codes);
    for (int e = 0; e < 4; ++e) {
      const reference::MulticolourChoice c = reference::BitmapMulticolourTriple(e, winner, yuv);
      EXPECT_EQ(BitmapScreen[e], c.l * 16 + c.m);
      EXPECT_EQ(BitmapColourRam[e], c.h);
      for (int p = 0; p < 64; ++p) {
        ASSERT_EQ(result[e * 64 + p], C64ResultBlocks[e * 64 + p]);
        // Two neighbouring pixels share a two-bit code, leftmost pair on top: pixel 5 is in pair
        // 2, at shift 2.
        ASSERT_EQ((BitmapCells[e * 8 + p / 8] >> (6 - 2 * ((p % 8) / 2))) & 3, codes[e * 64 + p]);
      }
    }
  }
}

TEST_F(BitmapTest, SearchDrawsFifteenRectanglesAndClearsTheStrip) {
  Canvas strip(270, 20);
  std::vector<StripPoint> rectangles;
  // One probe point per rectangle, 15 pixels apart: x runs 7, 22, 37 up to 232.
  for (int g = 0; g < 16; ++g) rectangles.push_back({15 * g + 7, 8});
  FillRandomCodebook(2, 1);
  FillRandomMaps(1, 2, 1);
  const std::vector<int> shown = ProgressShown(BitmapProgressStrip, strip, rectangles, ProcessBitmap);
  // The count rises one at a time to 15, though 16 points are probed, and the final 0 is the
  // cleared strip.
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(strip.Get(7, 17), ProgressWhite);  // the rectangles are 16 pixels high
}

TEST_F(BitmapTest, FlatBlocksAndTies) {
  CodebookSize = 3;
  FlatEntry(0, C64Colour(0));
  FlatEntry(1, C64Colour(15));
  FlatEntry(2, C64Colour(5));
  BitmapSettings.DitherOn = 0;
  BitmapSettings.Hires = 1;
  ProcessBitmap();
  // Each pair with the block's own colour fits perfectly, so the first in order wins: (0, 1) for
  // colour 0, drawn with 1 bits, and (0, 15) for colour 15, drawn with 0 bits.
  EXPECT_EQ(BitmapScreen[0], 0x01);
  EXPECT_EQ(BitmapScreen[1], 0x0F);
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(BitmapCells[r], 0xFF);
    EXPECT_EQ(BitmapCells[8 + r], 0x00);
  }
  // Multicolour, background forced to the block's colour: every triple sums to 0, so (0, 1, 2) and code 00.
  BitmapSettings.Hires = 0;
  BitmapSettings.ForceD021 = 1;
  BitmapSettings.ForcedD021 = 5;
  ProcessBitmap();
  EXPECT_EQ(BitmapScreen[2], 0x01);
  EXPECT_EQ(BitmapColourRam[2], 2);
  EXPECT_EQ(BitmapColourRam[256], 5);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(BitmapCells[16 + r], 0);
  for (int p = 0; p < 64; ++p) EXPECT_EQ(C64ResultBlocks[128 + p], C64Colour(5));
  // Neither the hires run nor the forced one searched, so no winner was recorded.
  EXPECT_EQ(BitmapSearchedD021, -1);
}

TEST_F(BitmapTest, DiffusionWithoutDitherIsPlainSnapping) {
  FillRandomCodebook(8, 3);
  for (int hires = 0; hires < 2; ++hires) {
    BitmapSettings.Hires = hires;
    BitmapSettings.DitherOn = 0;
    BitmapSettings.DitherKind = Dither::Negative;
    PrepareBitmapBlocks();
    // A copy, because the next preparation overwrites the same buffer.
    const std::vector<uint32_t> plain(C64PreparedBlocks, C64PreparedBlocks + 8 * 64);
    BitmapSettings.DitherKind = Dither::BlockDiffusion;
    PrepareBitmapBlocks();
    EXPECT_EQ(plain, std::vector<uint32_t>(C64PreparedBlocks, C64PreparedBlocks + 8 * 64));
    // Snapped pixels are exact palette colours; a negative index would mean one is not.
    for (uint32_t p : plain) ASSERT_GE(PaletteIndexOf(p), 0);
    // The control: with dither on the result must differ, or the equality above would hold even if
    // the kind were ignored.
    BitmapSettings.DitherOn = 1;
    PrepareBitmapBlocks();
    EXPECT_NE(plain, std::vector<uint32_t>(C64PreparedBlocks, C64PreparedBlocks + 8 * 64));
  }
}

TEST_F(BitmapTest, SearchLeavesTheForcedSettingAlone) {
  // The search's winner goes to the spin only; the procedure itself forces the setting's value (the window's
  // "Process" makes the shown winner the setting first).
  FillRandomCodebook(6, 12);
  FillRandomMaps(1, 6, 12);
  BitmapSettings.ForcedD021 = 9;
  ProcessBitmap();
  const int winner = BitmapSearchedD021;
  ASSERT_GE(winner, 0);
  // If the winner happened to be 9, the checks below could not tell the forced value from the
  // searched one.
  ASSERT_NE(winner, 9);
  EXPECT_EQ(BitmapSettings.ForcedD021, 9);
  BitmapSettings.ForceD021 = 1;
  ProcessBitmap();
  EXPECT_EQ(BitmapColourRam[256], 9);
  // Only the user's spin operation (or a new search) changes what the spin shows, not a forced or hires Process.
  EXPECT_EQ(BitmapSearchedD021, winner);
  BitmapSettings.Hires = 1;
  ProcessBitmap();
  EXPECT_EQ(BitmapSearchedD021, winner);
}

TEST_F(BitmapTest, EmptyRangeChoosesBackgroundZero) {
  FillRandomCodebook(3, 2);
  // With no frames there is nothing to weigh, and the choice must fall to the lowest number.
  FrameCount = 0;
  ProcessBitmap();
  EXPECT_EQ(BitmapColourRam[256], 0);
}

}  // namespace
