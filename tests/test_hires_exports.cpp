// Tests of the hires exports: the players' fixed addresses, program-file layout and sizes, the frame limit,
// the raw character, colour and map files, names with their suffixes and the report of failed files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "c64/conversion_state.h"
#include "c64/modes.h"
#include "c64/player_images.h"
#include "c64/prg_export.h"
#include "core/state.h"
#include "core/status.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"
#include "support/state_fixture.h"

namespace fs = std::filesystem;

namespace {

// A missing file gives an empty vector instead of an error, so the size assertions in the tests
// are what catch an export that wrote nothing.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test an empty directory, default hires settings, known array contents and a requester
// that answers at once with a path.
class HiresExportTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    HiresSettings = {};
    // Process id and test name keep test processes running at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() / ("pelkora-hires-" + std::to_string(getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    base_ = (dir_ / "clip").string();
    // The lambda reads answer_ at call time, so a test can change the path, or cancel, between two
    // saves. It captures this, hence the removal in TearDown before the fixture goes away.
    InstallRequester([this](const RequesterCall& call) -> std::optional<std::string> {
      calls_.push_back(call);
      return answer_;
    });
    answer_ = base_;
    // Recognisable data in every array an export writes.
    for (int i = 0; i < 2048; ++i) HiresCharset[i] = i & 255, HiresCharsetA[i] = (i * 3) & 255, HiresCharsetB[i] = (i * 7) & 255;
    // Entries 0 to 255 are colours by character code; entry 256 is the background of the
    // colour-RAM player.
    for (int i = 0; i < 257; ++i) HiresCharColours[i] = i % 16;
  }
  void TearDown() override {
    InstallRequester(nullptr);
    fs::remove_all(dir_);
  }
  // Sets the frame count along with the maps. Frames sit 1000 entries apart here but 1024 bytes
  // apart in the exported files. Each frame starts 7 higher than the one before, so a frame read
  // from a neighbour's place shows up.
  static void FillMaps(int frames) {
    FrameCount = frames;
    for (int f = 0; f < frames; ++f)
      for (int k = 0; k < 1000; ++k) C64FrameMaps[f * 1000 + k] = (f * 7 + k) & 255;
  }
  fs::path dir_;
  std::string base_;
  // Path the requester returns; nullopt stands for a cancelled dialog.
  std::optional<std::string> answer_;
  std::vector<RequesterCall> calls_;
};

// The addresses of the parameter bytes and data areas are part of the file format: the exports read them from
// the label lists, and none may move.
TEST(HiresPlayers, LabelsSitAtTheirFixedAddresses) {
  struct Case {
    const char* player;
    const char* label;
    int address;
  };
  // Both two-colour players share all their addresses, so one set of offsets serves either.
  // CharsetA, CharsetB and FrameStore are the same in all three players.
  const Case cases[] = {
      {"TwoColourPlayer", "ToggleCode", 0x08F8},        {"TwoColourPlayer", "FrameDelay", 0x0914},
      {"TwoColourPlayer", "ForegroundColour", 0x095E},  {"TwoColourPlayer", "BackgroundColour", 0x095F},
      {"TwoColourPlayer", "FrameCount", 0x0961},        {"TwoColourPlayer", "StartMessage", 0x0962},
      {"TwoColourPlayer", "CharsetA", 0x1000},          {"TwoColourPlayer", "CharsetB", 0x1800},
      {"TwoColourPlayer", "FrameStore", 0x2000},        {"TwoColourPlayerInterlaced", "ToggleCode", 0x08F8},
      {"TwoColourPlayerInterlaced", "FrameDelay", 0x0914}, {"TwoColourPlayerInterlaced", "ForegroundColour", 0x095E},
      {"TwoColourPlayerInterlaced", "BackgroundColour", 0x095F}, {"TwoColourPlayerInterlaced", "FrameCount", 0x0961},
      {"TwoColourPlayerInterlaced", "StartMessage", 0x0962}, {"TwoColourPlayerInterlaced", "CharsetA", 0x1000},
      {"TwoColourPlayerInterlaced", "CharsetB", 0x1800}, {"TwoColourPlayerInterlaced", "FrameStore", 0x2000},
      {"ColourRamPlayer", "ToggleByte", 0x08F6},         {"ColourRamPlayer", "FrameDelay", 0x0914},
      {"ColourRamPlayer", "D018Value", 0x0A77},          {"ColourRamPlayer", "FrameCount", 0x0A79},
      {"ColourRamPlayer", "StartMessage", 0x0A7B},       {"ColourRamPlayer", "ColourTable", 0x0E00},
      {"ColourRamPlayer", "CharsetA", 0x1000},           {"ColourRamPlayer", "CharsetB", 0x1800},
      {"ColourRamPlayer", "FrameStore", 0x2000},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayerLabelValue(FindPlayer(c.player), c.label), c.address) << c.player << " " << c.label;
}

