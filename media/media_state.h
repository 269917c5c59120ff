// The state media owns: the frames as loaded, whether a source is loaded, the mask setting, and the run flags
// that imports and exports (and every layer above) check. Records of the workspace (core/state.h).
#pragma once
#include <cstdint>

#include "core/state.h"

extern uint32_t* LoadedFrames;  // 256 x 64000 RGB words; an anonymous mapping (zero-filled, reset by dropping pages)

struct MediaSettings {
  AInt SourceLoaded{0}, MultipleMasks{0};
  // A training run is going, and a STOP is pending; the optimizer sets and clears both.
  AInt Running{0}, StopRequest{0};
  // The codebook holds training that no file has: a run started since the codebook was last saved, loaded or
  // cleared. The windows ask before they drop such a codebook.
  AInt TrainedCodebookUnsaved{0};
  // How pictures and clip frames of another size than 320 x 200 become frames (PictureScale).
  AInt ImportScale{0};
  // The part of a clip "Open AVI" reads: from the clip frame ClipStartFrame (0: its first), or, when
  // ClipStartMilliseconds is not -1, from the frame shown at that time; at most ClipFrames frames (0: as many as
  // fit). "Frame amount" and frame 256 still bound them.
  AInt ClipStartFrame{0}, ClipStartMilliseconds{-1}, ClipFrames{0};
  // The frame rate of the clip loaded last, in thousandths of a frame a second (0: pictures, or a clip that
  // gives none), and whether the conversion pages take their delay from it ("From clip").
  AInt ClipRateMillihertz{0}, DelayFromClip{0};
};
extern MediaSettings MediaSettingsData;
inline constexpr auto& SourceLoaded = MediaSettingsData.SourceLoaded;
inline constexpr auto& MultipleMasks = MediaSettingsData.MultipleMasks;
inline constexpr auto& Running = MediaSettingsData.Running;
inline constexpr auto& StopRequest = MediaSettingsData.StopRequest;
inline constexpr auto& TrainedCodebookUnsaved = MediaSettingsData.TrainedCodebookUnsaved;
inline constexpr auto& ImportScale = MediaSettingsData.ImportScale;
inline constexpr auto& ClipStartFrame = MediaSettingsData.ClipStartFrame;
inline constexpr auto& ClipStartMilliseconds = MediaSettingsData.ClipStartMilliseconds;
inline constexpr auto& ClipFrames = MediaSettingsData.ClipFrames;
inline constexpr auto& ClipRateMillihertz = MediaSettingsData.ClipRateMillihertz;
inline constexpr auto& DelayFromClip = MediaSettingsData.DelayFromClip;
