// The six players of the multicolour, multicolour-4 and bitmap modes: their labels sit at the fixed addresses
// the exports and the file layout rely on, and on the C64 model each shows the converted frames in turn, as
// the conversion window's result canvas shows them, at the expected interrupts, wrapping after n frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/modes.h"
#include "c64/player_images.h"
#include "c64model/c64.h"
#include "mode_fixtures.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/player_start.h"
#include "support/state_fixture.h"

namespace {

struct LabelCase {
  const char* player;
  size_t size;
  std::vector<std::pair<const char*, int>> labels;
};

TEST(ModePlayerImages, LabelsAtTheirAddresses) {
  const std::vector<std::pair<const char*, int>> mcol = {{"FrameDelay", 0x0928}, {"FrameCount", 0x0A8D},
                                                         {"StartMessage", 0x0A8F}, {"ColourTable", 0x0E00},
                                                         {"CharsetA", 0x1000}, {"CharsetB", 0x1800},
                                                         {"FrameStore", 0x2000}, {"D018Value", 0x0A8B},
                                                         {"D016Value", 0x0AB7}, {"Toggle", 0x08F9}};
  const std::vector<std::pair<const char*, int>> bitmap = {
      {"FrameCount", 0x0D16},   {"StartMessage", 0x0CEE}, {"FrameSlotTable", 0x0CC9}, {"FrameIndex", 0x0CC4},
      {"BuildRequest", 0x0CC5}, {"Delay", 0x0CC6},        {"DD00Value", 0x0CC7},      {"D018Value", 0x0CC8},
      {"EntryLow", 0x0AC4},     {"EntryHigh", 0x0BC4},    {"EntryBitmaps", 0x1000},   {"EntryScreen", 0x1800},
      {"EntryColours", 0x1900}};
  const LabelCase cases[] = {
      {"McolPlayer", 1538, mcol},
      {"McolPlayerInterlaced", 1538, mcol},
      {"Mcol4PlayerInterlaced", 5890,
       {{"FrameDelay", 0x0903}, {"StartMessage", 0x094E}, {"FrameCount", 0x1F00}, {"CharsetA", 0x2000},
        {"CharsetB", 0x2800}, {"FrameStore", 0x3000}}},
      {"Mcol4Player", 5890,
       {{"FrameDelay", 0x08F3}, {"StartMessage", 0x093E}, {"FrameCount", 0x1F00}, {"CharsetA", 0x2000},
        {"FrameStore", 0x2800}}},
      {"BitmapPlayerMulticolour", 2050, bitmap},
      {"BitmapPlayerHires", 2050, bitmap},
  };
  for (const LabelCase& c : cases) {
    const PlayerImage* p = FindPlayer(c.player);
    ASSERT_NE(p, nullptr) << c.player;
    EXPECT_EQ(p->size, c.size) << c.player;
    for (const auto& [label, address] : c.labels) EXPECT_EQ(PlayerLabelValue(p, label), address) << c.player << " " << label;
    // Common start: load address, SYS 2064, SEI at $0810.
    const std::vector<uint8_t> start(p->bytes, p->bytes + 18);
    const std::vector<uint8_t> expected = {0x01, 0x08, 0x0C, 0x08, 0x0A, 0x00, 0x9E, 0x20, 0x32,
                                           0x30, 0x36, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78};
    EXPECT_EQ(start, expected) << c.player;
    const int message = int(PlayerLabelValue(p, "StartMessage")) - 0x07FF;
    EXPECT_EQ(p->bytes[message + 5], 22) << c.player;  // "V"
  }
  // Default parameter bytes, the bitmap player's slot table and variables, the Mcol4 zero filling.
  auto byteAt = [](const char* player, int address) { return FindPlayer(player)->bytes[address - 0x07FF]; };
  EXPECT_EQ(byteAt("McolPlayer", 0x0A8D), 20);
  EXPECT_EQ(byteAt("McolPlayer", 0x0A8B), 0x84);
  EXPECT_EQ(byteAt("McolPlayer", 0x0AB7), 0x98);
  EXPECT_EQ(byteAt("Mcol4PlayerInterlaced", 0x1F00), 40);
  EXPECT_EQ(byteAt("Mcol4Player", 0x1F00), 42);
  EXPECT_EQ(byteAt("Mcol4Player", 0x1EFF), 0);
  EXPECT_EQ(byteAt("BitmapPlayerHires", 0x0D16), 27);
  EXPECT_EQ(byteAt("BitmapPlayerHires", 0x0CC6), 10);
  EXPECT_EQ(byteAt("BitmapPlayerHires", 0x0CC8), 0xB8);
  const int slots[37] = {0x20, 0x24, 0x28, 0x2C, 0x30, 0x34, 0x38, 0x3C, 0x40, 0x44, 0x48, 0x4C, 0x50,
                         0x54, 0x58, 0x5C, 0x60, 0x64, 0x68, 0x6C, 0x70, 0x74, 0x78, 0x7C, 0x80, 0x84,
                         0x88, 0x90, 0x94, 0x98, 0x9C, 0xC0, 0xC4, 0xC8, 0xD0, 0xD4, 0xD8};
  for (int i = 0; i < 37; ++i) EXPECT_EQ(byteAt("BitmapPlayerMulticolour", 0x0CC9 + i), slots[i]) << i;
  EXPECT_EQ(byteAt("BitmapPlayerMulticolour", 0x0AC4 + 3), 0x18);
  EXPECT_EQ(byteAt("BitmapPlayerMulticolour", 0x0BC4 + 255), 0x17);
}

// The bitmap players are black for their first 50 interrupts and show frame 0 with the next one.
constexpr int kBitmapFirstPicture = 51;

// C64 start address of bitmap frame slot i: 27 slots from $2000, four from $9000, three from $C000.
int FrameSlot(int i) { return i < 27 ? 0x2000 + 0x400 * i : i < 31 ? 0x9000 + 0x400 * (i - 27) : 0xC000 + 0x400 * (i - 31); }

class ModePlayerTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir = MakeScratchDirectory("mode_players");
    InstallRequester([this](const RequesterCall&) -> std::optional<std::string> { return dir + "/p"; });
    FillRandomCodebook(24, 17);
    FillRandomMaps(Frames, 24, 18);
  }
  void TearDown() override {
    InstallRequester(nullptr);
    RemoveTree(dir);
  }
  // Saves the program file and starts it on the model.
  void Run(void (*save)()) {
    save();
    ASSERT_TRUE(machine.LoadPrg(ReadBytes(dir + "/p.prg")));
    machine.Start(0x0810);
  }
  // Runs until the handler of raster interrupt `count` (counted from the first) has returned.
  void RunToInterrupt(int count) {
    while (interrupts < count) {
      ASSERT_TRUE(machine.RunUntilIrqReturn(200 * c64model::C64::kCyclesPerFrame)) << machine.StopReason();
      ++interrupts;
    }
  }
  // The result canvas of the conversion window for frame f, as colour indexes.
  std::vector<int> Expected(int f) {
    ConvFrame = f;
    DrawConversionPreview();
    std::vector<int> indexes;
    for (uint32_t p : ConvResultFrameCanvas.Snapshot()) indexes.push_back(PaletteIndexOf(p));
    return indexes;
  }
  // The pixels of `shown` that differ from `expected` (a result canvas), the first of them in `first`. Set '-'
  // compares every pixel; set A of an interlaced mode takes the even columns of the result, set B (one pixel
  // right, the background left of it) the odd columns.
  static int WrongPixels(const c64model::Picture& shown, const std::vector<int>& expected, char set, int background,
                         int& first) {
    int wrong = 0;
    first = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int want;
        if (set == 'A')
          want = expected[y * 320 + (x & ~1)];
        else if (set == 'B')
          want = x == 0 ? background : expected[y * 320 + (((x - 1) & ~1) + 1)];
        else
          want = expected[y * 320 + x];
        if (shown[y * 320 + x] != want && wrong++ == 0) first = y * 320 + x;
      }
    return wrong;
  }
  // Compares the picture the machine shows now with frame f.
  void ExpectFrame(int f, char set, const std::string& where) {
    int first;
    const int wrong = WrongPixels(machine.Render(), Expected(f), set, machine.VicReg(0x21) & 15, first);
    EXPECT_EQ(wrong, 0) << where << " frame " << f << " set " << set << ": first wrong pixel " << first % 320 << ","
                        << first / 320;
  }

  static constexpr int Frames = 3;
  std::string dir;
  c64model::C64 machine;
  int interrupts = 0;
};