TEST(HiresPlayers, ImagesStartWithTheBasicStarterAndShowTheMessage) {
  const uint8_t start[18] = {0x01, 0x08, 0x0C, 0x08, 0x0A, 0x00, 0x9E, 0x20, 0x32,
                             0x30, 0x36, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78};
  // "     VIDEO CONVERTED WITH PELKORA!      " in upper-case screen codes.
  std::string text = "     VIDEO CONVERTED WITH PELKORA!      ";
  struct Case {
    const char* name;
    size_t size;
  };
  // Each size runs from the two load address bytes to the first byte of the first data area: $0801
  // to $1000 is 2048 bytes, plus 2 is 2050; for the colour-RAM player $0801 to $0E00 gives 1538.
  for (Case c : {Case{"TwoColourPlayer", 2050}, Case{"TwoColourPlayerInterlaced", 2050}, Case{"ColourRamPlayer", 1538}}) {
    SCOPED_TRACE(c.name);
    const PlayerImage* p = FindPlayer(c.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, c.size);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(p->bytes[i], start[i]) << i;
    // A file offset is the address minus $07FF, as the load address $0801 follows two header
    // bytes: $0962 becomes 355. The bare offsets in the tests below come from the same sum, such
    // as $0914 to 277.
    const int message = PrgOffset(int(PlayerLabelValue(p, "StartMessage")));
    for (int i = 0; i < 40; ++i) {
      const char ch = text[size_t(i)];
      // Letters map to 1 to 26, so 'V' becomes 22; the space and the exclamation mark keep their
      // ASCII values.
      const int code = ch >= 'A' && ch <= 'Z' ? ch - 'A' + 1 : ch;
      EXPECT_EQ(p->bytes[message + i], code) << i;
    }
  }
  const PlayerImage* a = FindPlayer("TwoColourPlayer");
  const PlayerImage* b = FindPlayer("TwoColourPlayerInterlaced");
  for (size_t i = 0; i < a->size; ++i) {
    // The two images may differ only in the eight bytes $08F8 to $08FF, offsets 249 to 256. A
    // change to either player anywhere else must be made in both.
    const bool toggle = i >= size_t(PrgOffset(0x08F8)) && i <= size_t(PrgOffset(0x08FF));
    if (toggle) EXPECT_EQ(a->bytes[i], 0xEA) << i;
    else EXPECT_EQ(a->bytes[i], b->bytes[i]) << i;
  }
}

// Two-colour mode and no interlace come from the default settings, which this test leaves alone.
TEST_F(HiresExportTest, OneFrameTwoColourNonInterlacedProgramFile) {
  FillMaps(1);
  HiresSettings.D021 = 6;
  HiresSettings.D800 = 14;
  HiresSettings.FrameDelay = 0;
  SaveHiresPrg();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].title, "Choose Location to save C64 prg file");
  EXPECT_EQ(calls_[0].filter, "prg (*.prg)|*.prg|all files (*.*)|*.*");
  const std::vector<uint8_t> file = ReadFile(base_ + ".prg");
  // 6145 bytes up to the frame store at $2000, plus one block of 1024.
  ASSERT_EQ(file.size(), 7169u);
  // The two-colour player takes a delay of 0 as it is; the colour-RAM player raises it to 2.
  EXPECT_EQ(file[277], 0);
  EXPECT_EQ(file[351], 14);
  EXPECT_EQ(file[352], 6);
  EXPECT_EQ(file[354], 1);
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(file[0x801 + i], HiresCharset[i]) << i;
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(file[0x1801 + k], C64FrameMaps[k]) << k;
  EXPECT_NE(ConversionStatusLine().find("clip.prg"), std::string::npos);
}

