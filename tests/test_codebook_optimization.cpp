// Codebook optimization: merging entries by their C64 picture, the per-mode table copies of all eight modes,
// the renumbered maps, and the files the two saves write.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "c64/conversion_state.h"
#include "compression/codebook_optimization.h"
#include "compression/compression_state.h"
#include "compression/schemes.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"
#include "support/state_fixture.h"

namespace fs = std::filesystem;

namespace {

// One conversion mode: the settings that select it and the tables the optimizer must fill for it.
// SelectRow applies the settings; the tests then run OptimizeCodebook and walk tables and perSlot
// side by side, so both need the same length. The pointers refer to the global tables and own
// nothing.
struct RowCase {
  int row;
  int convMode, setting;  // Interlace, or Hires for the bitmap mode
  std::vector<std::pair<const int32_t*, const int32_t*>> tables;  // source, optimized (character tables first)
  // Values one entry takes in the table at the same position: 8 for character or bitmap data, 1
  // for a colour.
  std::vector<int> perSlot;
  std::vector<int> shared;  // indexes copied unchanged, into the last table
};

// The order matters: tests fetch a mode with Rows()[HiresCharNonLacedRow] and the like, so each
// element's position must equal its row constant.
std::vector<RowCase> Rows() {
  return {
      {Mcol4InterlacedRow, 0, 1, {{Mcol4CharsetA, OptimizedMcol4CharsetA}, {Mcol4CharsetB, OptimizedMcol4CharsetB}}, {8, 8}, {}},
      {Mcol4NonLacedRow, 0, 0, {{Mcol4Charset, OptimizedMcol4Charset}}, {8}, {}},
      {McolCharInterlacedRow, 1, 1,
       {{McolCharsetA, OptimizedMcolCharsetA}, {McolCharsetB, OptimizedMcolCharsetB}, {McolCharColours, OptimizedMcolCharColours}},
       {8, 8, 1}, {256, 257, 258}},
      {McolCharNonLacedRow, 1, 0, {{McolCharsetA, OptimizedMcolCharsetA}, {McolCharColours, OptimizedMcolCharColours}}, {8, 1},
       {256, 257, 258}},
      {HiresCharInterlacedRow, 2, 1,
       {{HiresCharsetA, OptimizedHiresCharsetA}, {HiresCharsetB, OptimizedHiresCharsetB}, {HiresCharColours, OptimizedHiresCharColours}},
       {8, 8, 1}, {256}},
      {HiresCharNonLacedRow, 2, 0, {{HiresCharset, OptimizedHiresCharset}, {HiresCharColours, OptimizedHiresCharColours}}, {8, 1}, {256}},
      {HiresBitmapRow, 3, 1, {{BitmapCells, OptimizedBitmapCells}, {BitmapScreen, OptimizedBitmapScreen}}, {8, 1}, {}},
      {McolBitmapRow, 3, 0,
       {{BitmapCells, OptimizedBitmapCells}, {BitmapScreen, OptimizedBitmapScreen}, {BitmapColourRam, OptimizedBitmapColourRam}},
       {8, 1, 1}, {256}},
  };
}

void SelectRow(const RowCase& c) {
  ConvMode = ConvPage(c.convMode);
  // All three character modes get the same setting, so ConvMode alone decides which of them
  // counts.
  Mcol4Settings.Interlace = McolSettings.Interlace = HiresSettings.Interlace = c.setting;
  BitmapSettings.Hires = c.setting;
}

// Every mode table gets values that differ per entry and per table, so a wrong copy shows.
void FillModeTables() {
  int32_t* tables[] = {HiresCharset, HiresCharsetA, HiresCharsetB, McolCharsetA, McolCharsetB,
                       Mcol4CharsetA, Mcol4CharsetB, Mcol4Charset, BitmapCells};
  // At the same index the tables differ by multiples of 13, at most 104, so they never agree
  // modulo 256. Index 0 holds 1 in HiresCharset and 14 in HiresCharsetA, which exposes a copy from
  // the wrong table.
  for (int t = 0; t < 9; ++t)
    for (int i = 0; i < 2048; ++i) tables[t][i] = (i * 7 + t * 13 + 1) % 256;
  // Runs past the 256 entries to fill the shared values at 256 to 258 as well. The results lie
  // between 1 and 16, so a copied colour cannot be mistaken for a cleared one.
  for (int i = 0; i < 259; ++i) HiresCharColours[i] = McolCharColours[i] = (i * 3 + 5) % 16 + 1;
  for (int i = 0; i < 256; ++i) BitmapScreen[i] = (i * 11 + 3) % 256;
  for (int i = 0; i < 257; ++i) BitmapColourRam[i] = (i * 5 + 2) % 16 + 1;
}

// Merging is decided by these 64-word pictures and not by the mode tables, so this is what keeps
// all 256 entries apart.
void DistinctPictures() {
  for (int e = 0; e < 256; ++e)
    for (int w = 0; w < 64; ++w) C64ResultBlocks[e * 64 + w] = RgbWord(e, w, 1);
}

// The mode tables are left alone, so two entries can look the same while their bytes differ, and a
// test can tell whose bytes were kept.
void CopyPicture(int from, int to) {
  for (int w = 0; w < 64; ++w) C64ResultBlocks[to * 64 + w] = C64ResultBlocks[from * 64 + w];
}

// Also sets FrameCount, so the optimizer covers exactly the frames filled here.
void FillMaps(int frames) {
  FrameCount = frames;
  // 37 is odd, so within a frame any 256 cells in a row name every entry once.
  for (int i = 0; i < frames * 1000; ++i) C64FrameMaps[i] = (i * 37 + i / 1000) % 256;
}

TEST_F(StateTest, IdenticalPicturesMergeIntoSlotZeroForEveryMode) {
  FillModeTables();
  FillMaps(2);
  for (const RowCase& c : Rows()) {
    SCOPED_TRACE(ModeRowText(c.row));
    SelectRow(c);
    // If the settings led to another mode, the checks below would look at tables this run never
    // filled.
    ASSERT_EQ(c.row, CurrentModeRow());
    OptimizeCodebook();  // every picture is black
    EXPECT_EQ(1, OptimizedCount);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(0, OptimizedMap[i]);
    for (size_t t = 0; t < c.tables.size(); ++t) {
      auto [source, optimized] = c.tables[t];
      int per = c.perSlot[t];
      // Entry 0 supplies the only slot. With 8 values per slot, indexes 0 to 7 are copied and 8 to
      // 2047 must be zero, even though an earlier mode in this loop may have filled the same
      // table.
      for (int i = 0; i < per; ++i) EXPECT_EQ(source[i], optimized[i]);
      for (int i = per; i < 256 * per; ++i) ASSERT_EQ(0, optimized[i]) << "table " << t << " value " << i;
    }
    // These lie behind the 256 entries and are not renumbered, so they must survive even when
    // everything merges into one slot.
    for (int i : c.shared) EXPECT_EQ(c.tables.back().first[i], c.tables.back().second[i]);
  }
}

TEST_F(StateTest, DistinctPicturesKeepEveryTableAndMap) {
  FillModeTables();
  DistinctPictures();
  FillMaps(3);
  for (const RowCase& c : Rows()) {
    SCOPED_TRACE(ModeRowText(c.row));
    SelectRow(c);
    OptimizeCodebook();
    EXPECT_EQ(256, OptimizedCount);
    // Without duplicates each entry keeps its own number as slot, so the maps must come through
    // unchanged.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(C64FrameMaps[i], OptimizedMap[i]);
    for (size_t t = 0; t < c.tables.size(); ++t)
      for (int i = 0; i < 256 * c.perSlot[t]; ++i) ASSERT_EQ(c.tables[t].first[i], c.tables[t].second[i]);
    for (int i : c.shared) EXPECT_EQ(c.tables.back().first[i], c.tables.back().second[i]);
    // The pictures move together with the table data, so a slot's picture always belongs to its
    // bytes.
    for (int i = 0; i < 256 * 64; ++i) ASSERT_EQ(C64ResultBlocks[i], OptimizedBlocks[i]);
  }
}

TEST_F(StateTest, DuplicatesTakeTheFirstEntrysBytesAndSlotsAreRenumbered) {
  FillModeTables();
  DistinctPictures();
  // Only entries 0 to 5 can get slots. After the two copies below, 0, 1, 3 and 5 are distinct and
  // take slots 0 to 3 in that order.
  CodebookSize = 6;
  CopyPicture(0, 2);  // entry 2 looks like entry 0
  CopyPicture(1, 4);  // entry 4 looks like entry 1
  CopyPicture(3, 200);  // beyond CodebookSize, but looks like entry 3
  FrameCount = 1;
  int entries[] = {0, 1, 2, 3, 4, 5, 200, 201};
  // Entries 2 and 4 follow their twins to slots 0 and 1. Entry 200 gets no slot of its own but
  // finds entry 3's picture in slot 2; 201 matches no kept picture and is expected as 4.
  int slots[] = {0, 1, 0, 2, 1, 3, 2, 4};
  for (int i = 0; i < 8; ++i) C64FrameMaps[i] = entries[i];
  SelectRow(Rows()[HiresCharNonLacedRow]);
  OptimizeCodebook();
  EXPECT_EQ(4, OptimizedCount);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(slots[i], OptimizedMap[i]) << "entry " << entries[i];
  for (int r = 0; r < 8; ++r) {
    // Entry 3 moves down to slot 2 and entry 5 to slot 3, closing the gaps left by the merged
    // entries.
    EXPECT_EQ(HiresCharset[3 * 8 + r], OptimizedHiresCharset[2 * 8 + r]);
    EXPECT_EQ(HiresCharset[5 * 8 + r], OptimizedHiresCharset[3 * 8 + r]);
  }
  EXPECT_EQ(HiresCharColours[5], OptimizedHiresCharColours[3]);
  // Entries at or above CodebookSize never get a slot: everything from OptimizedCount on stays zero.
  for (int i = 4 * 8; i < 2048; ++i) ASSERT_EQ(0, OptimizedHiresCharset[i]);
  for (int i = 4; i < 256; ++i) ASSERT_EQ(0, OptimizedHiresCharColours[i]);
  for (int i = 4 * 64; i < 256 * 64; ++i) ASSERT_EQ(0u, OptimizedBlocks[i]);
  // Index 256 is a shared value and not an entry, so the clearing above must stop short of it.
  EXPECT_EQ(HiresCharColours[256], OptimizedHiresCharColours[256]);
}

// ---- saves ----

class SaveTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir = fs::temp_directory_path() / ("pelkora_optimized_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Files() cuts exactly these eight characters of "clip.raw" off each name, so a new base name
    // needs a new count there.
    base = (dir / "clip.raw").string();
    // The lambda holds this, so TearDown must remove it before the fixture is destroyed. The title
    // is recorded even when the answer is a cancel.
    InstallRequester([this](const RequesterCall& call) -> std::optional<std::string> {
      titles.push_back(call.title);
      if (cancel) return std::nullopt;
      return base;
    });
  }
  void TearDown() override {
    InstallRequester(nullptr);
    fs::remove_all(dir);
  }
  // Maps suffix to size, so "clip.raw.lace1.raw" appears as ".lace1.raw". The sorted map makes the
  // comparison independent of directory order. A name shorter than eight characters would make
  // substr throw.
  std::map<std::string, uintmax_t> Files() {
    std::map<std::string, uintmax_t> files;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files[entry.path().filename().string().substr(8)] = entry.file_size();
    return files;
  }
  // A file that cannot be opened gives an empty vector, so callers check the size before they
  // index.
  std::vector<uint8_t> Read(const std::string& suffix) {
    std::ifstream in(base + suffix, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir;
  std::string base;
  std::vector<std::string> titles;
  bool cancel = false;
};

TEST_F(SaveTest, CodebookFilesOfEveryMode) {
  using FileSizes = std::map<std::string, uintmax_t>;
  struct Case {
    int row, twoColour;
    FileSizes files;
  };
  // 2048 is 256 entries of 8 bytes; a colour file has 256 bytes plus the shared ones, giving 259
  // with three and 257 with one. Hires characters in two colours write no colour file.
  const Case cases[] = {
      {Mcol4InterlacedRow, 1, {{".lace1.raw", 2048}, {".lace2.raw", 2048}}},
      {Mcol4NonLacedRow, 1, {{".nonlace.raw", 2048}}},
      {McolCharInterlacedRow, 1, {{".lace1.raw", 2048}, {".lace2.raw", 2048}, {".d800.raw", 259}}},
      {McolCharNonLacedRow, 1, {{".char.raw", 2048}, {".d800.raw", 259}}},
      {HiresCharInterlacedRow, 0, {{".lace1.raw", 2048}, {".lace2.raw", 2048}, {".d800.raw", 257}}},
      {HiresCharInterlacedRow, 1, {{".lace1.raw", 2048}, {".lace2.raw", 2048}}},
      {HiresCharNonLacedRow, 0, {{".char.raw", 2048}, {".d800.raw", 257}}},
      {HiresCharNonLacedRow, 1, {{".char.raw", 2048}}},
      {HiresBitmapRow, 1, {{".char.raw", 2048}, {".coldat.raw", 256}}},
      {McolBitmapRow, 1, {{".char.raw", 2048}, {".coldat.raw", 256}, {".d800.raw", 257}}},
  };
  FillModeTables();
  DistinctPictures();
  FillMaps(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ModeRowText(c.row)) + (c.twoColour ? ", two colour" : ""));
    // Files left by the previous case would otherwise count as output of this one.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    SelectRow(Rows()[c.row]);
    HiresSettings.TwoColour = c.twoColour;
    OptimizeCodebook();
    std::string message = SaveOptimizedCodebook();
    EXPECT_EQ(0u, message.find("Saved: ")) << message;
    EXPECT_EQ(c.files, Files());
    EXPECT_EQ("Choose Location to save C64 optimized codebook", titles.back());
  }
  // The colour file's last byte is the shared register.
  std::vector<uint8_t> d800 = Read(".d800.raw");
  ASSERT_EQ(257u, d800.size());
  EXPECT_EQ(BitmapColourRam[256], d800[256]);
  EXPECT_EQ(BitmapColourRam[7], d800[7]);
}

