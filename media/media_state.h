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
};
extern MediaSettings MediaSettingsData;
inline constexpr auto& SourceLoaded = MediaSettingsData.SourceLoaded;
inline constexpr auto& MultipleMasks = MediaSettingsData.MultipleMasks;
inline constexpr auto& Running = MediaSettingsData.Running;
inline constexpr auto& StopRequest = MediaSettingsData.StopRequest;
inline constexpr auto& TrainedCodebookUnsaved = MediaSettingsData.TrainedCodebookUnsaved;
