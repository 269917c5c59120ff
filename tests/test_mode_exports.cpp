// Raw files and program files of the "Char Mcol", "Char Mcol 4" and "Bitmap mode" pages: names, sizes,
// parameter bytes and data at their offsets, frame limits, and a failed file among several.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "c64/conversion_state.h"
#include "c64/mode_exports.h"
#include "c64/modes.h"
#include "core/status.h"
#include "mode_fixtures.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"

namespace {

// Runs the save functions against a scratch directory and reads their files back byte by byte. The
// requester installed by SetUp records each call's title and filter and answers with one base
// path, to which the exports append their suffixes. A test fills the shared result arrays, sets
// the page's settings, saves, and compares the file with those same arrays. Arrays and settings
// are shared state, so both must be in place before the save.
class ModeExportsTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir = MakeScratchDirectory("mode_exports");
    base = dir + "/clip";
    InstallRequester([this](const RequesterCall& call) -> std::optional<std::string> {
      titles.push_back(call.title);
      filters.push_back(call.filter);
      return base;
    });
  }
  void TearDown() override {
    // The installed lambda captures this fixture, so it must not stay installed once the fixture
    // is gone.
    InstallRequester(nullptr);
    RemoveTree(dir);
  }
  std::vector<uint8_t> File(const std::string& suffix) { return ReadBytes(base + suffix); }
  // Distinct bytes in the arrays the exports read.
  void FillResults(int frames) {
    FillRandomMaps(frames, 200, 3);
    // The multipliers are odd, so each run of 256 entries holds every byte value once, and swapped
    // sets show up: at index 100, set A holds 100 and set B 700 & 255 = 188.
    for (int i = 0; i < 2048; ++i) {
      McolCharsetA[i] = i & 255, McolCharsetB[i] = (i * 7) & 255;
      Mcol4CharsetA[i] = (i * 3) & 255, Mcol4CharsetB[i] = (i * 5) & 255, Mcol4Charset[i] = (i * 11) & 255;
      BitmapCells[i] = (i * 13) & 255;
    }
    for (int i = 0; i < 259; ++i) McolCharColours[i] = 8 + i % 8;
    // The loop above has just put 8, 9 and 10 in these entries, so this line must stay after it.
    McolCharColours[256] = 3, McolCharColours[257] = 7, McolCharColours[258] = 12;
    for (int i = 0; i < 256; ++i) BitmapScreen[i] = (i * 17) & 255;
    for (int i = 0; i < 257; ++i) BitmapColourRam[i] = i % 16;
  }
  std::string dir, base;
  std::vector<std::string> titles, filters;
};

TEST_F(ModeExportsTest, CodebookFilesOfEachPage) {
  FillResults(1);
  struct Case {
    void (*save)();
    int* setting;
    int value;
    std::vector<std::pair<std::string, size_t>> files;
    const char* title;
  };
  const char* codebook = "Choose Location to save C64 codebook";
  const Case cases[] = {
      {SaveMcolCodebook, &McolSettings.Interlace, 1, {{".lace1.raw", 2048}, {".lace2.raw", 2048}, {".d800.raw", 259}}, codebook},
      {SaveMcolCodebook, &McolSettings.Interlace, 0, {{".char.raw", 2048}, {".d800.raw", 259}}, codebook},
      {SaveMcol4Codebook, &Mcol4Settings.Interlace, 1, {{".lace1.raw", 2048}, {".lace2.raw", 2048}},
       "Choose Location to save C64 interlaced codebook"},
      {SaveMcol4Codebook, &Mcol4Settings.Interlace, 0, {{".nonlace.raw", 2048}}, "Choose Location to save C64 interlaced codebook"},
      {SaveBitmapCodebook, &BitmapSettings.Hires, 1, {{".char.raw", 2048}, {".coldat.raw", 256}}, codebook},
      {SaveBitmapCodebook, &BitmapSettings.Hires, 0, {{".char.raw", 2048}, {".coldat.raw", 256}, {".d800.raw", 257}}, codebook},
  };
  for (const Case& c : cases) {
    // Files left by the previous case would spoil the exact file count below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    titles.clear();
    *c.setting = c.value;
    c.save();
    ASSERT_EQ(titles, std::vector<std::string>{c.title});
    EXPECT_EQ(filters[0], "raw (*.raw)|*.raw|all files (*.*)|*.*");
    EXPECT_EQ(ListDirectory(dir).size(), c.files.size());
    for (const auto& [suffix, size] : c.files) EXPECT_EQ(File(suffix).size(), size) << suffix;
  }
  // Content: the Char Mcol colour table ends with D022, D023, D021; the bitmap one with D021.
  McolSettings.Interlace = 0;
  // The last case left a 257-byte .d800.raw of the bitmap page here. This save must replace it, as
  // entry 258 exists only in the 259-byte table.
  SaveMcolCodebook();
  const std::vector<uint8_t> mcolColours = File(".d800.raw");
  EXPECT_EQ(mcolColours[256], 3);
  EXPECT_EQ(mcolColours[258], 12);
  EXPECT_EQ(File(".char.raw")[300], 300 & 255);
}