TEST_F(SaveTest, CancelledRequesterWritesNothing) {
  cancel = true;
  FillMaps(2);
  OptimizeCodebook();
  EXPECT_EQ("", SaveOptimizedCodebook());
  CompressionMethod = Brle8Delta;
  // The stream must match the maps here, because a mismatch is refused before any name is asked
  // for and the cancel would not be tested.
  CompressAllFrames();
  EXPECT_EQ("", SaveOptimizedFrames());
  EXPECT_TRUE(Files().empty());
}

TEST_F(SaveTest, AFileThatCannotBeCreatedIsReportedAndTheOthersAreStillWritten) {
  FillModeTables();
  DistinctPictures();
  FillMaps(1);
  SelectRow(Rows()[McolCharInterlacedRow]);
  OptimizeCodebook();
  fs::create_directory(base + ".lace1.raw");  // a directory of that name: the file cannot be created
  // One failed file does not end the save: a single message names the failure along with the files
  // that were written.
  std::string message = SaveOptimizedCodebook();
  EXPECT_NE(std::string::npos, message.find("Could not write: clip.raw.lace1.raw")) << message;
  EXPECT_NE(std::string::npos, message.find("clip.raw.lace2.raw")) << message;
  EXPECT_EQ(2048u, fs::file_size(base + ".lace2.raw"));
  EXPECT_EQ(259u, fs::file_size(base + ".d800.raw"));
}

