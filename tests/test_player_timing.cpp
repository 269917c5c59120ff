// The timing table of the preview against the players themselves: for every player variant the program file is
// run on the C64 model, and from the first frame of picture 0 on, two whole loops of video frames must show the
// picture and the field exactly as PlayedFrameAt says (the field picture 0 starts on, and the other one on the
// next pass where a loop is odd), and each video frame must look, colour index by colour index, as
// RenderPlayedPicture draws that picture and field.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "c64/conversion.h"
#include "c64/conversion_play.h"
#include "c64/conversion_state.h"
#include "c64/compressed_prg.h"
#include "c64/modes.h"
#include "c64/player_images.h"
#include "c64/player_timing.h"
#include "c64model/c64.h"
#include "core/status.h"
#include "media/media_state.h"
#include "mode_fixtures.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"

namespace {

using F = ConvField;

struct VariantCase {
  const char* name;
  PlayerVariant variant;
  std::vector<std::pair<ConvField, int>> settings;  // the page's settings that pick the variant
  std::vector<int> delays;
  const SaveProcedure* compressed = nullptr;  // the compressed save that writes the variant
};

const VariantCase kCases[] = {
    {"TwoColour", VariantTwoColour, {{F::TwoColour, 1}, {F::Interlace, 0}}, {0, 1, 4}},
    {"TwoColourInterlaced", VariantTwoColourInterlaced, {{F::TwoColour, 1}, {F::Interlace, 1}}, {0, 1, 2, 3, 5}},
    {"ColourRam", VariantColourRam, {{F::TwoColour, 0}, {F::Interlace, 0}}, {0, 2, 4}},
    {"ColourRamInterlaced", VariantColourRamInterlaced, {{F::TwoColour, 0}, {F::Interlace, 1}}, {0, 2, 3}},
    {"Mcol", VariantMcol, {{F::Interlace, 0}}, {2, 5}},
    {"McolInterlaced", VariantMcolInterlaced, {{F::Interlace, 1}}, {2, 3, 50}},
    {"Mcol4", VariantMcol4, {{F::Interlace, 0}}, {0, 1, 4}},
    {"Mcol4Interlaced", VariantMcol4Interlaced, {{F::Interlace, 1}}, {0, 1, 2, 5}},
    {"BitmapMulticolour", VariantBitmapMulticolour, {{F::Hires, 0}}, {0}},
    {"BitmapHires", VariantBitmapHires, {{F::Hires, 1}}, {0}},
    {"CompressedTwoColour", VariantCompressedTwoColour, {{F::TwoColour, 1}, {F::Interlace, 0}}, {0, 3},
     &HiresCompressedPrgSave},
    {"CompressedTwoColourInterlaced", VariantCompressedTwoColourInterlaced, {{F::TwoColour, 1}, {F::Interlace, 1}},
     {1, 2, 5}, &HiresCompressedPrgSave},
    {"CompressedColourRam", VariantCompressedColourRam, {{F::TwoColour, 0}, {F::Interlace, 0}}, {0, 3},
     &HiresCompressedPrgSave},
    {"CompressedColourRamInterlaced", VariantCompressedColourRamInterlaced, {{F::TwoColour, 0}, {F::Interlace, 1}},
     {1, 2, 5}, &HiresCompressedPrgSave},
    {"CompressedMcol", VariantCompressedMcol, {{F::Interlace, 0}}, {2, 3}, &McolCompressedPrgSave},
    {"CompressedMcolInterlaced", VariantCompressedMcolInterlaced, {{F::Interlace, 1}}, {2, 3, 5},
     &McolCompressedPrgSave},
    {"CompressedMcol4", VariantCompressedMcol4, {{F::Interlace, 0}}, {0, 3}, &Mcol4CompressedPrgSave},
    {"CompressedMcol4Interlaced", VariantCompressedMcol4Interlaced, {{F::Interlace, 1}}, {1, 2, 5},
     &Mcol4CompressedPrgSave},
};

void PrintTo(const VariantCase& c, std::ostream* out) { *out << c.name; }

class PlayerTimingTest : public StateTest, public testing::WithParamInterface<VariantCase> {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir = MakeScratchDirectory("player_timing");
    InstallRequester([this](const RequesterCall&) -> std::optional<std::string> { return dir + "/p"; });
    FillRandomCodebook(24, 17);
  }
  void TearDown() override {
    InstallRequester(nullptr);
    RemoveTree(dir);
  }

