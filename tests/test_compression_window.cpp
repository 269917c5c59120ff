// The compression window and the byte usage window, offscreen: layout spot checks, the opening sequence, frame
// stepping, scheme switching with its recompression, the code view tints, the offset warning and save messages.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>
#include <memory>

#include "c64/conversion_state.h"
#include "compression/byte_usage.h"
#include "compression/byte_usage_window.h"
#include "compression/codebook_optimization.h"
#include "compression/compression.h"
#include "compression/compression_state.h"
#include "compression/compression_window.h"
#include "compression/schemes.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "media/media_state.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"
#include "support/qt_app.h"
#include "support/state_fixture.h"

namespace {

// Searches all descendants of the window for the first widget of type T whose text() equals the
// caption exactly, and gives null if none does. The tests use the result without a null check, so
// a caption changed in the window must be changed here too.
template <typename T>
T* Find(QWidget* window, const QString& caption) {
  for (T* w : window->findChildren<T*>())
    if (w->text() == caption) return w;
  return nullptr;
}

class CompressionWindowTest : public StateTest {
 protected:
  // Qt needs a QApplication before the first widget is built, so TestApp() is called here, ahead
  // of every window the tests create.
  void SetUp() override {
    StateTest::SetUp();
    TestApp();
  }
  // A converted clip: 8 distinct pictures, entries 8.. repeat them; frames change one cell at a time.
  void Converted(int frames) {
    FrameCount = frames;
    ConvMode = ConvPage::Hires;
    HiresSettings.Interlace = 1;
    Processed = 1;
    // The picture depends on e % 8 alone: entries 1, 9 and 17 are all RgbWord(16, 40, 80), so
    // merging equal entries must leave 8 slots.
    for (int e = 0; e < 256; ++e)
      for (int w = 0; w < 64; ++w) C64ResultBlocks[e * 64 + w] = RgbWord(16 * (e % 8), 40, 80);
    // A cell holds its hundred, 0 to 9, and cell f of frame f holds one more. Frame 0 has 1 in
    // cell 0 and 0 in cell 1, frame 1 the reverse, so neighbouring frames differ in exactly two
    // cells.
    for (int f = 0; f < frames; ++f)
      for (int i = 0; i < 1000; ++i) C64FrameMaps[f * 1000 + i] = (i / 100 + (i == f ? 1 : 0)) % 16;
  }
};

TEST_F(CompressionWindowTest, OpensWithTheLayoutAndTheOptimizedData) {
  Converted(3);
  std::unique_ptr<QDialog> window(CreateCompressionWindow(nullptr));
  EXPECT_EQ("C64 Compression Quillet - Pelkora", window->windowTitle());
  EXPECT_EQ(QSize(810, 400), window->size());
  EXPECT_EQ(QRect(650, 290, 150, 30), Find<QPushButton>(window.get(), "Save Optimized VQ frames")->geometry());
  EXPECT_EQ(QRect(190, 220, 100, 20), Find<QPushButton>(window.get(), "Previous Frame")->geometry());
  EXPECT_EQ(QRect(20, 300, 100, 20), Find<QRadioButton>(window.get(), "BRLE 4 Dual")->geometry());
  EXPECT_TRUE(Find<QRadioButton>(window.get(), "No compression")->isChecked());
  EXPECT_NE(nullptr, Find<QLabel>(window.get(), "RLE/Common compressed"));
  EXPECT_EQ("Hires Char Interlaced", window->findChild<QLabel*>("mode")->text());
  // Uncompressed, a cell counts as one byte: 3 frames of 1000 cells.
  EXPECT_EQ("3000", window->findChild<QLabel*>("totalSize")->text());
  EXPECT_EQ("1000", window->findChild<QLabel*>("currentFrameSize")->text());
  EXPECT_EQ(2, window->findChild<QSpinBox*>("frameSpin")->maximum());

  EXPECT_EQ(8, OptimizedCount);
  // Slots are 8 pixels wide, so x = 56 is the left edge of slot 7, the last one filled.
  EXPECT_EQ(RgbWord(16 * 7, 40, 80), OptimizedCodebookCanvas.Get(8 * 7, 0));
  EXPECT_EQ(0u, OptimizedCodebookCanvas.Get(8 * 8, 0));  // slots from OptimizedCount on stay black
  // "No compression": the code view shows the true colours.
  EXPECT_EQ(CompressionFrameCanvas.Snapshot(), CompressionCodeCanvas.Snapshot());
}

TEST_F(CompressionWindowTest, OptionsRecompressAndTheCodeViewShowsHowCellsWereCoded) {
  Converted(3);
  std::unique_ptr<QDialog> window(CreateCompressionWindow(nullptr));
  QLabel* total = window->findChild<QLabel*>("totalSize");
  QLabel* current = window->findChild<QLabel*>("currentFrameSize");

  Find<QRadioButton>(window.get(), "BRLE 4 Delta")->click();
  EXPECT_EQ(Brle4Delta, CompressionMethod);
  EXPECT_EQ(QString::number(CompressedSize), total->text());
  Find<QPushButton>(window.get(), "Next Frame")->click();
  EXPECT_EQ(1, window->findChild<QSpinBox*>("frameSpin")->value());
  EXPECT_EQ(QString::number(FrameCodeSizes[1]), current->text());
  // Frame 1 differs from frame 0 in cells 0 and 1 only: the rest are drawn green.
  EXPECT_EQ(0x00FF00u, CompressionCodeCanvas.Get(8 * 5, 8 * 5));
  // Pixel (8, 0) lies in cell 1, which went from 0 to 1 between the frames. It is a literal and
  // keeps its true colour.
  EXPECT_EQ(CompressionFrameCanvas.Get(8, 0), CompressionCodeCanvas.Get(8, 0));

  Find<QRadioButton>(window.get(), "BRLE 8 Dual")->click();
  EXPECT_EQ(QString::number(CompressedSize), total->text());
  // Cell 920 holds 9, which merging turns into slot 1 because entry 9 repeats entry 1. Slot 1 then
  // covers 201 cells of this frame against 199 for slot 0, which makes it the common value and the
  // group from 920 to 927 all common.
  uint32_t shown = CompressionFrameCanvas.Get(0, 8 * 23);  // cell 920, in an all-common group: red
  EXPECT_EQ((shown & 0x00FFFF) | 0xFF0000, CompressionCodeCanvas.Get(0, 8 * 23));

  Find<QRadioButton>(window.get(), "BRLE Standard")->click();
  // Row 3, column 3 is cell 123. It and cell 122 both hold 1, hence the repeat. The tint sets the
  // blue byte full and leaves red and green as they were.
  shown = CompressionFrameCanvas.Get(8 * 3, 8 * 3);  // a repeat of the cell before: blue
  EXPECT_EQ((shown & 0xFFFF00) | 0x0000FF, CompressionCodeCanvas.Get(8 * 3, 8 * 3));

  Find<QPushButton>(window.get(), "Next Frame")->click();
  // The window already stands on frame 1, so the first press reaches frame 2 and this one must
  // stop at the last frame.
  Find<QPushButton>(window.get(), "Next Frame")->click();
  EXPECT_EQ(2, CompressionFrame);
  // Setting the spin from code has to move the shown frame just as the buttons do.
  window->findChild<QSpinBox*>("frameSpin")->setValue(0);
  EXPECT_EQ(0, CompressionFrame);
  Find<QPushButton>(window.get(), "Previous Frame")->click();
  EXPECT_EQ(0, CompressionFrame);
}

TEST_F(CompressionWindowTest, OneFrameAndReopeningStartOver) {
  Converted(1);
  OpenCompression();
  EXPECT_EQ(0, CompressionFrameMaximum());
  EXPECT_EQ(0, NextCompressionFrame());
  EXPECT_EQ(0, PreviousCompressionFrame());
  // With one frame the highest index is 0, so a request for frame 5 is clamped.
  EXPECT_EQ(0, SetCompressionFrame(5));
  SelectCompressionMethod(Brle8Delta);
  EXPECT_EQ(std::to_string(CompressedSize), TotalSizeText);

  // All entries look alike after another conversion: one slot, the rest of the codebook canvas black.
  std::fill(C64ResultBlocks, C64ResultBlocks + 256 * 64, 0x777777u);
  // Opening again must merge the changed entries anew and drop the chosen scheme, which brings the
  // total back from the compressed size to the plain 1000.
  OpenCompression();
  EXPECT_EQ(NoCompression, CompressionMethod);
  EXPECT_EQ(1, OptimizedCount);
  EXPECT_EQ("1000", TotalSizeText);
  EXPECT_EQ(0x777777u, OptimizedCodebookCanvas.Get(7, 7));
  EXPECT_EQ(0u, OptimizedCodebookCanvas.Get(8, 0));
  EXPECT_EQ(0u, OptimizedCodebookCanvas.Get(127, 127));
}

TEST_F(CompressionWindowTest, WrappingOffsetsAndFailedSavesAreShown) {
  Converted(256);
  // Overwriting the first pixel with e makes every entry differ, so no entries merge and the maps
  // keep their full range of values.
  for (int e = 0; e < 256; ++e) C64ResultBlocks[e * 64] = uint32_t(e);  // 256 distinct pictures
  // The product wraps at 32 bits and its top byte is kept: cells 0, 1 and 2 get 0, 158 and 60.
  // Such scattered values hardly compress, so 256 frames run far past the 65,535 bytes a stored
  // offset can express.
  for (int i = 0; i < 256000; ++i) C64FrameMaps[i] = (i * 2654435761u) >> 24;
  std::unique_ptr<QDialog> window(CreateCompressionWindow(nullptr));
  QLabel* notice = window->findChild<QLabel*>("notice");
  EXPECT_TRUE(notice->text().isEmpty());
  Find<QRadioButton>(window.get(), "BRLE 4 Dual")->click();
  EXPECT_TRUE(CompressedOffsetsWrap());
  EXPECT_TRUE(notice->text().contains("ambiguous")) << notice->text().toStdString();

  std::string missing = (std::filesystem::temp_directory_path() / "pelkora-no-such-dir" / "x").string();
  // The requester answers with a path in a directory that does not exist, so the save fails when
  // it writes. It holds missing by reference and is therefore removed again right after the click.
  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> { return missing; });
  Find<QPushButton>(window.get(), "Save Optimized VQ frames")->click();
  InstallRequester(nullptr);
  EXPECT_EQ(0u, CompressionMessage.find("Could not write: x.LUTCOMP.raw")) << CompressionMessage;
  EXPECT_TRUE(notice->text().contains("Could not write")) << notice->text().toStdString();
}