TEST_F(SaveTest, FramesArePlainOrCompressedAndVerifiedBeforeWriting) {
  DistinctPictures();
  FillMaps(3);
  OptimizeCodebook();
  CompressionMethod = NoCompression;
  CompressAllFrames();
  SaveOptimizedFrames();
  EXPECT_EQ("Choose Location to save C64 Optimized LUT data", titles.back());
  std::vector<uint8_t> lut = Read(".LUT.raw");
  // Each frame takes 1024 bytes: 1000 map bytes and 24 zeros.
  ASSERT_EQ(3u * 1024, lut.size());
  // Map index 1999 is cell 999 of frame 1 and lands at byte 2023, because the padding of frame 0
  // shifts it by 24.
  EXPECT_EQ(uint8_t(OptimizedMap[1999]), lut[1024 + 999]);
  for (int i = 1000; i < 1024; ++i) ASSERT_EQ(0, lut[2048 + i]);

  CompressionMethod = Brle4Dual;
  CompressAllFrames();
  std::string message = SaveOptimizedFrames();
  EXPECT_EQ("Saved: clip.raw.LUTCOMP.raw.", message);
  EXPECT_EQ("Choose Location to save C64 BRLE compressed LUT data", titles.back());
  std::vector<uint8_t> stream = Read(".LUTCOMP.raw");
  // The file is the bare stream with no header or padding, so its length must equal
  // CompressedSize.
  ASSERT_EQ(size_t(CompressedSize), stream.size());
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), CompressedStream));

  // A stream that no longer matches the maps is refused, and the file on disk is left alone.
  OptimizedMap[5] ^= 1;
  size_t asked = titles.size();
  message = SaveOptimizedFrames();
  EXPECT_EQ(0u, message.find("Not saved")) << message;
  // No new title means the stream was checked before the requester opened.
  EXPECT_EQ(asked, titles.size());
  EXPECT_EQ(stream, Read(".LUTCOMP.raw"));
}

}  // namespace