  // The picture whose screen bytes the VIC fetches now; -1 for none of the first `pictures`, or a blank display
  // (switched off, or the invalid mode the bitmap players start with).
  int ShownPicture(const c64model::C64& m, int pictures, bool bitmap) const {
    if (!(m.VicReg(0x11) & 0x10) || (m.VicReg(0x11) & 0x40)) return -1;
    const uint16_t screen = m.ScreenBase();
    for (int f = 0; f < pictures; ++f) {
      int i = 0;
      for (; i < 1000; ++i) {
        const int code = C64FrameMaps[f * 1000 + i] & 255;
        if (m.Ram(uint16_t(screen + i)) != (bitmap ? BitmapScreen[code] & 255 : code)) break;
      }
      if (i == 1000) return f;
    }
    return -1;
  }

  // Runs the saved program and compares two loops from the first frame of picture 0 with the timing table.
  void ExpectTableTiming(PlayerVariant variant, int delay, int frames) {
    const PlayerTiming& t = PlayerTimings[variant];
    const int pictures = PlayedPictureCount(t, frames);
    const int64_t loop = LoopVideoFrames(t, delay, frames);
    const bool bitmap = t.page == ConvPage::Bitmap;
    c64model::C64 m;
    ASSERT_TRUE(m.LoadPrg(ReadBytes(dir + "/p.prg")));
    m.Start(0x0810);
    int64_t k = -1;  // video frames since the first frame of picture 0
    std::vector<uint32_t> expected(FramePixels);
    for (int irq = 0; k + 1 < 2 * loop; ++irq) {
      ASSERT_LT(irq, 200 + 3 * loop) << "picture 0 never shown";
      ASSERT_TRUE(m.RunUntilIrqReturn(200 * c64model::C64::kCyclesPerFrame)) << m.StopReason();
      const int shown = ShownPicture(m, pictures, bitmap);
      if (k < 0 && shown != 0) continue;
      ++k;
      const int set = t.fields ? (m.VicReg(0x18) & 2) >> 1 : 0;
      const PlayedFrame due = PlayedFrameAt(t, delay, frames, k);
      ASSERT_EQ(shown, due.picture) << "video frame " << k;
      ASSERT_EQ(set, due.field) << "video frame " << k << " of a loop of " << loop << ": the field shown";
      RenderPlayedPicture(variant, shown, set, expected.data());
      const c64model::Picture drawn = m.Render();
      int wrong = 0, first = -1;
      for (int p = 0; p < FramePixels; ++p)
        if (PaletteIndexOf(expected[p]) != drawn[p] && wrong++ == 0) first = p;
      ASSERT_EQ(wrong, 0) << "video frame " << k << " picture " << shown << " field " << set << ": first wrong pixel "
                          << first % 320 << "," << first / 320;
    }
  }

  std::string dir;
};

// Frames 0..frames-1 whose pictures change a few cells each, so the compressed players decode every picture
// within one video frame and play at any delay (the colour players too, which also write each changed cell's
// colour and copy it to colour RAM: 20 scattered cells a picture, the loop's closing edge 60).
void FillChangingMaps(int frames, int entries, unsigned seed) {
  std::mt19937 random(seed);
  FrameCount = frames;
  for (int i = 0; i < CellsPerFrame; ++i) C64FrameMaps[i] = int32_t(random() % entries);
  for (int f = 1; f < frames; ++f) {
    std::copy(C64FrameMaps + (f - 1) * CellsPerFrame, C64FrameMaps + f * CellsPerFrame, C64FrameMaps + f * CellsPerFrame);
    for (int k = 0; k < 20; ++k)
      C64FrameMaps[f * CellsPerFrame + random() % CellsPerFrame] = int32_t(random() % entries);
  }
}

// The compressed variants at the delay each save wrote, with an odd and an even number of pictures.
TEST_P(PlayerTimingTest, PlaysAsTheTableSays) {
  const VariantCase& c = GetParam();
  const PlayerTiming& t = PlayerTimings[c.variant];
  for (const auto& [field, value] : c.settings) SetConversionSetting(t.page, field, value);
  if (c.compressed) {
    ASSERT_EQ(CompressedVariantOf(t.page), c.variant);
    const PlayerImage* player = FindPlayer(t.name);
    ASSERT_NE(player, nullptr);
    for (const int frames : {3, 4}) {
      FillChangingMaps(frames, 24, 18);
      ProcessConversionPage(t.page);
      for (const int delay : c.delays) {
        SCOPED_TRACE("delay " + std::to_string(delay) + ", " + std::to_string(frames) + " frames");
        SetConversionSetting(t.page, F::FrameDelay, delay);
        const SaveReport report = c.compressed->write(dir + "/p");
        ASSERT_FALSE(report.Failed()) << report.refused;
        const std::vector<uint8_t> file = ReadBytes(dir + "/p.prg");
        // The player written: the variant's or one of its twins (the same timing).
        const PlayerImage* writtenPlayer = FindPlayer(LastCompressedOutcome().player);
        ASSERT_NE(writtenPlayer, nullptr);
        const int written = file.at(size_t(PlayerLabelValue(writtenPlayer, "FrameDelay") - 0x07FF));
        ASSERT_EQ(written, delay) << "the changed cells decode within the hold";
        ExpectTableTiming(c.variant, written, frames);
      }
    }
    return;
  }
  ASSERT_EQ(PlayerVariantOf(t.page), c.variant);
  // Three pictures at each delay, and the frame limit of a longer clip at the first.
  for (const int frames : {3, t.frameLimit + 3}) {
    FillRandomMaps(frames, 24, 18);
    ProcessConversionPage(t.page);
    for (const int delay : c.delays) {
      SCOPED_TRACE("delay " + std::to_string(delay) + ", " + std::to_string(frames) + " frames");
      SetConversionSetting(t.page, F::FrameDelay, delay);
      SaveConversionPage(t.page, ConvSavePrg);
      ExpectTableTiming(c.variant, ConversionSetting(t.page, F::FrameDelay), frames);
      if (frames > 3) break;
    }
  }
}

