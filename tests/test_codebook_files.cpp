// Codebook pictures and VQ pictures: round trips, picture sizes, file names, and the conditions of the saves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "media/codebook_files.h"
#include "media/media_state.h"
#include "platform/images.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"

namespace {

// A BMP starts with 14 + 40 header bytes; 128 rows of 128 pixels at 3 bytes follow. A row of 384
// bytes is already a multiple of four, so no padding is added.
constexpr size_t CodebookBmpBytes = 54 + 384 * 128;
// A row is 320 pixels at 3 bytes, 960 in all, again without padding, and there are 200 rows.
constexpr size_t VqBmpBytes = 54 + 960 * 200;

// The tests work on the global program state: they fill Codebook, build frames out of its entries,
// save, and then decode the written file and compare it with the arrays. StateTest::SetUp has to
// run first, because the values set here would otherwise be set before the base fixture does its
// work.
class CodebookFilesTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir = MakeScratchDirectory("pelkora-codebooks");
    ClearStatusFields();
    // The saves refuse while this is 0, so without it nearly every test here would fail before
    // writing a file.
    SourceLoaded = 1;
  }
  void TearDown() override {
    // The installed lambdas capture locals of the test body by reference. Those locals are gone by
    // now, so the requester must not stay installed for a later test.
    InstallRequester(nullptr);
    RemoveTree(dir);
  }
  void FillColourCodebook(unsigned seed) {
    std::mt19937 random(seed);
    // The mask clears the top byte, which a 24-bit picture cannot carry; with it set, the exact
    // round trip comparisons would fail.
    for (uint32_t& w : Codebook) w = random() & 0xFFFFFF;
  }
  // Colour frame f of SourceFrames and WorkFrames made of codebook entries: cell i shows EntryOfCell(f, i).
  static int EntryOfCell(int f, int i) { return (i * 7 + f * 13) % 256; }
  // Each cell is an exact copy of a codebook entry, so matching can reproduce the frame without
  // loss. That is what lets PictureShowsFrame demand equality with SourceFrames instead of a
  // tolerance.
  void BuildFrameFromEntries(int f) {
    for (int i = 0; i < CellsPerFrame; ++i)
      for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) {
          // Cells run 40 to a row. Cell 41 with j = 2 and k = 3 lies at pixel row 1 * 8 + 2 = 10
          // and column 1 * 8 + 3 = 11.
          size_t at = size_t(f) * FramePixels + (i / 40 * 8 + j) * FrameWidth + i % 40 * 8 + k;
          SourceFrames[at] = WorkFrames[at] = Codebook[EntryOfCell(f, i) * 64 + j * 8 + k];
        }
  }
  ::testing::AssertionResult PictureShowsFrame(const std::string& path, int f) {
    Picture picture;
    if (!LoadPicture(path, picture)) return ::testing::AssertionFailure() << path << " does not decode";
    // The size is settled before the loop, which reads FrameWidth by FrameHeight pixels and would
    // otherwise run outside a smaller picture.
    if (picture.width != FrameWidth || picture.height != FrameHeight)
      return ::testing::AssertionFailure() << path << " is " << picture.width << "x" << picture.height;
    for (int y = 0; y < FrameHeight; ++y)
      for (int x = 0; x < FrameWidth; ++x)
        if (picture.At(x, y) != SourceFrames[size_t(f) * FramePixels + y * FrameWidth + x])
          return ::testing::AssertionFailure() << path << " differs at " << x << "," << y;
    return ::testing::AssertionSuccess();
  }
  std::string dir;
};

TEST_F(CodebookFilesTest, ColourCodebookRoundTripIsExactForAll256Entries) {
  ColourMode = 1;
  CodebookSize = 2;  // all 256 entries are written and read anyway
  FillColourCodebook(1);
  std::vector<uint32_t> saved(Codebook, Codebook + 16384);
  ASSERT_TRUE(SaveCodebookFile(dir + "/set"));
  std::string file = dir + "/set.codebook.bmp";
  EXPECT_EQ(StatusField(8), "Saved:" + file);
  EXPECT_EQ(ReadBytes(file).size(), CodebookBmpBytes);
  Picture picture;
  ASSERT_TRUE(LoadPicture(file, picture));
  ASSERT_EQ(picture.width, 128);
  ASSERT_EQ(picture.height, 128);
  // Column 5, row 9 and the inner offsets 3 and 6 all differ, so swapping x and y in the entry
  // grid or inside an entry would pick another word.
  EXPECT_EQ(picture.At(8 * 5 + 3, 8 * 9 + 6), saved[(9 * 16 + 5) * 64 + 6 * 8 + 3]);  // entry 149, pixel (3, 6)

  // Clearing first makes sure the values compared below come from the file and not from what was
  // left in memory.
  std::fill(std::begin(Codebook), std::end(Codebook), 0u);
  ASSERT_TRUE(LoadCodebookFile(file));
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), Codebook));
  EXPECT_EQ(StatusField(8), "Loaded:" + file);
}