TEST_F(ModePlayerTest, McolPlayersShowEveryFrameInTurn) {
  for (int interlace = 0; interlace < 2; ++interlace) {
    machine.Reset();
    interrupts = 0;
    McolSettings.Interlace = interlace;
    McolSettings.FrameDelay = 2;  // the smallest: building a frame takes three interrupts
    ProcessMulticolourChar();
    Run(SaveMcolPrg);
    const int period = McolSettings.FrameDelay + 1;
    for (int j = 0; j <= Frames + 1; ++j) {
      for (int extra = 0; extra < 2; ++extra) {
        RunToInterrupt((j + 1) * period + extra);
        const char set = interlace ? ((machine.VicReg(0x18) & 2) ? 'B' : 'A') : '-';
        if (interlace) { EXPECT_EQ(machine.VicReg(0x16) & 7, set == 'B' ? 1 : 0); }
        ExpectFrame(j % Frames, set, interlace ? "interlaced" : "non-interlaced");
        // Only the bank bits of $DD00 change; the serial bus and RS232 lines stay as the KERNAL left them.
        EXPECT_EQ(c64model::CiaPortA(machine.Cia2()) & 0x3C, 0x97 & 0x3C);
      }
    }
  }
}

TEST_F(ModePlayerTest, Mcol4PlayersShowEveryFrameInTurn) {
  for (int interlace = 0; interlace < 2; ++interlace) {
    machine.Reset();
    interrupts = 0;
    Mcol4Settings.Interlace = interlace;
    Mcol4Settings.FrameDelay = 2;
    ProcessMulticolour4();
    Run(SaveMcol4Prg);
    const int period = Mcol4Settings.FrameDelay + 1;
    for (int j = 0; j <= Frames + 1; ++j)
      for (int extra = 0; extra < 2; ++extra) {
        RunToInterrupt((j + 1) * period + extra);
        const char set = interlace ? ((machine.VicReg(0x18) & 2) ? 'B' : 'A') : '-';
        if (interlace) { EXPECT_EQ(machine.VicReg(0x16) & 7, set == 'B' ? 1 : 0); }
        ExpectFrame(j % Frames, set, interlace ? "interlaced" : "non-interlaced");
      }
  }
}

