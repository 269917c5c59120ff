/*
 * Defines the storage of the matching state and joins it to the workspace during static
 * initialization, the large arrays through their pointers and the two records as whole objects.
 * Edited frames are kept as a bitmap of atomic words: marking sets bits, asking leaves them in
 * place, and taking clears them.
 */
#include "matching/matching_state.h"

#include <algorithm>

uint32_t* SourceFrames;
uint32_t* WorkFrames;
int32_t* IndexMap;
int32_t* CellError;
int32_t* BlockWeights;
int32_t* UnpackedCodebook;

CodebookArrays CodebookData;
MatchingSettings MatchingSettingsData;

namespace {
[[maybe_unused]] const bool arraysJoined =
    JoinWorkspaceArray({"SourceFrames", (void**)&SourceFrames, sizeof(uint32_t) * MaxFrames * FramePixels, 0, 0}) &&
    JoinWorkspaceArray({"WorkFrames", (void**)&WorkFrames, sizeof(uint32_t) * MaxFrames * FramePixels, 0, 0}) &&
    JoinWorkspaceArray({"IndexMap", (void**)&IndexMap, sizeof(int32_t) * MaxFrames * CellsPerFrame, 0, 0}) &&
    JoinWorkspaceArray({"CellError", (void**)&CellError, sizeof(int32_t) * MaxFrames * CellsPerFrame, 0, 0}) &&
    JoinWorkspaceArray({"BlockWeights", (void**)&BlockWeights, sizeof(int32_t) * WeightFrames * CellsPerFrame, 1,
                        std::size_t(MaxFrames) * CellsPerFrame}) &&
    JoinWorkspaceArray({"UnpackedCodebook", (void**)&UnpackedCodebook, sizeof(int32_t) * 65536, 0, 0});
[[maybe_unused]] const bool recordsJoined = JoinWorkspace<CodebookData>("CodebookData") &&
                                            JoinWorkspace<MatchingSettingsData>("MatchingSettingsData");
}  // namespace

void MarkFramesEdited(int first, int count) {
  // Clamping both ends makes first = -2 with count = 5 mark frames 0 to 2; frame 70 would be bit 6
  // of word 1.
  const int from = std::max(first, 0), to = std::min(first + count, MaxFrames);
  for (int f = from; f < to; ++f) MatchingSettingsData.EditedFrames[f / 64].fetch_or(uint64_t(1) << (f % 64));
}

bool AnyFrameEdited() {
  uint64_t any = 0;
  for (auto& word : MatchingSettingsData.EditedFrames) any |= word.load(std::memory_order_relaxed);
  return any != 0;
}

std::bitset<MaxFrames> TakeEditedFrames() {
  std::bitset<MaxFrames> frames;
  for (int w = 0; w < MaxFrames / 64; ++w) {
    // Reading and clearing are one atomic step, so a mark set meanwhile is either returned now or
    // kept for the next call.
    const uint64_t bits = MatchingSettingsData.EditedFrames[w].exchange(0);
    for (int b = 0; b < 64; ++b)
      if (bits >> b & 1) frames.set(w * 64 + b);
  }
  return frames;
}
