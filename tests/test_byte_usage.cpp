// Byte usage statistics: bar heights, histogram drawing and texts, the re-match on opening, its refusal during
// training, and the clamped frame stepping.
#include <string>

#include "compression/byte_usage.h"
#include "compression/compression_state.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "media/media_state.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"

namespace {

constexpr uint32_t Blue = 0x0000FF;

// The height is 256 * count / maximum, limited to 255. A maximum of 0 must give 0, not a division
// by zero.
TEST(ByteUsageBars, HeightsFollowTheCountScaledTo256RoundedToEven) {
  struct Case {
    int count, maximum, height;
  };
  const Case cases[] = {
      {1000, 1000, 255},  // 256 rows would overflow the canvas
      {500, 1000, 128},   // exactly half
      {0, 1000, 0},   {1, 512, 0},  // 0.5 rounds to even
      {3, 512, 2},        // 1.5
      {5, 512, 2},        // 2.5
      {1, 3, 85},         // 85.33
      {2, 3, 171},        // 170.67
      {7, 0, 0},
  };
  // The counts are printed because several cases expect the same height.
  for (const Case& c : cases) EXPECT_EQ(c.height, BarHeight(c.count, c.maximum)) << c.count << "/" << c.maximum;
}

// Byte value v owns columns 2v and 2v + 1, so the count for value 3 shows at x 6 and 7. Half the
// maximum gives 128 rows, 128 to 255.
TEST(ByteUsageBars, ColumnsAreDrawnUpwardsFromTheBottomRow) {
  int32_t counts[256] = {};
  counts[0] = 10;
  counts[3] = 5;
  Canvas canvas(512, 256);
  // Starts white, so the black pixels expected below prove that DrawBars clears the background
  // itself.
  canvas.Fill(0, 0, 512, 256, 0xFFFFFF);
  DrawBars(canvas, counts);
  for (int x : {0, 1}) {
    EXPECT_EQ(Blue, canvas.Get(x, 255));
    EXPECT_EQ(Blue, canvas.Get(x, 1));
    EXPECT_EQ(0u, canvas.Get(x, 0));
  }
  for (int x : {6, 7}) {
    EXPECT_EQ(Blue, canvas.Get(x, 128));
    EXPECT_EQ(0u, canvas.Get(x, 127));
  }
  // Columns of values 1 and 4, which have no count, stay black down to the bottom row.
  EXPECT_EQ(0u, canvas.Get(2, 255));
  EXPECT_EQ(0u, canvas.Get(8, 255));

  // With no counts at all the earlier bars must disappear as well.
  int32_t none[256] = {};
  DrawBars(canvas, none);
  for (uint32_t p : canvas.Snapshot()) ASSERT_EQ(0u, p);
}

class ByteUsageTest : public StateTest {
 protected:
  // Grayscale codebook: entry 0 black, entry 1 a grey ramp; the prepared frames are black, so the re-match puts
  // every cell on entry 0.
  void SetUp() override {
    // Has to come first: the base class prepares the state that the lines below change.
    StateTest::SetUp();
    CodebookSize = 2;
    // A greyscale entry takes 16 words of four pixels each, so entry 1 starts at word 16.
    for (int w = 0; w < 16; ++w) Codebook[16 + w] = 0x10203040u + uint32_t(w);
  }
};

TEST_F(ByteUsageTest, OpeningRematchesTheRangeAndDrawsBothHistograms) {
  FirstFrame = 2;
  FrameCount = 2;
  // Stale matches for both frames of the range, at 1000 cells per frame: frames 2 and 3 are cells
  // 2000 to 3999. They can become 0 only through the re-match.
  for (int i = 2000; i < 4000; ++i) IndexMap[i] = 1;
  ASSERT_TRUE(OpenByteUsage());
  for (int i = 2000; i < 4000; ++i) ASSERT_EQ(0, IndexMap[i]);
  // The shown number counts from 1, so FirstFrame 2 appears as 3.
  EXPECT_EQ(3, ByteUsageFrame);
  EXPECT_EQ("Current frame byte usage. Maximum Occurance of single byte value:1000   ", FrameUsageText);
  EXPECT_EQ("All frames byte usage. Maximum Occurance of single byte value:2000   ", RangeUsageText);
  EXPECT_EQ(1000, ByteCounts[0]);  // the frame drawn last
  EXPECT_EQ(2000, RangeByteCounts[0]);
  // Both bars reach full height although the counts are 1000 and 2000, because each histogram is
  // scaled by its own maximum.
  for (Canvas* canvas : {&FrameHistogramCanvas, &RangeHistogramCanvas}) {
    EXPECT_EQ(Blue, canvas->Get(0, 1));
    EXPECT_EQ(Blue, canvas->Get(1, 255));
    EXPECT_EQ(0u, canvas->Get(0, 0));
    EXPECT_EQ(0u, canvas->Get(2, 255));
  }
}

TEST_F(ByteUsageTest, RefusedDuringTrainingWithAVisibleMessage) {
  Running = 1;
  for (int i = 0; i < 1000; ++i) IndexMap[i] = 1;
  EXPECT_FALSE(OpenByteUsage());
  EXPECT_EQ(ByteUsageRefusedText, StatusField(8));
  // The refusal must come before the re-match, so the map in use by the training stays untouched.
  EXPECT_EQ(1, IndexMap[0]);
  Running = 0;
}

TEST_F(ByteUsageTest, FrameViewShowsTheEntriesInTheirGreys) {
  IndexMap[1] = 1;  // cell (0, 1)
  DrawByteUsageFrameView(0);
  EXPECT_EQ(0u, ByteUsageFrameCanvas.Get(0, 0));
  // Word 0 of entry 1 is 0x10203040: pixels 8..11 of row 0 are 0x10, 0x20, 0x30, 0x40.
  EXPECT_EQ(RgbWord(0x10, 0x10, 0x10), ByteUsageFrameCanvas.Get(8, 0));
  EXPECT_EQ(RgbWord(0x40, 0x40, 0x40), ByteUsageFrameCanvas.Get(11, 0));
  // Bytes run from the highest to the lowest across a word: word 1 is 0x10203041, so x 12 shows
  // 0x10 and x 15 shows 0x41.
  EXPECT_EQ(RgbWord(0x41, 0x41, 0x41), ByteUsageFrameCanvas.Get(15, 0));  // word 1, rightmost lane
  EXPECT_EQ(RgbWord(0x10, 0x10, 0x10), ByteUsageFrameCanvas.Get(12, 0));

  ColourMode = 1;
  // In colour an entry takes 64 words, one per pixel: 64 + 1 * 8 + 1 = 73. Cell 1 starts at x 8,
  // so the pixel appears at (9, 1).
  Codebook[64 + 9] = 0x123456;  // entry 1, row 1, column 1
  DrawByteUsageFrameView(0);
  EXPECT_EQ(0x123456u, ByteUsageFrameCanvas.Get(9, 1));
}

TEST_F(ByteUsageTest, FrameSteppingStaysInTheRange) {
  FirstFrame = 4;
  FrameCount = 3;
  ASSERT_TRUE(OpenByteUsage());
  // The range of three frames from 4 is shown as 5 to 7; stepping past either end stays there.
  EXPECT_EQ(5, ByteUsageFrame);
  EXPECT_EQ(5, PreviousByteUsageFrame());
  EXPECT_EQ(6, NextByteUsageFrame());
  EXPECT_EQ(7, NextByteUsageFrame());
  EXPECT_EQ(7, NextByteUsageFrame());
  struct Case {
    const char* text;
    int g;
  };
  // Leading blanks and trailing letters are tolerated, so " 6x" gives 6. Text without a number
  // gives the first frame, and numbers outside the range, even very long ones, go to the nearer
  // end.
  for (Case c : {Case{"6", 6}, Case{"99", 7}, Case{"-3", 5}, Case{"abc", 5}, Case{"", 5}, Case{" 6x", 6},
                 Case{"99999999999999", 7}})
    EXPECT_EQ(c.g, ByteUsageFrameFromText(c.text)) << "'" << c.text << "'";

  FrameCount = 1;
  ASSERT_TRUE(OpenByteUsage());
  EXPECT_EQ(5, PreviousByteUsageFrame());
  EXPECT_EQ(5, NextByteUsageFrame());
  // With a single frame the frame's counts are the range's counts, so both pictures must match
  // pixel for pixel.
  EXPECT_EQ(FrameHistogramCanvas.Snapshot(), RangeHistogramCanvas.Snapshot());
}

}  // namespace
