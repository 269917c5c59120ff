// Byte usage statistics (see byte_usage.h).
#include "compression/byte_usage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "compression/compression_state.h"
#include "core/block_pixels.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "core/yuv.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "media/media_state.h"
#include "platform/platform_state.h"
#include "platform/spin_text.h"

Canvas ByteUsageFrameCanvas(320, 200);
Canvas FrameHistogramCanvas(512, 256);
Canvas RangeHistogramCanvas(512, 256);
ByteUsageTexts ByteUsageData;
// The initializer exists for its call, which runs during static initialization; nothing here reads
// the flag.
[[maybe_unused]] const bool byteUsageJoined = JoinWorkspace<ByteUsageData>("ByteUsageData");

const char* const ByteUsageRefusedText = "Byte Usage re-matches the frames: press STOP and wait for the run to end";

namespace {

constexpr int HistogramWidth = 512;
constexpr int HistogramHeight = 256;
constexpr uint32_t BarColour = 0x0000FF;

int FirstShown() { return FirstFrame + 1; }
// Counting at least one frame keeps the last number from falling below the first, which std::clamp
// requires of its bounds. With FirstFrame 0 and no frames, both are 1.
int LastShown() { return FirstFrame + std::max(1, FrameCount.load()); }

int Largest(const int32_t* counts) { return *std::max_element(counts, counts + 256); }

// Clears the 256 counters first, so each call starts afresh. Values outside 0..255 are skipped,
// and the counts may then add up to less than n.
void Count(const int32_t* values, size_t n, int32_t* counts) {
  std::fill(counts, counts + 256, 0);
  for (size_t i = 0; i < n; ++i)
    if (values[i] >= 0 && values[i] < 256) ++counts[values[i]];
}

std::string UsageText(const char* lead, int maximum) {
  return std::string(lead) + " Maximum Occurance of single byte value:" + std::to_string(maximum) + "   ";
}

void ShowFrame(int g) {
  DrawByteUsageFrameView(g - 1);
  DrawFrameHistogram(g - 1);
}

}  // namespace

// Half the maximum gives 128 rows, while 1 against a maximum of 1000 gives 0.256 and rounds to no
// bar at all. A maximum of 0 or less returns early and avoids the division.
int BarHeight(int32_t count, int32_t maximum) {
  if (maximum <= 0) return 0;
  float h = float(count) / float(maximum) * 256.0f;
  if (h >= 256.0f) h = 255.0f;
  return RoundHalfEven(h);
}

void DrawBars(Canvas& canvas, const int32_t* counts) {
  std::vector<uint32_t> pixels(size_t(HistogramWidth) * HistogramHeight, 0);
  int maximum = Largest(counts);
  for (int v = 0; v < 256 && maximum > 0; ++v) {
    int h = BarHeight(counts[v], maximum);
    // Row 0 is the top, so a bar grows by counting rows down from 255: h = 128 fills rows 255 to
    // 128, and h = 0 fills none. Value 65 takes columns 130 and 131.
    for (int row = HistogramHeight - 1; row >= HistogramHeight - h; --row) {
      pixels[size_t(row) * HistogramWidth + 2 * v] = BarColour;
      pixels[size_t(row) * HistogramWidth + 2 * v + 1] = BarColour;
    }
  }
  canvas.Assign(pixels.data());
}

void DrawByteUsageFrameView(int frame) {
  frame = std::clamp(frame, 0, MaxFrames - 1);
  std::vector<uint32_t> pixels(FramePixels);
  {
    StateGuard guard(StateLock);
    // Read once, so that the whole picture is drawn in one colour mode even if the setting changes
    // meanwhile. Map values outside the codebook are clamped below to the nearest entry instead of
    // indexing past it.
    const int colourMode = ColourMode.load();
    FrameFromBlocks(
        IndexMap + size_t(frame) * CellsPerFrame,
        [&](int e, int x, int y) { return EntryPixel(colourMode, std::clamp(e, 0, MaxEntries - 1), x, y); },
        pixels.data());
  }
  // The picture is finished in a local buffer under the lock, and the canvas is filled only after
  // the lock is released.
  ByteUsageFrameCanvas.Assign(pixels.data());
}

void DrawFrameHistogram(int frame) {
  frame = std::clamp(frame, 0, MaxFrames - 1);
  {
    StateGuard guard(StateLock);
    Count(IndexMap + size_t(frame) * CellsPerFrame, CellsPerFrame, ByteCounts);
  }
  FrameUsageText = UsageText("Current frame byte usage.", Largest(ByteCounts));
  DrawBars(FrameHistogramCanvas, ByteCounts);
}

void DrawRangeHistogram() {
  {
    StateGuard guard(StateLock);
    // The frames of the range lie one after another in IndexMap, so one count covers them all.
    // With a FrameCount of 0 the first frame is still counted.
    Count(IndexMap + size_t(FirstFrame) * CellsPerFrame, size_t(std::max(1, FrameCount.load())) * CellsPerFrame,
          RangeByteCounts);
  }
  RangeUsageText = UsageText("All frames byte usage.", Largest(RangeByteCounts));
  DrawBars(RangeHistogramCanvas, RangeByteCounts);
}

bool OpenByteUsage() {
  if (Running) {
    SetStatusField(StatusMessages, ByteUsageRefusedText);
    return false;
  }
  ByteUsageFrame = FirstShown();
  {
    // Matching must come before any drawing, since the views read IndexMap. The scope ends the
    // lock here because the drawing functions below take StateLock themselves.
    StateGuard guard(StateLock);
    MatchAllFrames();
  }
  ShowFrame(ByteUsageFrame);
  DrawRangeHistogram();
  return true;
}

int SetByteUsageFrame(int g) {
  // Every frame change goes through this clamp, so stepping back from the first frame or on from
  // the last stays there and merely redraws it.
  ByteUsageFrame = std::clamp(g, FirstShown(), LastShown());
  ShowFrame(ByteUsageFrame);
  return ByteUsageFrame;
}

int PreviousByteUsageFrame() { return SetByteUsageFrame(ByteUsageFrame - 1); }
int NextByteUsageFrame() { return SetByteUsageFrame(ByteUsageFrame + 1); }

int ByteUsageFrameFromText(const std::string& text) {
  return std::clamp(ReadSpinNumber(text), FirstShown(), LastShown());
}