TEST_F(ModeExportsTest, McolProgramFile) {
  FillResults(1);
  McolSettings.Interlace = 1;
  McolSettings.FrameDelay = 5;
  SaveMcolPrg();
  // The first two bytes are the load address $0801, so file offset n lands at $07FF + n: offset
  // 297 is $0928, the player's frame delay, and 654 is $0A8D, its frame count.
  const std::vector<uint8_t> prg = File(".prg");
  ASSERT_EQ(prg.size(), 7169u);
  EXPECT_EQ(titles[0], "Choose Location to save C64 prg file");
  EXPECT_EQ(filters[0], "prg (*.prg)|*.prg|all files (*.*)|*.*");
  EXPECT_EQ(prg[0], 0x01);
  EXPECT_EQ(prg[1], 0x08);
  EXPECT_EQ(prg[17], 0x78);
  EXPECT_EQ(prg[297], 5);
  EXPECT_EQ(prg[654], 1);
  EXPECT_EQ(prg[1537 + 5], McolCharColours[5]);
  EXPECT_EQ(prg[1793], 3);
  EXPECT_EQ(prg[1794], 7);
  EXPECT_EQ(prg[1795], 12);
  EXPECT_EQ(prg[2049 + 100], McolCharsetA[100]);
  EXPECT_EQ(prg[4097 + 100], McolCharsetB[100]);
  // Frame 0 starts at offset 6145 ($2000) and takes 1024 bytes for its 1000 codes, hence the 7169
  // bytes checked above.
  EXPECT_EQ(prg[6145 + 999], C64FrameMaps[999] & 255);
  EXPECT_EQ(ConversionStatusLine(), "Saved: clip.prg.");
}

TEST_F(ModeExportsTest, FrameLimitsAndFileLengths) {
  struct Case {
    void (*save)();
    int* setting;
    int value;
    int frames;
    size_t length;
    int countOffset;
    int countValue;
    int firstFrameOffset;
  };
  // The character modes stop at $D000: 10241 + 40 * 1024, 8193 + 42 * 1024 and 6145 + 44 * 1024
  // all give 51201. A bitmap file ends where the next free slot begins, so 27 frames reach $9000,
  // gap included, and 33 frames reach $C800.
  const Case cases[] = {
      {SaveMcol4Prg, &Mcol4Settings.Interlace, 1, 50, 51201, 5889, 40, 10241},
      {SaveMcol4Prg, &Mcol4Settings.Interlace, 0, 50, 51201, 5889, 42, 8193},
      {SaveMcolPrg, &McolSettings.Interlace, 0, 50, 51201, 654, 44, 6145},
      {SaveBitmapPrg, &BitmapSettings.Hires, 0, 1, 7169, 1303, 1, 6145},
      {SaveBitmapPrg, &BitmapSettings.Hires, 1, 27, 0x9000 - 0x07FF, 1303, 27, 6145},
      {SaveBitmapPrg, &BitmapSettings.Hires, 0, 40, 49153, 1303, 33, 6145},
  };
  for (const Case& c : cases) {
    FillResults(c.frames);
    *c.setting = c.value;
    c.save();
    const std::vector<uint8_t> prg = File(".prg");
    ASSERT_EQ(prg.size(), c.length);
    EXPECT_EQ(prg[c.countOffset], c.countValue);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(prg[c.firstFrameOffset + k], C64FrameMaps[k] & 255);
    const int written = c.countValue;
    const std::string line = ConversionStatusLine();
    if (written < c.frames)
      EXPECT_NE(line.find(std::to_string(written) + " of " + std::to_string(c.frames)), std::string::npos) << line;
    else
      EXPECT_EQ(line, "Saved: clip.prg.");
  }
  // Bitmap frames sit in their slots: frame 27 after the skipped $8c00-$8fff, frame 32 at $c400.
  for (int k = 0; k < 1000; ++k) {
    // This reads the file of the last case, 40 frames with 33 written, so that row must stay last:
    // a shorter export lacks these offsets.
    ASSERT_EQ(File(".prg")[0x9000 - 0x07FF + k], C64FrameMaps[27 * 1000 + k] & 255);
    ASSERT_EQ(File(".prg")[0xC400 - 0x07FF + k], C64FrameMaps[32 * 1000 + k] & 255);
  }
}