TEST_F(ModePlayerTest, BitmapPlayersShowEveryFrameInTurnAfterBlackStart) {
  for (int hires = 0; hires < 2; ++hires) {
    machine.Reset();
    interrupts = 0;
    BitmapSettings.Hires = hires;
    ProcessBitmap();
    Run(SaveBitmapPrg);
    RunToInterrupt(kBitmapFirstPicture - 1);
    const c64model::Picture black = machine.Render();
    EXPECT_EQ(std::count(black.begin(), black.end(), 0), 320 * 200);
    for (int j = 0; j <= 4; ++j)
      for (int extra = -1; extra < 1; ++extra) {
        RunToInterrupt(kBitmapFirstPicture + 11 * j + extra);
        // The next frame is complete before its swap, so the swaps never slip.
        if (extra < 0) { EXPECT_EQ(machine.Ram(0x0CC5), 0) << "frame " << j << " not built in time"; }
        if (extra < 0 && j == 0) continue;  // the black start, checked above
        ExpectFrame((extra < 0 ? j - 1 : j) % Frames, '-', hires ? "hires" : "multicolour");
      }
  }
}

// The opening sequence every mode player shares: spaces, colour RAM 8, the message in row 11 in colour 15 on
// black, the 150-frame wait, the message row recoloured 8, then the raster interrupt at line 252.
TEST_F(ModePlayerTest, OpeningSequence) {
  const std::pair<void (*)(), void (*)()> modes[] = {{ProcessMulticolourChar, SaveMcolPrg},
                                                     {ProcessMulticolour4, SaveMcol4Prg},
                                                     {ProcessBitmap, SaveBitmapPrg}};
  const std::string message = "     VIDEO CONVERTED WITH PELKORA!      ";
  for (const auto& [process, save] : modes) {
    machine.Reset();
    process();
    Run(save);
    ASSERT_TRUE(machine.RunFrames(20)) << machine.StopReason();
    for (int i = 0; i < 1000; ++i) {
      const int row = i / 40, ch = row == 11 ? message[size_t(i % 40)] : ' ';
      ASSERT_EQ(machine.Ram(uint16_t(0x0400 + i)), ch >= 'A' && ch <= 'Z' ? ch - 'A' + 1 : ch) << i;
      ASSERT_EQ(machine.ColourRam(i) & 15, row == 11 ? 15 : 8) << i;
    }
    EXPECT_EQ(machine.VicReg(0x20) & 15, 0);
    EXPECT_EQ(machine.VicReg(0x21) & 15, 0);
    EXPECT_EQ(machine.IrqCount(), 0u);
    ASSERT_TRUE(machine.RunUntilIrq(200 * c64model::C64::kCyclesPerFrame)) << machine.StopReason();
    EXPECT_GE(machine.Frames(), 150u);
    EXPECT_EQ(machine.RasterLine(), 252);
    EXPECT_EQ(machine.Ram(0xFFFE) | machine.Ram(0xFFFF) << 8, machine.Cpu().pc);
    for (int i = 440; i < 480; ++i) EXPECT_EQ(machine.ColourRam(i) & 15, 8) << i;
  }
}

