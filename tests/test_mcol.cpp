// "Char Mcol": the register search against the literal search, the fit's tie rules, preparation, packing and
// flicker reduction.
#include <gtest/gtest.h>

#include <algorithm>

#include "c64/conversion_state.h"
#include "c64/mcol.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"
#include "matching/matching_state.h"
#include "mode_fixtures.h"
#include "mode_reference.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"

namespace {

// Runs the multicolour character conversion on small synthetic codebooks and checks its output
// buffers. Each test fills source blocks and, where the register search matters, frame maps; it
// then sets McolSettings and calls either PrepareMulticolourBlocks for the first stage or
// ProcessMulticolourChar for the whole conversion. Results are read back from the shared global
// arrays: prepared blocks, result blocks, cell colours and the two charsets. Settings also live in
// globals and persist between calls within a test, so loops over cases call ResetState where a
// fresh start matters, and later stages otherwise build on earlier ones.
class McolTest : public StateTest {};

// Fills every pixel of entry e with one colour.
void FlatEntry(int e, uint32_t colour) {
  for (int p = 0; p < 64; ++p) C64SourceBlocks[e * 64 + p] = colour;
}

// Compares the fast totals with a brute-force reference for every triple, then checks that the
// full conversion picks the same winner and fits each entry as the reference does. The four cases
// cover each value of the three flags without running all eight combinations.
TEST_F(McolTest, RegisterSearchEqualsLiteralSearch) {
  struct Case {
    int interlace, yuv, fullQuantize;
  };
  for (Case c : {Case{0, 1, 1}, Case{1, 0, 1}, Case{0, 0, 0}, Case{1, 1, 0}}) {
    ResetState();
    FillRandomCodebook(5, 11 + c.interlace);
    // Entry 4 is used by no processed frame, only by the frame after the range, which does not count.
    FillRandomMaps(2, 4, 7);
    for (int cell = 0; cell < CellsPerFrame; ++cell) C64FrameMaps[2 * CellsPerFrame + cell] = 4;
    // An entry beyond the codebook that the maps use counts with whatever it holds.
    C64FrameMaps[3] = 9;
    // Written straight into the prepared blocks because entry 9 lies outside the five-entry
    // codebook; cell 3 of the first frame now refers to it.
    C64PreparedBlocks[9 * 64 + 5] = 0x123456;
    McolSettings.Interlace = c.interlace;
    McolSettings.YuvMode = c.yuv;
    McolSettings.FullQuantize = c.fullQuantize;
    // Both searches score the prepared blocks, so preparation has to come before either total is
    // taken.
    PrepareMulticolourBlocks();
    int64_t fast[McolTripleCount];
    McolRegisterTotals(fast);
    const std::vector<int64_t> literal = reference::McolSearchTotals();
    ASSERT_EQ(literal.size(), size_t(McolTripleCount));
    for (int n = 0; n < McolTripleCount; ++n) ASSERT_EQ(fast[n], literal[n]) << "triple " << n;

    // min_element returns the first smallest total, so among equal totals the lowest triple number
    // must win in the conversion as well.
    const int winner = int(std::min_element(literal.begin(), literal.end()) - literal.begin());
    int d022, d023, d021;
    McolTriple(winner, d022, d023, d021);
    ProcessMulticolourChar();
    EXPECT_EQ(McolSettings.D022, d022);
    EXPECT_EQ(McolSettings.D023, d023);
    EXPECT_EQ(McolSettings.D021, d021);
    for (int e = 0; e < 5; ++e) {
      uint32_t fitted[64];
      const int k = reference::McolCellColour(e, d022, d023, d021, c.interlace == 0, c.yuv, fitted);
      // The stored colour is the cell colour plus 8: the C64 shows a character in multicolour only
      // when bit 3 of its colour RAM is set, which leaves colours 0 to 7 for the cell.
      EXPECT_EQ(McolCharColours[e], 8 + k);
      for (int p = 0; p < 64; ++p) ASSERT_EQ(C64ResultBlocks[e * 64 + p], fitted[p]) << "entry " << e << " pixel " << p;
    }
    // The three registers follow the 256 possible entry colours, in the order D022, D023, D021.
    EXPECT_EQ(McolCharColours[256], d022);
    EXPECT_EQ(McolCharColours[257], d023);
    EXPECT_EQ(McolCharColours[258], d021);
  }
}

TEST_F(McolTest, SearchDrawsThirteenSquaresAndClearsTheStrip) {
  Canvas strip(270, 20);
  std::vector<StripPoint> squares;
  // Centres lie 20 pixels apart from x = 10, so thirteen of them, 10 to 250, fall inside the 270
  // pixel strip.
  for (int j = 0; j < 14; ++j) squares.push_back({20 * j + 10, 10});
  FillRandomCodebook(2, 3);
  FillRandomMaps(1, 2, 3);
  const std::vector<int> blueSquares = ProgressShown(McolProgressStrip, strip, squares, ProcessMulticolourChar);
  // The count of blue squares climbs one at a time to 13, and the final 0 is the cleared strip.
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0};
  EXPECT_EQ(blueSquares, expected);
  EXPECT_EQ(strip.Get(265, 15), ProgressWhite);
}

