// The three hires players run on the C64 model: the written program file is loaded and started as RUN does,
// and after every raster interrupt the test checks which frame the VIC shows, when it changes, that it wraps
// after the last frame, that interlaced players alternate their character sets, and that the picture the VIC
// draws is the one the conversion window shows for that frame, colour index by colour index.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/modes.h"
#include "c64model/c64.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"
#include "support/player_start.h"
#include "support/state_fixture.h"

namespace fs = std::filesystem;
using c64model::C64;
using c64model::Picture;

namespace {

int PaletteIndexOf(uint32_t rgb) {
  for (int i = 0; i < 16; ++i)
    if (C64Colour(i) == rgb) return i;
  return -1;
}

// Presses RESTORE and runs until the CPU has taken the NMI.
void PressRestore(C64& m, uint64_t& presses) {
  m.PressRestore();
  ASSERT_NE(m.Step(), 0) << m.StopReason();
  ++presses;
}

uint32_t Average(int a, int b) {
  return RgbWord((C64PaletteR[a] + C64PaletteR[b]) / 2, (C64PaletteG[a] + C64PaletteG[b]) / 2,
                 (C64PaletteB[a] + C64PaletteB[b]) / 2);
}

struct PlayerCase {
  const char* name;
  int twoColour, interlace, delay;
  int processed = 3;  // frames converted; the file holds at most 44
  int flicker = 0;    // 1: X and Y flicker reduction
};

class HiresPlayerTest : public StateTest, public testing::WithParamInterface<PlayerCase> {
 protected:
  static constexpr int kFrameLimit = 44;
  static constexpr int kEntries = 24;

  void SetUp() override {
    StateTest::SetUp();
    HiresSettings = {};
    HiresSettings.TwoColour = GetParam().twoColour;
    HiresSettings.Interlace = GetParam().interlace;
    HiresSettings.FrameDelay = GetParam().delay;
    HiresSettings.D021 = 6;
    HiresSettings.D800 = 7;
    HiresSettings.Predither = 0;
    HiresSettings.DitherOn = 0;
    HiresSettings.XFlicker = HiresSettings.YFlicker = GetParam().flicker;
    // Entries of two colours in stripes and blobs, with mid tones between them that interlace shows as flicker.
    std::mt19937 random(11);
    CodebookSize = kEntries;
    for (int e = 0; e < kEntries; ++e) {
      const int a = int(random() % 16), b = int(random() % 16);
      for (int i = 0; i < 64; ++i) {
        const int pick = int(random() % 3);
        C64SourceBlocks[e * 64 + i] = pick == 0 ? C64Colour(a) : pick == 1 ? C64Colour(b) : Average(a, b);
      }
    }
    FrameCount = GetParam().processed;
    kFrames = std::min(int(FrameCount), kFrameLimit);
    for (int f = 0; f < FrameCount; ++f)
      for (int k = 0; k < 1000; ++k)
        C64FrameMaps[f * 1000 + k] = (k * 7 + f * 5 + k / 40 + f / kEntries * (k % 5)) % kEntries;
    ProcessConversionForTest();

    path_ = fs::temp_directory_path() / ("pelkora-player-" + std::to_string(getpid()) + "-" + GetParam().name);
    file_ = SavedFile();
  }