// Frame blocks of 1024 bytes start at $2000, so 44 of them end at $CFFF, right below the character
// sets the running players show from $D000.
TEST_F(HiresExportTest, ProgramFileHoldsAtMost44Frames) {
  FillMaps(50);
  struct Case {
    int twoColour, countOffset;
  };
  for (Case c : {Case{1, 354}, Case{0, 634}}) {
    SCOPED_TRACE(c.twoColour);
    HiresSettings.TwoColour = c.twoColour;
    HiresSettings.Interlace = 1;
    SaveHiresPrg();
    const std::vector<uint8_t> file = ReadFile(base_ + ".prg");
    ASSERT_EQ(file.size(), 51201u);
    // The count byte must be the number of frames stored, not the 50 converted, because the player
    // wraps after it.
    EXPECT_EQ(file[c.countOffset], 44);
    // Frame 43 is the last one stored; its block starts at 6145 + 43 * 1024 = 50177.
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(file[6145 + 43 * 1024 + k], C64FrameMaps[43 * 1000 + k]) << k;
    EXPECT_NE(ConversionStatusLine().find("44 of 50 frames"), std::string::npos) << ConversionStatusLine();
  }
}

TEST_F(HiresExportTest, ColourRamPlayerParameters) {
  FillMaps(2);
  HiresSettings.TwoColour = 0;
  struct Case {
    int interlace, delay, delayByte, toggleByte;
  };
  // A delay of 0 is stored as 2, the least this player can work with, while 7 passes unchanged.
  // The toggle byte is 2 with interlace and 0 without.
  for (Case c : {Case{0, 0, 2, 0}, Case{1, 0, 2, 2}, Case{0, 7, 7, 0}}) {
    SCOPED_TRACE(testing::Message() << "interlace " << c.interlace << " delay " << c.delay);
    HiresSettings.Interlace = c.interlace;
    HiresSettings.FrameDelay = c.delay;
    SaveHiresPrg();
    const std::vector<uint8_t> file = ReadFile(base_ + ".prg");
    ASSERT_EQ(file.size(), 6145u + 2048u);
    EXPECT_EQ(file[277], c.delayByte);
    EXPECT_EQ(file[247], c.toggleByte);
    EXPECT_EQ(file[634], 2);
    for (int i = 0; i < 257; ++i) ASSERT_EQ(file[0x601 + i], HiresCharColours[i]) << i;
    // Without interlace the single set goes where CharsetA would; the file is the same size either
    // way.
    const int32_t* first = c.interlace ? HiresCharsetA : HiresCharset;
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(file[0x801 + i], first[i]) << i;
    if (c.interlace) {
      for (int i = 0; i < 2048; ++i) ASSERT_EQ(file[0x1001 + i], HiresCharsetB[i]) << i;
    }
  }
}

TEST_F(HiresExportTest, SuffixIsAlwaysAppended) {
  FillMaps(1);
  // The answer already ends in .prg, yet the export must not recognise that and drop its own
  // suffix.
  answer_ = base_ + ".prg";
  SaveHiresPrg();
  EXPECT_TRUE(fs::exists(base_ + ".prg.prg"));
  EXPECT_FALSE(fs::exists(base_ + ".prg"));
  answer_ = base_ + ".raw";
  SaveLutFile();
  EXPECT_TRUE(fs::exists(base_ + ".raw.LUT.raw"));
}