// The six players, each with the setting that picks it.
struct PlayerCase {
  const char* name;
  void (*process)();
  void (*save)();
  int* setting;
  int value;
  int period, first;  // interrupts per picture; the interrupt that shows picture 0
};
const PlayerCase kPlayerCases[] = {
    {"mcol", ProcessMulticolourChar, SaveMcolPrg, &McolSettings.Interlace, 0, 3, 3},
    {"mcol interlaced", ProcessMulticolourChar, SaveMcolPrg, &McolSettings.Interlace, 1, 3, 3},
    {"mcol4", ProcessMulticolour4, SaveMcol4Prg, &Mcol4Settings.Interlace, 0, 3, 3},
    {"mcol4 interlaced", ProcessMulticolour4, SaveMcol4Prg, &Mcol4Settings.Interlace, 1, 3, 3},
    {"bitmap multicolour", ProcessBitmap, SaveBitmapPrg, &BitmapSettings.Hires, 0, 11, kBitmapFirstPicture},
    {"bitmap hires", ProcessBitmap, SaveBitmapPrg, &BitmapSettings.Hires, 1, 11, kBitmapFirstPicture},
};
bool Interlaced(const PlayerCase& c) { return c.value == 1 && c.setting != &BitmapSettings.Hires; }

// From the end of the start message to the first picture nothing shows; then picture 0 for its full time, every
// picture in turn, and interlaced, every picture in both fields, at delay 0 too; and the same with the start
// message skipped, black from the start.
TEST_F(ModePlayerTest, StartsBlackThenShowsPictureZeroForItsFullTime) {
  McolSettings.FrameDelay = 2;
  for (const int mcol4Delay : {2, 0})
    for (const PlayerCase& c : kPlayerCases) {
      const bool mcol4 = c.save == SaveMcol4Prg;
      if (mcol4Delay == 0 && !mcol4) continue;  // only the Mcol4 page goes below a delay of 2
      SCOPED_TRACE(std::string(c.name) + " delay " + std::to_string(mcol4 ? mcol4Delay : c.period - 1));
      Mcol4Settings.FrameDelay = mcol4Delay;
      *c.setting = c.value;
      c.process();
      c.save();
      // An interlaced picture stays for both of its fields even at delay 0.
      const int hold = mcol4 ? std::max(mcol4Delay, Interlaced(c) ? 1 : 0) + 1 : c.period;
      std::vector<std::vector<int>> expected;
      for (int f = 0; f < Frames; ++f) expected.push_back(Expected(f));
      const PictureCheck looksRight = [&](const ShownFrame& shown, int f) {
        int first;
        const char set = Interlaced(c) ? (shown.Field() ? 'B' : 'A') : '-';
        return WrongPixels(shown.picture, expected[size_t(f)], set, shown.vic[0x21] & 15, first) == 0;
      };
      ExpectCleanStart(ReadBytes(dir + "/p.prg"), {hold, Frames, Interlaced(c)}, looksRight);
      PlayerStartMessage = 0;
      c.save();
      ExpectCleanStart(ReadBytes(dir + "/p.prg"), {hold, Frames, Interlaced(c), false}, looksRight);
      PlayerStartMessage = 1;
    }
}

