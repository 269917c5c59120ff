// Byte usage statistics: how often each of the 256 character codes occurs in one frame's map and in the whole
// processed range, drawn as bar histograms beside the frame's vector-quantised picture.
//
// OpenByteUsage() re-matches the range (so IndexMap agrees with the current Codebook) and draws everything; it
// refuses while a training run owns the maps and says so in status field 8. The frame handlers take and return
// the frame number g shown (1-based, FirstFrame + 1 .. FirstFrame + FrameCount), clamped to the range, and
// redraw the frame view and the frame histogram.
#pragma once
#include <cstdint>
#include <string>

#include "platform/canvas.h"

extern Canvas ByteUsageFrameCanvas;  // 320 x 200: frame g - 1 rebuilt from IndexMap and Codebook
extern Canvas FrameHistogramCanvas;  // 512 x 256
extern Canvas RangeHistogramCanvas;  // 512 x 256
struct ByteUsageTexts {
  std::string FrameUsageText = "Current frame byte usage";  // "Current frame byte usage. ..." of the frame drawn last
  std::string RangeUsageText = "All frames byte usage";     // "All frames byte usage. ..."
  int ByteUsageFrame = 1;                                   // g
};
extern ByteUsageTexts ByteUsageData;
inline constexpr auto& FrameUsageText = ByteUsageData.FrameUsageText;
inline constexpr auto& RangeUsageText = ByteUsageData.RangeUsageText;
inline constexpr auto& ByteUsageFrame = ByteUsageData.ByteUsageFrame;

// The text shown in status field 8 when the window is refused during training.
extern const char* const ByteUsageRefusedText;

// False (nothing re-matched or drawn) while training runs.
bool OpenByteUsage();

int PreviousByteUsageFrame();
int NextByteUsageFrame();
int SetByteUsageFrame(int g);
// The frame a typed spin text names: a number outside the range, or no number, gives the nearest frame of the
// range.
int ByteUsageFrameFromText(const std::string& text);

// Bar height in rows of a count against the largest count: count / maximum * 256 in single precision, 256
// becoming 255, rounded to the nearest integer with ties to even.
int BarHeight(int32_t count, int32_t maximum);
// Black canvas, then for each value v columns 2v and 2v + 1 filled upwards from row 255 in blue.
void DrawBars(Canvas& canvas, const int32_t* counts);

// Frame f is an index of the FrameStore (g - 1).
void DrawByteUsageFrameView(int frame);
// Counts frame f into ByteCounts, sets FrameUsageText and draws the frame histogram.
void DrawFrameHistogram(int frame);
// Counts the range into RangeByteCounts, sets RangeUsageText and draws the range histogram.
void DrawRangeHistogram();