// With no frame to count, no triple can beat the first one, which decodes to colours 0, 1 and 2.
TEST_F(McolTest, EmptyRangeKeepsFirstTriple) {
  FillRandomCodebook(3, 5);
  FrameCount = 0;
  ProcessMulticolourChar();
  EXPECT_EQ(McolSettings.D022, 0);
  EXPECT_EQ(McolSettings.D023, 1);
  EXPECT_EQ(McolSettings.D021, 2);
}

TEST_F(McolTest, FitTiesGoToTheLowerCode) {
  struct Case {
    int d022, d023, d021, interlace;
    int expectedByte;  // every charset byte of the black entry
  };
  // All registers black: D022 wins every tie (code 01). D022 white, D023 = D021 black: D023 wins (code 10).
  for (Case c : {Case{0, 0, 0, 0, 0x55}, Case{1, 0, 0, 0, 0xAA}, Case{0, 0, 0, 1, 0x55}}) {
    ResetState();
    CodebookSize = 2;
    FlatEntry(0, 0);
    FlatEntry(1, 0);
    McolSettings.ManualRegisters = 1;
    McolSettings.D022 = c.d022, McolSettings.D023 = c.d023, McolSettings.D021 = c.d021;
    McolSettings.Interlace = c.interlace;
    ProcessMulticolourChar();
    EXPECT_EQ(McolCharColours[0], 8);  // cell colour 0 ties with the registers and is the first tried
    for (int r = 0; r < 8; ++r) {
      // 0x55 is code 01 in all four pairs and 0xAA is code 10. Code 00, the D021 background, ties
      // in each case too but loses to the register codes.
      EXPECT_EQ(McolCharsetA[r], c.expectedByte);
      EXPECT_EQ(McolCharsetB[r], c.interlace ? c.expectedByte : 0);
    }
    EXPECT_EQ(McolSettings.D022, c.d022);  // manual registers are used as they are
  }
}

// Without interlace a multicolour pixel is two pixels wide, so both halves must agree after
// preparation and again after the fit, whatever the dither kind or quantize setting.
TEST_F(McolTest, NonInterlacedPairsAreEqual) {
  for (int kind = 0; kind < 3; ++kind)
    for (int quantize = 0; quantize < 2; ++quantize) {
      ResetState();
      FillRandomCodebook(4, 20 + kind);
      FillRandomMaps(1, 4, 2);
      McolSettings.DitherKind = Dither(kind);
      McolSettings.FullQuantize = quantize;
      McolSettings.ManualRegisters = 1;
      McolSettings.D022 = 2, McolSettings.D023 = 6, McolSettings.D021 = 11;
      ProcessMulticolourChar();
      // Steps over pairs; a row has 8 pixels, so a pair starting at an even index never crosses
      // into the next row.
      for (int i = 0; i < 4 * 64; i += 2) {
        ASSERT_EQ(C64PreparedBlocks[i], C64PreparedBlocks[i + 1]) << "kind " << kind << " pixel " << i;
        ASSERT_EQ(C64ResultBlocks[i], C64ResultBlocks[i + 1]) << "kind " << kind << " pixel " << i;
      }
    }
}