// Frame changes at line 252 must be complete before the beam reaches each row again: every video frame is drawn
// as the previous interrupt set it up, never with part of the old colours.
TEST_F(ModePlayerTest, EveryVideoFrameIsDrawnWhole) {
  McolSettings.FrameDelay = 2;
  Mcol4Settings.FrameDelay = 2;
  for (const PlayerCase& c : kPlayerCases) {
    SCOPED_TRACE(c.name);
    machine.Reset();
    *c.setting = c.value;
    c.process();
    Run(c.save);
    ASSERT_TRUE(machine.RunUntilIrq(200 * c64model::C64::kCyclesPerFrame)) << machine.StopReason();
    machine.CaptureDisplay(true);
    for (int k = 1; k <= 100; ++k) {
      ASSERT_TRUE(machine.RunUntilIrqReturn()) << machine.StopReason();
      const c64model::Picture intended = machine.Render();
      ASSERT_TRUE(machine.RunUntilIrq()) << machine.StopReason();
      if (k < 4) continue;  // the display is still blank
      const c64model::Picture& drawn = machine.DisplayedFrame();
      int wrong = 0, first = -1;
      for (int p = 0; p < 64000; ++p)
        if (drawn[p] != intended[p] && wrong++ == 0) first = p;
      ASSERT_EQ(wrong, 0) << "interrupt " << k << ": first wrong pixel " << first % 320 << "," << first / 320;
    }
  }
}

// RESTORE (an NMI that no mask stops) pressed at the first instruction without the KERNAL, during the start
// message wait and inside the raster interrupt, and a SYS that leaves the decimal flag set (an interrupt does
// not clear it), must leave every player showing its frames on time.
TEST_F(ModePlayerTest, RestoreKeyAndDecimalFlagLeavePlayingAlone) {
  McolSettings.FrameDelay = 2;
  Mcol4Settings.FrameDelay = 2;
  for (const PlayerCase& c : kPlayerCases)
    for (const bool decimal : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (decimal ? ", decimal flag set" : ", RESTORE pressed"));
      machine.Reset();
      interrupts = 0;
      *c.setting = c.value;
      c.process();
      Run(c.save);
      uint64_t presses = 0;
      auto press = [&] {
        machine.PressRestore();
        ASSERT_NE(machine.Step(), 0) << machine.StopReason();
        ++presses;
      };
      if (decimal) {
        machine.Cpu().p |= c64model::FlagD;
      } else {
        while (machine.KernalVisible()) ASSERT_NE(machine.Step(), 0) << machine.StopReason();
        press();
        if (machine.Frames() < 100) {
          ASSERT_TRUE(machine.RunFrames(int(100 - machine.Frames()))) << machine.StopReason();
          press();
        }
        ASSERT_EQ(machine.IrqCount(), 0u);
      }
      for (int j = 0; j <= Frames + 1; ++j) {
        while (interrupts < c.first + j * c.period) {
          ASSERT_TRUE(machine.RunUntilIrq(200 * c64model::C64::kCyclesPerFrame)) << machine.StopReason();
          if (!decimal && interrupts % 4 == 1) press();
          ASSERT_TRUE(machine.RunUntilIrqReturn()) << machine.StopReason();
          ++interrupts;
        }
        ExpectFrame(j % Frames, Interlaced(c) ? ((machine.VicReg(0x18) & 2) ? 'B' : 'A') : '-', "");
      }
      if (!decimal) { EXPECT_EQ(machine.NmiCount(), presses); }
    }
}

