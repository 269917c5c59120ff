// The compression window's logic (see compression.h).
#include "compression/compression.h"

#include <algorithm>
#include <vector>

#include "compression/codebook_optimization.h"
#include "compression/compression_state.h"
#include "compression/schemes.h"
#include "core/block_pixels.h"
#include "core/state.h"
#include "platform/platform_state.h"
#include "platform/spin_text.h"

Canvas CompressionFrameCanvas(320, 200);
Canvas CompressionCodeCanvas(320, 200);
Canvas OptimizedCodebookCanvas(128, 128);
CompressionTexts CompressionTextData;
[[maybe_unused]] const bool textsJoined = JoinWorkspace<CompressionTextData>("CompressionTextData");

namespace {

// At least one frame counts even when FrameCount is 0, so the highest frame number never falls
// below 0 and the clamps built on it keep a valid range.
int RangeFrames() { return std::clamp(FrameCount.load(), 1, MaxFrames); }

bool compressionSaveFailed = false;

// A cancelled requester leaves the last outcome shown.
void ShowCompressionSave(const std::optional<SaveReport>& report) {
  if (!report) return;
  CompressionMessage = SaveReportText(*report);
  compressionSaveFailed = report->Failed();
}

// How the code view shows a pixel of a cell, by the cell's CellCodes value.
uint32_t Tinted(uint32_t rgb, int code) {
  switch (code) {
    case CellRepeat:
      // Red and green stay and blue goes to full, so the picture remains recognisable: 0x204060
      // becomes 0x2040FF.
      return (rgb & 0xFFFF00) | 0x0000FF;
    case CellTile:
      return (rgb & 0x00FFFF) | 0xFF0000;
    case CellUnchanged:
      // The pixel's own colour is dropped here, so unchanged cells show as solid green squares.
      return 0x00FF00;
    default:
      return rgb;
  }
}

void DrawOptimizedCodebook() {
  std::vector<uint32_t> pixels(CodebookGridSide * CodebookGridSide, 0);
  DrawCodebookGrid(std::min(OptimizedCount, MaxEntries), BlockPixels(OptimizedBlocks), pixels.data());
  OptimizedCodebookCanvas.Assign(pixels.data());
}

void Compress() {
  CompressAllFrames();
  // Cleared on each run because another scheme may bring the offsets back under the limit.
  OffsetWarningText.clear();
  if (CompressedOffsetsWrap())
    OffsetWarningText = "The data area is " + std::to_string(CompressedDataArea()) +
                        " bytes: its 16-bit offsets wrap after 65535, so later frames' offsets are ambiguous.";
}

}  // namespace

void RedrawCompressionViews() {
  int f = std::clamp(CompressionFrame, 0, RangeFrames() - 1);
  std::vector<uint32_t> frame(FramePixels), code(FramePixels);
  const auto slot = BlockPixels(OptimizedBlocks);
  // RenumberMaps can give a code without an entry the slot number merge.count, which may equal
  // MaxEntries; the clamp keeps such a cell inside OptimizedBlocks.
  FrameFromBlocks(OptimizedMap + f * CellsPerFrame,
                  [&](int s, int x, int y) { return slot(std::clamp(s, 0, MaxEntries - 1), x, y); }, frame.data());
  for (int k = 0; k < CellsPerFrame; ++k)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int p = CellPixel(k, x, y);
        code[p] = Tinted(frame[p], CellCodes[f * CellsPerFrame + k]);
      }
  CompressionFrameCanvas.Assign(frame.data());
  CompressionCodeCanvas.Assign(code.data());
  CurrentFrameSizeText = std::to_string(FrameCodeSizes[f]);
  // Without a scheme CompressFrames gives no size and CompressedSize keeps its earlier value, so
  // the plain total is worked out here at 1000 bytes a frame: 3 frames show 3000.
  TotalSizeText = std::to_string(CompressionMethod != NoCompression ? CompressedSize : RangeFrames() * 1000);
}

void OpenCompression() {
  CompressionFrame = 0;
  CompressionMethod = NoCompression;
  CompressionMessage.clear();
  compressionSaveFailed = false;
  ClearOptimizedTables();
  // The order matters: OptimizeCodebook fills the OptimizedMap that Compress codes, and Compress
  // fills the CellCodes and FrameCodeSizes that RedrawCompressionViews reads.
  OptimizeCodebook();
  DrawOptimizedCodebook();
  Compress();
  RedrawCompressionViews();
  CompressionModeText = ModeRowText(CurrentModeRow());
}

int CompressionFrameMaximum() { return RangeFrames() - 1; }

int SetCompressionFrame(int frame) {
  CompressionFrame = std::clamp(frame, 0, CompressionFrameMaximum());
  RedrawCompressionViews();
  return CompressionFrame;
}

int CompressionFrameFromText(const std::string& text) {
  return std::clamp(ReadSpinNumber(text), 0, CompressionFrameMaximum());
}

int PreviousCompressionFrame() {
  if (CompressionFrame > 0) SetCompressionFrame(CompressionFrame - 1);
  return CompressionFrame;
}

int NextCompressionFrame() {
  // At the last frame nothing is redrawn and the current number is returned, so stepping does not
  // wrap round to 0.
  if (CompressionFrame + 1 < RangeFrames()) SetCompressionFrame(CompressionFrame + 1);
  return CompressionFrame;
}

void SelectCompressionMethod(int method) {
  // A number outside the schemes is pulled to the nearest one. The whole range is then processed
  // again, since CellCodes and FrameCodeSizes hold the results of one scheme at a time.
  CompressionMethod = std::clamp(method, 0, CompressionSchemeCount - 1);
  Compress();
  RedrawCompressionViews();
}

bool CompressionMessageIsFailure() { return compressionSaveFailed; }

void SaveOptimizedCodebookCommand() { ShowCompressionSave(AskAndSave(OptimizedCodebookSave)); }

void SaveOptimizedFramesCommand() { ShowCompressionSave(AskAndSaveOptimizedFrames()); }