TEST_F(McolTest, PreparationOfEachSetting) {
  FillRandomCodebook(3, 9);
  McolSettings.ManualRegisters = 1;
  McolSettings.DitherOn = 0;
  McolSettings.FullQuantize = 0;
  McolSettings.Interlace = 1;
  PrepareMulticolourBlocks();
  for (int i = 0; i < 3 * 64; ++i) ASSERT_EQ(C64PreparedBlocks[i], C64SourceBlocks[i]);

  // Dither and full quantize are still off from the first stage, so averaging the pairs is the
  // only change expected here.
  McolSettings.Interlace = 0;
  PrepareMulticolourBlocks();
  for (int i = 0; i < 3 * 64; ++i) {
    // Clearing or setting bit 0 gives the left and right pixel of the pair: i = 4 and i = 5 both
    // use 4 and 5. Channels are averaged with truncation, so 10 and 13 give 11.
    const uint32_t l = C64SourceBlocks[i & ~1], r = C64SourceBlocks[i | 1];
    ASSERT_EQ(C64PreparedBlocks[i],
              RgbWord((RedOf(l) + RedOf(r)) / 2, (GreenOf(l) + GreenOf(r)) / 2, (BlueOf(l) + BlueOf(r)) / 2));
  }

  // Strength 8 positive saturates every pixel whose matrix value is not 0; with full quantize it becomes white.
  for (int quantize = 0; quantize < 2; ++quantize) {
    McolSettings.Interlace = 1;
    McolSettings.DitherOn = 1;
    McolSettings.DitherKind = Dither::Positive;
    McolSettings.DitherStrength = 8;
    McolSettings.FullQuantize = quantize;
    PrepareMulticolourBlocks();
    for (int e = 0; e < 3; ++e)
      for (int p = 0; p < 64; ++p) {
        const int y = p / 8, x = p % 8;
        // A matrix value of 0 leaves the pixel unshifted, so its outcome depends on the random
        // source and is not checked. The 4x4 matrix repeats across the 8x8 block through the & 3.
        if (DitherMatrix1[(y & 3) * 4 + (x & 3)] == 0) continue;
        ASSERT_EQ(C64PreparedBlocks[e * 64 + p], quantize ? C64Colour(1) : 0xFFFFFFu & 0xFFFFFF);
      }
  }
}

TEST_F(McolTest, DiffusionWithoutFullQuantizeKeepsValuesButSpreadsError) {
  CodebookSize = 2;
  FlatEntry(0, RgbWord(90, 90, 90));
  FlatEntry(1, RgbWord(90, 90, 90));
  McolSettings.Interlace = 1;
  McolSettings.ManualRegisters = 1;
  McolSettings.DitherKind = Dither::BlockDiffusion;
  McolSettings.DitherStrength = 4;
  McolSettings.FullQuantize = 0;
  PrepareMulticolourBlocks();
  // The first pixel keeps its value; its error reaches the pixel to its right.
  EXPECT_EQ(C64PreparedBlocks[0], RgbWord(90, 90, 90));
  // Both pixels start from the same grey, so a difference here can only come from the error
  // carried over from the first.
  EXPECT_NE(C64PreparedBlocks[1], RgbWord(90, 90, 90));
  // Without "Dither" the option has no effect.
  McolSettings.DitherOn = 0;
  PrepareMulticolourBlocks();
  for (int p = 0; p < 64; ++p) EXPECT_EQ(C64PreparedBlocks[p], RgbWord(90, 90, 90));
}