// Edge parameters through the real export: one frame, the frame limit of a longer export, the smallest and the
// largest delay, interlace with both flicker reductions. From the interrupt that shows picture 0 on, a new picture
// comes every period interrupts (the frame after it wraps), the file holds n frames, and the first, the last and
// the wrapped picture look as the window shows them.
TEST_F(ModePlayerTest, EdgeParametersPlayInOrder) {
  struct Case {
    const char* name;
    void (*process)();
    void (*save)();
    int interlace, delay, flicker, processed, shown;  // interlace means Hires 0/1 on the bitmap page
    int base, period;                                 // file offset of frame 0; interrupts per picture
  };
  const Case cases[] = {
      {"mcol one frame", ProcessMulticolourChar, SaveMcolPrg, 0, 2, 0, 1, 1, 6145, 3},
      {"mcol most frames", ProcessMulticolourChar, SaveMcolPrg, 1, 2, 0, 50, 44, 6145, 3},
      {"mcol flicker slowest", ProcessMulticolourChar, SaveMcolPrg, 1, 50, 1, 3, 3, 6145, 51},
      // Interlaced at delay 0, a picture still stays for both of its fields.
      {"mcol4 one frame", ProcessMulticolour4, SaveMcol4Prg, 1, 0, 0, 1, 1, 10241, 2},
      {"mcol4 interlaced most frames", ProcessMulticolour4, SaveMcol4Prg, 1, 0, 0, 50, 40, 10241, 2},
      {"mcol4 most frames", ProcessMulticolour4, SaveMcol4Prg, 0, 0, 0, 50, 42, 8193, 1},
      {"mcol4 flicker slowest", ProcessMulticolour4, SaveMcol4Prg, 1, 50, 1, 3, 3, 10241, 51},
      {"bitmap one frame", ProcessBitmap, SaveBitmapPrg, 0, 10, 0, 1, 1, 6145, 11},
      {"bitmap most frames", ProcessBitmap, SaveBitmapPrg, 1, 10, 0, 40, 33, 6145, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.Reset();
    interrupts = 0;
    const bool bitmap = c.save == SaveBitmapPrg;
    McolSettings.Interlace = Mcol4Settings.Interlace = c.interlace;
    BitmapSettings.Hires = c.interlace;
    McolSettings.FrameDelay = Mcol4Settings.FrameDelay = c.delay;
    McolSettings.XFlicker = McolSettings.YFlicker = Mcol4Settings.XFlicker = Mcol4Settings.YFlicker = c.flicker;
    FillRandomMaps(c.processed, 24, 18);
    c.process();
    Run(c.save);
    const std::vector<uint8_t> file = ReadBytes(dir + "/p.prg");
    const size_t end = bitmap ? size_t(FrameSlot(c.shown) - 0x07FF) : size_t(c.base + 1024 * c.shown);
    ASSERT_EQ(file.size(), end);
    const bool interlaced = c.interlace == 1 && !bitmap;
    const int first = bitmap ? kBitmapFirstPicture : c.period;
    int previousSet = -1;
    for (int k = 1; k <= first + 2 * c.shown * c.period; ++k) {
      RunToInterrupt(k);
      if (k < first) continue;  // not built yet, or the bitmap player's black start
      const int picture = (k - first) / c.period;
      const int f = picture % c.shown;
      const uint16_t screen = machine.ScreenBase();
      int wrong = 0;
      for (int i = 0; i < 1000; ++i) {
        const int code = C64FrameMaps[f * 1000 + i] & 255;
        wrong += machine.Ram(uint16_t(screen + i)) != (bitmap ? BitmapScreen[code] & 255 : code);
      }
      ASSERT_EQ(wrong, 0) << "interrupt " << k << " frame " << f;
      const int set = (machine.VicReg(0x18) & 2) ? 1 : 0;
      if (interlaced) {
        EXPECT_NE(set, previousSet) << "interrupt " << k << ": the character sets alternate";
        EXPECT_EQ(machine.VicReg(0x16) & 7, set) << "interrupt " << k;
      }
      previousSet = set;
      const bool checkPixels = picture == 0 || picture == c.shown - 1 || picture == c.shown;
      if (checkPixels && (k - first) % c.period < 2 && !c.flicker)
        ExpectFrame(f, interlaced ? (set ? 'B' : 'A') : '-', "interrupt " + std::to_string(k));
    }
  }
}

}  // namespace