TEST_F(HiresExportTest, CancelledRequesterWritesNothing) {
  FillMaps(1);
  answer_ = std::nullopt;
  SaveHiresPrg();
  SaveHiresCharsets();
  SaveLutFile();
  // An empty directory also rules out stray temporary files.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(HiresExportTest, MapFileHoldsEveryFrameWithZeroPadding) {
  FillMaps(3);
  // Overwrites the maps with values above 255 whose low bytes run from 1 to 200, so any zero in
  // the file can only be padding.
  for (int i = 0; i < 3000; ++i) C64FrameMaps[i] = 0x100 + (i % 200) + 1;  // low bytes only, never 0
  SaveLutFile();
  EXPECT_EQ(calls_.at(0).title, "Choose Location to save C64 LUT data");
  EXPECT_EQ(calls_.at(0).filter, "raw (*.raw)|*.raw|all files (*.*)|*.*");
  const std::vector<uint8_t> file = ReadFile(base_ + ".LUT.raw");
  ASSERT_EQ(file.size(), 3072u);
  for (int f = 0; f < 3; ++f) {
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(file[f * 1024 + k], (C64FrameMaps[f * 1000 + k] & 255)) << f << " " << k;
    for (int k = 1000; k < 1024; ++k) ASSERT_EQ(file[f * 1024 + k], 0) << f << " " << k;
  }
  // 50 frames lie above the program file's limit of 44, and all must be here: 50 * 1024 = 51200.
  FillMaps(50);
  SaveLutFile();
  EXPECT_EQ(ReadFile(base_ + ".LUT.raw").size(), 51200u) << "no frame limit in the map file";
}

TEST_F(HiresExportTest, CharacterSetFilesFollowTheSettings) {
  struct Case {
    int interlace, twoColour;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {1, 1, {".lace1.raw", ".lace2.raw"}},
      {1, 0, {".lace1.raw", ".lace2.raw", ".d800.raw"}},
      {0, 1, {".char.raw"}},
      {0, 0, {".char.raw", ".d800.raw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "interlace " << c.interlace << " two colour " << c.twoColour);
    // Files of the previous case would spoil the exact count below. The recorded calls are kept,
    // so the title check looks at the last one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    HiresSettings.Interlace = c.interlace;
    HiresSettings.TwoColour = c.twoColour;
    SaveHiresCharsets();
    EXPECT_EQ(calls_.back().title, "Choose Location to save C64 codebook");
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())), c.files.size());
    for (const std::string& suffix : c.files) {
      const std::vector<uint8_t> file = ReadFile(base_ + suffix);
      const int32_t* source = suffix == ".lace1.raw"   ? HiresCharsetA
                              : suffix == ".lace2.raw" ? HiresCharsetB
                              : suffix == ".char.raw"  ? HiresCharset
                                                       : HiresCharColours;
      // The colour file has one byte more than there are character codes, for the background
      // entry.
      ASSERT_EQ(file.size(), suffix == ".d800.raw" ? 257u : 2048u) << suffix;
      for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(file[i], source[i]) << suffix << " " << i;
    }
  }
}

TEST_F(HiresExportTest, FileThatCannotBeWrittenIsReportedAndTheOthersStillWritten) {
  HiresSettings.Interlace = 1;
  HiresSettings.TwoColour = 0;
  // Failing on the first of three files shows that the export carries on with the rest.
  fs::create_directories(base_ + ".lace1.raw");  // a directory where the first file should go
  SaveHiresCharsets();
  // The obstacle must survive; the export may not replace a directory with its file.
  EXPECT_TRUE(fs::is_directory(base_ + ".lace1.raw"));
  EXPECT_EQ(ReadFile(base_ + ".lace2.raw").size(), 2048u);
  EXPECT_EQ(ReadFile(base_ + ".d800.raw").size(), 257u);
  const std::string line = ConversionStatusLine();
  EXPECT_NE(line.find("Could not write: clip.lace1.raw"), std::string::npos) << line;
  EXPECT_NE(line.find("clip.lace2.raw"), std::string::npos) << line;
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << "no temporary file left behind";

  // The parent directory does not exist, so the export must report the failure, naming the file
  // without its path.
  answer_ = (dir_ / "missing" / "clip").string();
  FillMaps(1);
  SaveHiresPrg();
  EXPECT_NE(ConversionStatusLine().find("Could not write: clip.prg"), std::string::npos) << ConversionStatusLine();
}

}  // namespace