TEST_F(CompressionWindowTest, ByteUsageWindowStepsFramesAndIsRefusedDuringTraining) {
  FirstFrame = 1;
  FrameCount = 2;
  CodebookSize = 2;
  // A grey entry takes 16 words of four pixels each, so this makes entry 1 white.
  for (int w = 0; w < 16; ++w) Codebook[16 + w] = 0xFFFFFFFFu;
  std::unique_ptr<QDialog> window(CreateByteUsageWindow(nullptr));
  ASSERT_NE(nullptr, window);
  EXPECT_EQ("Pelkora - Byte Usage Statistics", window->windowTitle());
  EXPECT_EQ(QSize(530, 840), window->size());
  EXPECT_EQ(QRect(430, 10, 90, 30), Find<QPushButton>(window.get(), "Exit Stat screen")->geometry());
  QSpinBox* spin = window->findChild<QSpinBox*>("frameSpin");
  // The spin counts from 1 over the whole clip: FirstFrame 1 with 2 frames gives 2 to 3.
  EXPECT_EQ(2, spin->minimum());
  EXPECT_EQ(3, spin->maximum());
  EXPECT_EQ(2, spin->value());
  // All cells of both frames hold the same byte, hence 2 x 1000 here and 1000 for the single frame
  // below.
  EXPECT_EQ("All frames byte usage. Maximum Occurance of single byte value:2000   ",
            window->findChild<QLabel*>("rangeUsage")->text());
  Find<QPushButton>(window.get(), "Next frame")->click();
  Find<QPushButton>(window.get(), "Next frame")->click();
  EXPECT_EQ(3, spin->value());
  EXPECT_EQ(3, ByteUsageFrame);
  EXPECT_EQ("Current frame byte usage. Maximum Occurance of single byte value:1000   ",
            window->findChild<QLabel*>("frameUsage")->text());

  Running = 1;
  EXPECT_EQ(nullptr, CreateByteUsageWindow(nullptr));
  Running = 0;
}

}  // namespace
