// "Char Mcol 4": grey levels, the four-grey ties, dither and diffusion, packing and flicker reduction.
#include <gtest/gtest.h>

#include <vector>

#include "c64/conversion_state.h"
#include "c64/mcol4.h"
#include "c64/modes.h"
#include "matching/matching_state.h"
#include "mode_fixtures.h"
#include "support/state_fixture.h"

namespace {

// Checks the conversion to four fixed greys, where no registers are searched and each bit pair
// stands for one grey. Tests fill source blocks, set Mcol4Settings and call ProcessMulticolour4,
// then read the result blocks and the charsets from global arrays. Non-interlaced output goes to
// Mcol4Charset and interlaced output to the A and B pair, so the interlace flag decides which
// buffer a test has to read.
class Mcol4Test : public StateTest {};

void FlatEntry(int e, uint32_t colour) {
  for (int p = 0; p < 64; ++p) C64SourceBlocks[e * 64 + p] = colour;
}

uint32_t Grey(int v) { return RgbWord(v, v, v); }

TEST_F(Mcol4Test, GreyOfEachSourceAndItsTies) {
  struct Case {
    int colourMode;
    uint32_t source;
    uint32_t result;  // GreyPalette colour
    int code;         // bit pair
  };
  // Colour white has grey level 219 and maps to light grey. Grey 34 has Y 45, halfway between black (16) and
  // dark grey (74): the darker grey wins. Grey 35 is nearer dark grey.
  const Case cases[] = {{1, 0xFFFFFF, Grey(149), 0}, {0, Grey(34), Grey(0), 3}, {0, Grey(35), Grey(68), 1},
                        {1, 0x000000, Grey(0), 3},   {0, Grey(108), Grey(108), 2}};
  EXPECT_EQ(GreyLevel(255, 255, 255), 219);
  for (const Case& c : cases) {
    ResetState();
    ColourMode = c.colourMode;
    CodebookSize = 2;
    FlatEntry(0, c.source);
    Mcol4Settings.DitherOn = 0;
    for (int interlace = 0; interlace < 2; ++interlace) {
      Mcol4Settings.Interlace = interlace;
      ProcessMulticolour4();
      for (int p = 0; p < 64; ++p) ASSERT_EQ(C64ResultBlocks[p], c.result) << std::hex << c.source;
      // Multiplying by 0x55 repeats the two-bit code in all four pairs: code 2 gives 0xAA, code 3
      // gives 0xFF.
      const int byte = c.code * 0x55;
      EXPECT_EQ(interlace ? Mcol4CharsetA[3] : Mcol4Charset[3], byte);
      if (interlace) { EXPECT_EQ(Mcol4CharsetB[3], byte); }
    }
  }
}

// Block diffusion acts here even with DitherOn at 0, unlike in the register-based mode, where
// switching dither off disables it.
TEST_F(Mcol4Test, BlockDiffusionWorksWithoutDither) {
  ColourMode = 0;
  CodebookSize = 2;
  FlatEntry(0, Grey(90));
  Mcol4Settings.Interlace = 1;
  Mcol4Settings.DitherOn = 0;
  Mcol4Settings.DitherKind = Dither::Negative;
  ProcessMulticolour4();
  const std::vector<uint32_t> plain(C64ResultBlocks, C64ResultBlocks + 64);
  Mcol4Settings.DitherKind = Dither::BlockDiffusion;
  ProcessMulticolour4();
  const std::vector<uint32_t> diffused(C64ResultBlocks, C64ResultBlocks + 64);
  EXPECT_NE(plain, diffused);
  int lighter = 0;
  // Adds one for each pixel that differs from the first pixel of the plain conversion.
  for (uint32_t p : diffused) lighter += p != plain[0];
  EXPECT_GT(lighter, 0);
}

TEST_F(Mcol4Test, NonInterlacedPairsAreEqualAndPacked) {
  FillRandomCodebook(16, 5);
  for (int kind = 0; kind < 3; ++kind) {
    Mcol4Settings.Interlace = 0;
    Mcol4Settings.DitherKind = Dither(kind);
    ProcessMulticolour4();
    for (int e = 0; e < 16; ++e)
      for (int r = 0; r < 8; ++r)
        for (int p = 0; p < 4; ++p) {
          const uint32_t left = C64ResultBlocks[e * 64 + r * 8 + 2 * p];
          ASSERT_EQ(left, C64ResultBlocks[e * 64 + r * 8 + 2 * p + 1]);
          const int code = (Mcol4Charset[e * 8 + r] >> (6 - 2 * p)) & 3;
          // Indexed by bit pair; the codes do not follow brightness: 00 is the lightest grey, 11
          // is black and 01 is darker than 10.
          const int greyOfCode[4] = {149, 68, 108, 0};
          ASSERT_EQ(left, Grey(greyOfCode[code]));
        }
    for (int i = 16 * 8; i < 2048; ++i) ASSERT_EQ(Mcol4Charset[i], 0);
  }
}

TEST_F(Mcol4Test, StrengthEightDitherSaturates) {
  ColourMode = 0;
  CodebookSize = 2;
  FlatEntry(0, Grey(100));
  Mcol4Settings.Interlace = 1;
  Mcol4Settings.DitherStrength = 8;
  for (int positive = 0; positive < 2; ++positive) {
    // Relies on the enum's numeric order: value 0 must push pixels towards black, value 1 towards
    // light grey.
    Mcol4Settings.DitherKind = Dither(positive);
    ProcessMulticolour4();
    for (int p = 0; p < 64; ++p) {
      const bool zero = DitherMatrix1[((p / 8) & 3) * 4 + ((p % 8) & 3)] == 0;
      // Where the matrix is 0 the source grey 100 is unshifted and lands on its nearest level,
      // 108; elsewhere strength 8 drives it to one end of the palette.
      ASSERT_EQ(C64ResultBlocks[p], zero ? Grey(108) : Grey(positive ? 149 : 0)) << p;
    }
  }
}

TEST_F(Mcol4Test, FlickerReductionSwapsRowsThenExchangesPairs) {
  FillRandomCodebook(32, 6);
  Mcol4Settings.Interlace = 1;
  ProcessMulticolour4();
  const std::vector<int32_t> a(Mcol4CharsetA, Mcol4CharsetA + 2048), b(Mcol4CharsetB, Mcol4CharsetB + 2048);
  // Keeps the non-interlaced charset as it stands, to show later that interlaced runs leave it
  // alone.
  const std::vector<int32_t> nonlace(Mcol4Charset, Mcol4Charset + 2048);
  Mcol4Settings.YFlicker = 1;
  Mcol4Settings.XFlicker = 1;
  ProcessMulticolour4();
  for (int i = 0; i < 2048; ++i) {
    const int ya = (i % 2 == 0) ? b[i] : a[i], yb = (i % 2 == 0) ? a[i] : b[i];
    // Odd row with a = 0x1B and b = 0xE4: no row swap, so A takes 0x08 from a and 0x20 from b,
    // giving 0x28, and B becomes 0xD7.
    ASSERT_EQ(Mcol4CharsetA[i], (ya & 0xCC) | (yb & 0x33)) << i;
    ASSERT_EQ(Mcol4CharsetB[i], (ya & 0x33) | (yb & 0xCC)) << i;
  }
  // The charset of the other interlace setting keeps its contents.
  EXPECT_EQ(nonlace, std::vector<int32_t>(Mcol4Charset, Mcol4Charset + 2048));
}

}  // namespace