  // "Save C64 Prg" as the settings stand, read back.
  std::vector<uint8_t> SavedFile() const {
    InstallRequester([this](const RequesterCall&) -> std::optional<std::string> { return path_.string(); });
    SaveHiresPrg();
    InstallRequester(nullptr);
    std::ifstream in(path_.string() + ".prg", std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(path_.string() + ".prg");
    return file;
  }

  // Interrupts per picture: the colour-RAM player needs a delay of 2 at least (building takes three interrupts),
  // an interlaced two-colour picture stays for both of its fields.
  static int Period(const PlayerCase& c) {
    return c.twoColour ? std::max(c.delay, c.interlace) + 1 : std::max(c.delay, 2) + 1;
  }

  static void ProcessConversionForTest() {
    ProcessHires();
    ConvFrame = 0;
  }

  // The result canvas of the conversion window for frame f.
  static std::vector<uint32_t> ResultCanvas(int f) {
    SetConvFrame(f);
    return ConvResultFrameCanvas.Snapshot();
  }

  // The colour index each pixel must show when the VIC draws character set `set` with the frame's colours.
  static int ExpectedPixel(const int32_t* set, int frame, int x, int y, int background) {
    const int code = C64FrameMaps[frame * 1000 + (y / 8) * 40 + x / 8] & 255;
    const int foreground = HiresSettings.TwoColour ? HiresSettings.D800 : HiresCharColours[code];
    return (set[code * 8 + y % 8] & (128 >> (x % 8))) ? foreground : background;
  }

  int kFrames = 0;  // frames in the file
  fs::path path_;
  std::vector<uint8_t> file_;
};

TEST_P(HiresPlayerTest, PlaysEveryFrameAsTheWindowShowsIt) {
  const PlayerCase& param = GetParam();
  const int period = Period(param);
  ASSERT_EQ(file_.size(), size_t(6145 + 1024 * kFrames));
  C64 m;
  ASSERT_TRUE(m.LoadPrg(file_));
  m.Start(0x0810);

  // The start message, then the 150-frame wait before the first raster interrupt.
  ASSERT_TRUE(m.RunFrames(20)) << m.StopReason();
  const char* message = "     VIDEO CONVERTED WITH PELKORA!      ";
  for (int i = 0; i < 40; ++i) {
    const int ch = message[i];
    EXPECT_EQ(m.Ram(uint16_t(0x0400 + 440 + i)), ch >= 'A' && ch <= 'Z' ? ch - 'A' + 1 : ch) << i;
    EXPECT_EQ(m.ColourRam(440 + i) & 15, 15) << i;
  }
  EXPECT_EQ(m.Ram(0x0400), 32);
  EXPECT_EQ(m.VicReg(0x20) & 15, 0);
  EXPECT_EQ(m.VicReg(0x21) & 15, 0);
  ASSERT_TRUE(m.RunUntilIrq(200ull * C64::kCyclesPerFrame)) << m.StopReason();
  EXPECT_GE(m.Frames(), 150u);
  EXPECT_EQ(m.RasterLine(), 252);
  // After the wait the message row takes the colour of the rest of colour RAM.
  const int fill = param.twoColour ? HiresSettings.D800 : 8;
  for (int i : {0, 440, 479, 999}) EXPECT_EQ(m.ColourRam(i) & 15, fill) << i;

  const int background = param.twoColour ? HiresSettings.D021 : HiresCharColours[256];
  std::vector<std::vector<uint32_t>> canvases;
  for (int f = 0; f < kFrames; ++f) canvases.push_back(ResultCanvas(f));

  Picture previous{};
  int previousPicture = -1;
  uint16_t previousCharBase = 0;
  const int irqs = (2 * kFrames + 1) * period;
  for (int k = 1; k <= irqs; ++k) {
    SCOPED_TRACE(testing::Message() << "interrupt " << k);
    ASSERT_TRUE(m.RunUntilIrqReturn()) << m.StopReason();
    const int picture = k / period - 1;  // a new picture every period interrupts
    if (picture < 0) continue;
    const int frame = picture % kFrames;
    const uint16_t screen = m.ScreenBase();
    for (int i = 0; i < 1000; ++i)
      ASSERT_EQ(m.Ram(uint16_t(screen + i)), C64FrameMaps[frame * 1000 + i] & 255) << "frame " << frame << " cell " << i;
    if (!param.twoColour) {
      for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(m.ColourRam(i) & 15, HiresCharColours[C64FrameMaps[frame * 1000 + i] & 255]) << "cell " << i;
    }
    EXPECT_EQ(m.VicReg(0x21) & 15, background);
    // The colour-RAM player selects its VIC bank without touching the serial bus and RS232 lines of $DD00.
    if (!param.twoColour) { ASSERT_EQ(c64model::CiaPortA(m.Cia2()) & 0x3C, 0x97 & 0x3C); }

    const Picture shown = m.Render();
    const uint16_t charBase = m.CharBase();
    if (!param.interlace) {
      EXPECT_EQ(charBase, 0xD000);
      for (int p = 0; p < 64000; ++p)
        ASSERT_EQ(shown[p], PaletteIndexOf(canvases[frame][p])) << "pixel " << p % 320 << "," << p / 320;
      continue;
    }
    ASSERT_TRUE(charBase == 0xD000 || charBase == 0xD800);
    const int32_t* set = charBase == 0xD000 ? HiresCharsetA : HiresCharsetB;
    for (int p = 0; p < 64000; ++p)
      ASSERT_EQ(shown[p], ExpectedPixel(set, frame, p % 320, p / 320, background)) << "pixel " << p;
    if (previousPicture == picture) {
      EXPECT_NE(charBase, previousCharBase) << "the character sets alternate on every video frame";
      for (int p = 0; p < 64000; ++p) {
        const uint32_t want = shown[p] == previous[p] ? C64Colour(shown[p]) : Average(shown[p], previous[p]);
        ASSERT_EQ(canvases[frame][p], want) << "pixel " << p;
      }
    }
    previous = shown;
    previousPicture = picture;
    previousCharBase = charBase;
  }
}

// From the end of the start message to the first picture nothing shows; then picture 0 for its full time,
// every picture in turn, and interlaced, every picture in both fields. Written with the start message
// skipped, the player starts black at once and plays the same.
TEST_P(HiresPlayerTest, StartsBlackThenShowsPictureZeroForItsFullTime) {
  const PlayerCase& param = GetParam();
  std::vector<std::vector<uint32_t>> canvases;
  for (int f = 0; f < kFrames; ++f) canvases.push_back(ResultCanvas(f));
  const int background = param.twoColour ? HiresSettings.D021 : HiresCharColours[256];
  const PictureCheck looksRight = [&](const ShownFrame& shown, int frame) {
    for (int p = 0; p < 64000; ++p) {
      const int want = !param.interlace ? PaletteIndexOf(canvases[size_t(frame)][size_t(p)])
                                        : ExpectedPixel(shown.Field() ? HiresCharsetB : HiresCharsetA, frame,
                                                        p % 320, p / 320, background);
      if (shown.picture[size_t(p)] != want) return false;
    }
    return true;
  };
  ExpectCleanStart(file_, {Period(param), kFrames, param.interlace == 1}, looksRight);
  PlayerStartMessage = 0;
  ExpectCleanStart(SavedFile(), {Period(param), kFrames, param.interlace == 1, false}, looksRight);
}

// The frame changes at line 252 must be complete before the beam reaches each row again: every frame the VIC
// draws is the picture the previous interrupt set up, never a mix of an old screen and new colours.
TEST_P(HiresPlayerTest, EveryVideoFrameIsDrawnWhole) {
  C64 m;
  ASSERT_TRUE(m.LoadPrg(file_));
  m.Start(0x0810);
  ASSERT_TRUE(m.RunUntilIrq(200ull * C64::kCyclesPerFrame)) << m.StopReason();
  m.CaptureDisplay(true);
  const int delay = std::max(GetParam().delay, 2);
  for (int k = 1; k <= 4 * (delay + 1) * kFrames; ++k) {
    SCOPED_TRACE(testing::Message() << "interrupt " << k);
    ASSERT_TRUE(m.RunUntilIrqReturn()) << m.StopReason();
    const Picture intended = m.Render();
    ASSERT_TRUE(m.RunUntilIrq()) << m.StopReason();
    if (k <= delay + 1) continue;  // the display is still blank or showing the start message
    const Picture& drawn = m.DisplayedFrame();
    int wrong = 0, first = -1;
    for (int p = 0; p < 64000; ++p)
      if (drawn[p] != intended[p] && wrong++ == 0) first = p;
    ASSERT_EQ(wrong, 0) << "first wrong pixel " << first % 320 << "," << first / 320;
  }
}

// RESTORE raises an NMI that no mask stops; with the KERNAL switched out it comes through the RAM vector at $FFFA.
// Pressed at the first instruction without the KERNAL, during the start message wait and inside the raster
// interrupt, it must leave the player playing as before. A SYS whose status byte has the decimal flag set (the
// interrupt does not clear it) must not change the frame stepping either.
TEST_P(HiresPlayerTest, RestoreKeyAndDecimalFlagLeavePlayingAlone) {
  const int period = Period(GetParam());
  for (const bool decimal : {false, true}) {
    SCOPED_TRACE(decimal ? "decimal flag set" : "RESTORE pressed");
    C64 m;
    ASSERT_TRUE(m.LoadPrg(file_));
    m.Start(0x0810);
    uint64_t presses = 0;
    if (decimal) {
      m.Cpu().p |= c64model::FlagD;
    } else {
      while (m.KernalVisible()) ASSERT_NE(m.Step(), 0) << m.StopReason();
      PressRestore(m, presses);
      if (m.Frames() < 100) {
        ASSERT_TRUE(m.RunFrames(int(100 - m.Frames()))) << m.StopReason();
        PressRestore(m, presses);
      }
      ASSERT_EQ(m.IrqCount(), 0u);
    }
    ASSERT_TRUE(m.RunUntilIrq(200ull * C64::kCyclesPerFrame)) << m.StopReason();
    for (int k = 1; k <= (2 * kFrames + 1) * period; ++k) {
      if (k > 1) { ASSERT_TRUE(m.RunUntilIrq()) << m.StopReason(); }
      if (!decimal && k % 4 == 1) PressRestore(m, presses);
      ASSERT_TRUE(m.RunUntilIrqReturn()) << m.StopReason() << " at interrupt " << k;
      const int picture = k / period - 1;
      if (picture < 0) continue;
      const int frame = picture % kFrames;
      for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(m.Ram(uint16_t(m.ScreenBase() + i)), C64FrameMaps[frame * 1000 + i] & 255)
            << "interrupt " << k << " frame " << frame << " cell " << i;
    }
    EXPECT_EQ(m.NmiCount(), presses);
  }
}

INSTANTIATE_TEST_SUITE_P(Players, HiresPlayerTest,
                         testing::Values(PlayerCase{"TwoColour", 1, 0, 1}, PlayerCase{"TwoColourInterlaced", 1, 1, 2},
                                         PlayerCase{"ColourRam", 0, 0, 0}, PlayerCase{"ColourRamInterlaced", 0, 1, 3},
                                         PlayerCase{"TwoColourOneFrame", 1, 0, 0, 1},
                                         PlayerCase{"TwoColourMostFrames", 1, 1, 0, 50},
                                         PlayerCase{"TwoColourFlickerSlowest", 1, 1, 50, 3, 1},
                                         PlayerCase{"ColourRamOneFrame", 0, 1, 0, 1},
                                         PlayerCase{"ColourRamMostFrames", 0, 0, 2, 50},
                                         PlayerCase{"ColourRamFlickerSlowest", 0, 1, 50, 3, 1}),
                         [](const testing::TestParamInfo<PlayerCase>& info) { return std::string(info.param.name); });

}  // namespace