TEST_F(ModeExportsTest, BitmapProgramData) {
  FillResults(2);
  BitmapSettings.Hires = 0;
  SaveBitmapPrg();
  const std::vector<uint8_t> prg = File(".prg");
  ASSERT_EQ(prg.size(), size_t(0x2800 - 0x07FF));
  EXPECT_EQ(prg[2049 + 77], BitmapCells[77]);
  EXPECT_EQ(prg[4097 + 77], BitmapScreen[77]);
  EXPECT_EQ(prg[4353 + 77], BitmapColourRam[77]);
  EXPECT_EQ(prg[4353 + 256], BitmapColourRam[256]);
  // The maps are packed at 1000 codes per frame, but the file gives each frame 1024 bytes, so
  // index 1010 is code 10 in the slot at $2400.
  EXPECT_EQ(prg[0x2400 - 0x07FF + 10], C64FrameMaps[1010] & 255);
}

TEST_F(ModeExportsTest, FailedFileIsReportedAndTheOthersWritten) {
  FillResults(1);
  McolSettings.Interlace = 1;
  std::filesystem::create_directories(base + ".lace1.raw");  // a directory where the file should go
  SaveMcolCodebook();
  EXPECT_EQ(File(".lace2.raw").size(), 2048u);
  EXPECT_EQ(File(".d800.raw").size(), 259u);
  // One failure must not end the save, and the status line has to name both the failed file and
  // the written one.
  const std::string line = ConversionStatusLine();
  EXPECT_NE(line.find("Could not write: clip.lace1.raw"), std::string::npos) << line;
  EXPECT_NE(line.find("clip.lace2.raw"), std::string::npos) << line;
}

TEST_F(ModeExportsTest, CancelWritesNothing) {
  // With no requester there is no path to save to, which must count as a cancel.
  InstallRequester(nullptr);
  FillResults(1);
  for (auto save : {SaveMcolCodebook, SaveMcolPrg, SaveMcol4Codebook, SaveMcol4Prg, SaveBitmapCodebook, SaveBitmapPrg})
    save();
  EXPECT_TRUE(ListDirectory(dir).empty());
}

TEST_F(ModeExportsTest, VqStreamOfEveryPage) {
  FillResults(3);
  for (auto save : {SaveMcolVqStream, SaveMcol4VqStream, SaveBitmapVqStream}) {
    save();
    const std::vector<uint8_t> lut = File(".LUT.raw");
    ASSERT_EQ(lut.size(), 3072u);
    // Each frame takes 1024 bytes here too, 1000 codes and then padding: offset 2047 is the last
    // padding byte of frame 1, and 2048 starts frame 2.
    EXPECT_EQ(lut[2047], 0);
    EXPECT_EQ(lut[2048 + 5], C64FrameMaps[2005] & 255);
  }
}

}  // namespace
