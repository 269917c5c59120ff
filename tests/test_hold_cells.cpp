// "Hold cells" on the conversion's maps: a cell keeps the previous frame's code while its error with that code
// is at most the set percentage above its best entry's (the boundary included), a held code carries on into the
// frames after, the error reported is the held maps' own, and a later Process at a lower value starts again
// from the training's match. The setting shapes the data, so changing it disables the saves until a Process.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "media/media_state.h"
#include "platform/platform_state.h"
#include "support/qt_app.h"
#include "support/state_fixture.h"

namespace {

// Two solid grey entries, 100 and 110. Frame 0 is all 100 (entry 0, no error). Frames 1 and 2 are grey 106 in
// the left half of every row (entry 1 wins by 4 against 6: entry 0 costs 50 % more) and 107 in the right half
// (3 against 7: 133 % more). A pixel's distance is the sum over its three channels.
constexpr int kLeft = 106, kRight = 107;
constexpr int64_t kPixel = 3 * 64;  // a cell's error per grey step

int Grey(int frame, int x) { return frame == 0 ? 100 : x < 160 ? kLeft : kRight; }

class CompressedPlayerHoldCells : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    TestApp();
    ColourMode = 1;
    CodebookSize = 2;
    FrameCount = 3;
    for (int i = 0; i < 64; ++i) {
      Codebook[i] = RgbWord(100, 100, 100);
      Codebook[64 + i] = RgbWord(110, 110, 110);
    }
    for (int f = 0; f < 3; ++f)
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          const int g = Grey(f, x);
          SourceFrames[size_t(f) * 64000 + y * 320 + x] = RgbWord(g, g, g);
        }
  }
  // The codes of frame f in the left and the right half, checked over every cell of the half.
  static std::pair<int, int> Halves(int f) {
    const int32_t* map = C64FrameMaps + f * 1000;
    for (int i = 0; i < 1000; ++i) {
      const int32_t other = (i % 40 < 20) ? map[0] : map[39];
      if (map[i] != other) return {-1, -1};
    }
    return {map[0], map[39]};
  }
};

TEST_F(CompressedPlayerHoldCells, KeepCodesWithinThePercentAndReportTheirError) {
  ASSERT_TRUE(OpenConversion());
  const int64_t best = 500 * (110 - kLeft) * kPixel + 500 * (110 - kRight) * kPixel;  // frame 1, and frame 2 alike
  struct Case {
    int percent;
    std::pair<int, int> frame1, frame2;
    int64_t error;  // -1: nothing held, the maps are the training's match
  };
  const Case cases[] = {
      {0, {1, 1}, {1, 1}, -1},
      {49, {1, 1}, {1, 1}, 2 * best},  // no cell is held, the error is that of the best entries
      {50, {0, 1}, {0, 1}, 2 * (500 * (kLeft - 100) * kPixel + 500 * (110 - kRight) * kPixel)},
      {100, {0, 1}, {0, 1}, 2 * (500 * (kLeft - 100) * kPixel + 500 * (110 - kRight) * kPixel)},
      {40, {1, 1}, {1, 1}, 2 * best},  // after a higher value: from the training's match again
      {0, {1, 1}, {1, 1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(SetConversionSetting(ConvPage::Hires, ConvField::HoldCells, c.percent), c.percent);
    ProcessConversionPage(ConvPage::Hires);
    EXPECT_EQ(Halves(0), std::make_pair(0, 0));
    EXPECT_EQ(Halves(1), c.frame1);
    EXPECT_EQ(Halves(2), c.frame2) << "a held code carries on while it stays within the percent";
    EXPECT_EQ(HeldMapsError(), c.error);
  }
  int64_t training = 0;
  for (int i = 0; i < 3000; ++i) training += CellError[i];
  EXPECT_EQ(training, 2 * best) << "the training's errors stay as they were";
}

// Frames 0..3: grey 100, then 106 / 107, 110 and 106 / 107 again. Frame 3 has frame 1's best entries, so it
// takes the codes frame 1 was held to (its left half entry 0, 50 % above its best) and is the same picture again,
// though frame 2 before it holds entry 1 everywhere; at 0 every frame keeps its best entries.
TEST_F(CompressedPlayerHoldCells, AFramePlayedAgainTakesTheCodesItWasHeldToBefore) {
  FrameCount = 4;
  for (int f : {2, 3})
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const int g = f == 2 ? 110 : Grey(1, x);
        SourceFrames[size_t(f) * 64000 + y * 320 + x] = RgbWord(g, g, g);
      }
  ASSERT_TRUE(OpenConversion());
  const int64_t held = 500 * (kLeft - 100) * kPixel + 500 * (110 - kRight) * kPixel;
  for (const int percent : {0, 50}) {
    SCOPED_TRACE(percent);
    SetConversionSetting(ConvPage::Hires, ConvField::HoldCells, percent);
    ProcessConversionPage(ConvPage::Hires);
    EXPECT_EQ(Halves(1), percent ? std::make_pair(0, 1) : std::make_pair(1, 1));
    EXPECT_EQ(Halves(2), std::make_pair(1, 1));
    EXPECT_EQ(Halves(3), Halves(1));
    if (percent) {
      EXPECT_EQ(HeldMapsError(), 2 * held);
    }
  }
}

TEST_F(CompressedPlayerHoldCells, IsASettingOfTheData) {
  ASSERT_TRUE(OpenConversion());
  int minimum = 0, maximum = 0;
  for (ConvPage page : {ConvPage::Mcol4, ConvPage::Mcol, ConvPage::Hires}) {
    ASSERT_TRUE(ConversionFieldRange(page, ConvField::HoldCells, &minimum, &maximum));
    EXPECT_EQ(std::make_pair(minimum, maximum), std::make_pair(0, 100));
    EXPECT_EQ(ConversionSetting(page, ConvField::HoldCells), 0);
  }
  EXPECT_EQ(ConversionSetting(ConvPage::Bitmap, ConvField::HoldCells), -1);
  EXPECT_EQ(SetConversionSetting(ConvPage::Hires, ConvField::HoldCells, 250), 100);

  ProcessConversionPage(ConvPage::Hires);
  EXPECT_NE(ConversionStatusLine().find("Hold cells:100"), std::string::npos) << ConversionStatusLine();
  EXPECT_TRUE(SaveButtonEnabled(ConvPage::Hires));
  SetConversionSetting(ConvPage::Hires, ConvField::HoldCells, 20);
  EXPECT_FALSE(SaveButtonEnabled(ConvPage::Hires)) << "the maps written would not be those of the setting";
  SetConversionSetting(ConvPage::Hires, ConvField::HoldCells, 0);
  ProcessConversionPage(ConvPage::Hires);
  EXPECT_EQ(ConversionStatusLine().find("Hold cells"), std::string::npos) << "the summary of 0 is today's";
}

}  // namespace