TEST_F(CodebookFilesTest, GrayscaleCodebookComesBackDarker) {
  ColourMode = 0;
  // In gray mode an entry is 16 words, each packing four 8-bit pixels with the leftmost in the top
  // byte.
  for (int w = 0; w < 256 * 16; ++w) {
    uint32_t word = 0;
    // Word 0 gets the lumas 0, 37, 74 and 111, that is 0x00254A6F. Since 37 is odd, 256 pixels in
    // a row run through every luma once, so the scaling is checked for the whole range.
    for (int lane = 0; lane < 4; ++lane) word = word << 8 | uint32_t((w * 4 + lane) * 37 % 256);
    Codebook[w] = word;
  }
  Codebook[0] = 0xFF000000u;  // luma 255 in the leftmost pixel of entry 0
  std::vector<uint32_t> saved(Codebook, Codebook + 256 * 16);
  ASSERT_TRUE(SaveCodebookFile(dir + "/grey"));
  Picture picture;
  ASSERT_TRUE(LoadPicture(dir + "/grey.codebook.bmp", picture));
  EXPECT_EQ(picture.At(0, 0), 0xFFFFFFu);  // written as the grey pixel (v, v, v)
  ASSERT_TRUE(LoadCodebookFile(dir + "/grey.codebook.bmp"));
  // 0.859 * 255 is 219.045, which rounds to 219.
  EXPECT_EQ(Codebook[0] >> 24, 219u);
  for (int w = 0; w < 256 * 16; ++w)
    for (int lane = 0; lane < 4; ++lane) {
      int v = int(saved[w] >> (24 - 8 * lane) & 255);
      // Each lane is checked by itself, so a carry between neighbouring pixels or a changed lane
      // order would show. A luma of 100 comes back as 86.
      ASSERT_EQ(int(Codebook[w] >> (24 - 8 * lane) & 255), int(std::nearbyint(0.859 * v))) << w << " " << v;
    }
}

// A smaller picture leaves the rest of the codebook image as the previous picture left it; a larger one is cut.
TEST_F(CodebookFilesTest, SmallerAndLargerPicturesAndPngFiles) {
  ColourMode = 1;
  // Red and green hold the position and blue holds the salt, so a wrong value tells both where it
  // came from and from which picture. Doubled coordinates fit their bytes up to 127, which covers
  // the 128 by 128 area a codebook takes.
  auto pattern = [](int w, int h, uint32_t salt) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = (uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | salt);
    return pixels;
  };
  std::vector<uint32_t> large = pattern(200, 150, 7);
  ASSERT_TRUE(WritePictureFile(dir + "/large.png", 200, 150, large, "PNG"));
  ASSERT_TRUE(LoadCodebookFile(dir + "/large.png"));
  // The expected index keeps the stride of 200, so the picture must be cut and not scaled. Entry
  // 17, pixel 9 is picture position (9, 9).
  for (int e : {0, 17, 255})
    for (int p : {0, 9, 63})
      EXPECT_EQ(Codebook[e * 64 + p], large[size_t(e / 16 * 8 + p / 8) * 200 + e % 16 * 8 + p % 8]);

  // Neither side is a multiple of 8, so the picture's edge runs through the middle of entries and
  // one entry ends up with pixels of both pictures.
  std::vector<uint32_t> small = pattern(36, 20, 99);
  ASSERT_TRUE(WritePictureFile(dir + "/small.bmp", 36, 20, small, "BMP"));
  ASSERT_TRUE(LoadCodebookFile(dir + "/small.bmp"));
  // Turns a picture position back into a codebook index: (35, 19) is entry 2 * 16 + 4 = 36, pixel
  // 3 * 8 + 3 = 27.
  auto pixelOf = [&](int x, int y) { return Codebook[((y / 8) * 16 + x / 8) * 64 + (y % 8) * 8 + x % 8]; };
  EXPECT_EQ(pixelOf(35, 19), small[19 * 36 + 35]);
  EXPECT_EQ(pixelOf(36, 19), large[19 * 200 + 36]);  // same entry, beyond the small picture
  EXPECT_EQ(pixelOf(0, 20), large[20 * 200 + 0]);
  EXPECT_EQ(pixelOf(127, 127), large[127 * 200 + 127]);
}

TEST_F(CodebookFilesTest, UndecodableCodebookFileChangesNothing) {
  ColourMode = 1;
  FillColourCodebook(3);
  std::vector<uint32_t> saved(Codebook, Codebook + 16384);
  // 0x42 is the letter B, so the file begins with BB and not with the BMP signature BM.
  ASSERT_TRUE(WriteBytes(dir + "/junk.bmp", std::vector<uint8_t>(500, 0x42)));
  for (const std::string& path : {dir + "/junk.bmp", dir + "/missing.bmp"}) {
    EXPECT_FALSE(LoadCodebookFile(path));
    EXPECT_EQ(StatusField(8), "Could not load:" + path);
  }
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), Codebook));

  // The save does not create missing directories; it reports the system's reason after the full
  // file name.
  EXPECT_FALSE(SaveCodebookFile(dir + "/no/such/dir/set"));
  EXPECT_EQ(StatusField(8), "Could not save:" + dir + "/no/such/dir/set.codebook.bmp (No such file or directory)");
}

