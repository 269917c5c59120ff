// The frame range every layer works on, down to the saves that check which frames they write: the first frame
// and the number of frames of the range, and the frame shown. A record of the workspace (core/state.h).
#pragma once
#include "core/state.h"

struct FrameRangeSettings {
  AInt FirstFrame{0}, FrameCount{1}, CurrentFrame{0};
};
extern FrameRangeSettings FrameRangeData;
inline constexpr auto& FirstFrame = FrameRangeData.FirstFrame;
inline constexpr auto& FrameCount = FrameRangeData.FrameCount;
inline constexpr auto& CurrentFrame = FrameRangeData.CurrentFrame;