// Converts the same codebook twice with fixed registers, first without and then with both flicker
// options, and derives the second pair of charsets from the first.
TEST_F(McolTest, FlickerReductionSwapsRowsThenExchangesPairs) {
  FillRandomCodebook(8, 4);
  FillRandomMaps(1, 8, 4);
  McolSettings.Interlace = 1;
  McolSettings.ManualRegisters = 1;
  McolSettings.D022 = 3, McolSettings.D023 = 9, McolSettings.D021 = 14;
  ProcessMulticolourChar();
  // Copied out because the second conversion overwrites both charsets.
  std::vector<int32_t> a(McolCharsetA, McolCharsetA + 2048), b(McolCharsetB, McolCharsetB + 2048);
  const std::vector<uint32_t> result(C64ResultBlocks, C64ResultBlocks + 8 * 64);
  McolSettings.YFlicker = 1;
  McolSettings.XFlicker = 1;
  ProcessMulticolourChar();
  for (int i = 0; i < 2048; ++i) {
    // Even rows trade places between the charsets. Index parity equals row parity because each
    // character takes 8 bytes.
    const int ya = (i % 2 == 0) ? b[i] : a[i], yb = (i % 2 == 0) ? a[i] : b[i];
    // 0xCC selects pairs 0 and 2, 0x33 pairs 1 and 3. With a = 0xFF and b = 0x00, row 0 gives A =
    // 0x33 and B = 0xCC, while row 1 gives the reverse.
    ASSERT_EQ(McolCharsetA[i], (ya & 0xCC) | (yb & 0x33)) << i;
    ASSERT_EQ(McolCharsetB[i], (ya & 0x33) | (yb & 0xCC)) << i;
  }
  // Flicker reduction rearranges only the charsets; the result picture must stay the same.
  EXPECT_TRUE(std::equal(result.begin(), result.end(), C64ResultBlocks));
}

// Decodes the packed charsets back into colours and compares them with the result blocks, so
// packing and fit cannot drift apart.
TEST_F(McolTest, ColourRamValuesAndCharsetCodesMatchTheResult) {
  FillRandomCodebook(20, 8);
  FillRandomMaps(1, 20, 8);
  for (int interlace = 0; interlace < 2; ++interlace) {
    McolSettings.Interlace = interlace;
    McolSettings.ManualRegisters = 1;
    McolSettings.D022 = 4, McolSettings.D023 = 10, McolSettings.D021 = 13;
    ProcessMulticolourChar();
    for (int e = 0; e < 20; ++e) {
      ASSERT_GE(McolCharColours[e], 8);
      ASSERT_LE(McolCharColours[e], 15);
      const int colours[4] = {13, 4, 10, McolCharColours[e] - 8};  // codes 00, 01, 10, 11
      for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) {
          // With interlace, even columns come from charset A and odd columns from B; otherwise A
          // supplies both halves of the pair.
          const int byte = interlace ? ((x & 1) ? McolCharsetB : McolCharsetA)[e * 8 + r] : McolCharsetA[e * 8 + r];
          const int pair = interlace ? x / 2 : x / 2;
          // The leftmost pair sits in the top bits: x = 5 is pair 2, shifted right by 2.
          const int code = (byte >> (6 - 2 * pair)) & 3;
          ASSERT_EQ(C64Colour(colours[code]), C64ResultBlocks[e * 64 + r * 8 + x]) << e << " " << r << " " << x;
        }
    }
    // Characters past the 20 entries, from byte 160 on, must be zero.
    for (int i = 20 * 8; i < 2048; ++i) ASSERT_EQ(McolCharsetA[i], 0);
  }
}

}  // namespace