// "From clip": the delay whose picture rate (50 video frames a second over the player's hold) is nearest the
// clip's, within the page's delay range; below the player's least hold (the colour-RAM player's 3) the delay that
// names the hold. A clip without a rate, or pictures, keep the page's delay.
class DelayFromClipTest : public StateTest {};

TEST_F(DelayFromClipTest, PicksTheDelayNearestTheClipsRate) {
  struct Case {
    ConvPage page;
    int twoColour;  // hires only
    int millihertz, delay;
  };
  const Case cases[] = {
      {ConvPage::Hires, 1, 25'000, 1},  {ConvPage::Hires, 1, 12'500, 3}, {ConvPage::Hires, 1, 50'000, 0},
      {ConvPage::Hires, 1, 29'970, 1},  {ConvPage::Hires, 1, 10'000, 4}, {ConvPage::Hires, 1, 1'000, 49},
      {ConvPage::Hires, 1, 100, 50},    {ConvPage::Hires, 1, 0, 3},      {ConvPage::Hires, 0, 25'000, 2},
      {ConvPage::Hires, 0, 10'000, 4},  {ConvPage::Mcol, 1, 25'000, 2},  {ConvPage::Mcol, 1, 12'500, 3},
      {ConvPage::Mcol4, 1, 25'000, 1},  {ConvPage::Mcol4, 1, 60'000, 0},  {ConvPage::Hires, 0, 50'000, 2},
  };
  for (const Case& c : cases) {
    ResetState();
    SetConversionSetting(ConvPage::Hires, F::TwoColour, c.twoColour);
    EXPECT_EQ(DelayNearestRate(c.page, c.millihertz), c.delay) << int(c.page) << " " << c.millihertz;
  }
  ResetState();
  ClipRateMillihertz = 25'000;
  EXPECT_EQ(SetDelayFromClip(ConvPage::Hires), "delay 1 from the clip's 25 frames a second: 25 pictures a second");
  EXPECT_EQ(ConversionSetting(ConvPage::Hires, F::FrameDelay), 1);
  ClipRateMillihertz = 29'970;
  EXPECT_EQ(SetDelayFromClip(ConvPage::Mcol), "delay 2 from the clip's 29.97 frames a second: 16.67 pictures a second");
  ClipRateMillihertz = 0;
  EXPECT_EQ(SetDelayFromClip(ConvPage::Mcol4), "no clip frame rate to follow: delay 3, 12.5 pictures a second");
  EXPECT_EQ(SetDelayFromClip(ConvPage::Bitmap), "");

  // The conversion window's pages start from the clip only when "From clip" was chosen.
  ResetState();
  ClipRateMillihertz = 25'000;
  StartPagesFromClip();
  EXPECT_EQ(ConversionSetting(ConvPage::Hires, F::FrameDelay), 3);
  DelayFromClip = 1;
  StartPagesFromClip();
  EXPECT_EQ(ConversionSetting(ConvPage::Mcol4, F::FrameDelay), 1);
  EXPECT_EQ(ConversionSetting(ConvPage::Mcol, F::FrameDelay), 2);
  EXPECT_EQ(ConversionSetting(ConvPage::Hires, F::FrameDelay), 1);
  EXPECT_EQ(ConversionStatusLine(), "From clip, 25 frames a second: Char Mcol 4 delay 1 (25 pictures a second), "
                                    "Char Mcol delay 2 (16.67 pictures a second), Char Hires delay 1 (25 pictures a second)");
}

INSTANTIATE_TEST_SUITE_P(Variants, PlayerTimingTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

}  // namespace