TEST_F(CodebookFilesTest, VqImageOfTheCurrentFrame) {
  ColourMode = 1;
  FillColourCodebook(4);
  CurrentFrame = 3;
  BuildFrameFromEntries(3);
  ASSERT_TRUE(SaveVqImageFile(dir + "/now"));
  EXPECT_EQ(ReadBytes(dir + "/now.bmp").size(), VqBmpBytes);
  EXPECT_TRUE(PictureShowsFrame(dir + "/now.bmp", 3));
}

TEST_F(CodebookFilesTest, VqStreamWritesOneNumberedPicturePerFrameOfTheRange) {
  ColourMode = 1;
  FillColourCodebook(5);
  // Frames count from 0 in the state and from 1 in the file names, so frames 4 to 6 become run.5
  // to run.7.
  FirstFrame = 4;  // "Start Frame" 5
  FrameCount = 3;
  for (int f = 4; f < 7; ++f) BuildFrameFromEntries(f);
  EXPECT_EQ(SaveVqImageStreamFiles(dir + "/run"), 3);
  // Comparing the whole listing also shows that no frame outside the range and no other file was
  // written.
  EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"run.5.bmp", "run.6.bmp", "run.7.bmp"}));
  for (int f = 4; f < 7; ++f) {
    std::string file = dir + "/run." + std::to_string(f + 1) + ".bmp";
    EXPECT_EQ(ReadBytes(file).size(), VqBmpBytes);
    EXPECT_TRUE(PictureShowsFrame(file, f));
    // For frame 4 the last cell must hold (6993 + 52) % 256 = 133.
    EXPECT_EQ(IndexMap[f * 1000 + 999], EntryOfCell(f, 999));  // the full match rewrote the range's maps
  }
}

TEST_F(CodebookFilesTest, RequestersTitlesFiltersAndCancel) {
  std::vector<RequesterCall> calls;
  // Returning no name stands for a cancelled requester, so each command must stop after asking.
  InstallRequester([&](const RequesterCall& call) -> std::optional<std::string> {
    calls.push_back(call);
    return std::nullopt;
  });
  OpenCodebook();
  SaveCodebook();
  SaveVqImage();
  SaveVqImageStream();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].title, "Choose a codebook");
  EXPECT_FALSE(calls[0].save);
  EXPECT_EQ(calls[0].filter, "BMP (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|All files (*.*)|*.*");
  EXPECT_EQ(calls[1].title, "Choose Location to save codebook");
  EXPECT_EQ(calls[2].title, "Choose Location to save semi-processed bitmap preview");
  EXPECT_EQ(calls[3].title, "Choose Location to save semi-processed bitmap preview stream");
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(calls[i].save);
    EXPECT_EQ(calls[i].filter, "BMP (*.bmp)|*.bmp|all files (*.*)|*.*");
  }
  EXPECT_TRUE(ListDirectory(dir).empty());
}

// Before any picture or clip was chosen, and while the optimizer runs or is stopping, the saves write nothing and
// ask for no name; "Open Codebook" has no such condition.
TEST_F(CodebookFilesTest, SavesRefuseBeforeAnyLoadAndWhileTheOptimizerIsActive) {
  int asked = 0;
  // The lambda reads this by reference, so it can be changed later. A real path is offered from
  // the start, so a save that wrongly asked would also leave a file behind.
  std::string answer = dir + "/x";
  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> {
    ++asked;
    return answer;
  });
  struct Case {
    int sourceLoaded, running, stopRequest;
  };
  // Nothing loaded, optimizer running, and a stop requested with Running already 0: each must be
  // enough to refuse by itself.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{1, 0, 1}}) {
    SourceLoaded = c.sourceLoaded;
    Running = c.running;
    StopRequest = c.stopRequest;
    SaveCodebook();
    SaveVqImage();
    SaveVqImageStream();
    // The functions that take a path are called too, since they must refuse without relying on the
    // commands that ask for a name.
    EXPECT_FALSE(SaveCodebookFile(dir + "/y"));
    EXPECT_FALSE(SaveVqImageFile(dir + "/y"));
    EXPECT_EQ(SaveVqImageStreamFiles(dir + "/y"), 0);
    EXPECT_EQ(StatusField(8).rfind("Could not save:", 0), 0u);
  }
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(ListDirectory(dir).empty());
  Running = 0;
  StopRequest = 0;
  // Put back to 0 so that opening a codebook is tried with no source loaded.
  SourceLoaded = 0;
  ColourMode = 1;
  FillColourCodebook(6);
  ASSERT_TRUE(SaveBmp24(dir + "/cb.bmp", Picture{128, 128, std::vector<uint32_t>(128 * 128, 0x123456)}));
  answer = dir + "/cb.bmp";
  OpenCodebook();
  EXPECT_EQ(Codebook[0], 0x123456u);
  EXPECT_EQ(asked, 1);
}

}  // namespace
