// The state of the matching passes: what the maps were last matched against, the candidate lists of full
// matches, the preview and the workers, the preview's own maps and buffers, and the worker pool's per-phase
// results. Records of the workspace (core/state.h).
#pragma once
#include <bitset>
#include <cstdint>

#include "core/state.h"
#include "matching/matching_state.h"

// What the maps were last matched against: the codebook (all entries), packing and weighting of the latest
// full match, and the frames whose IndexMap and CellError hold their cells' exact scores under them.
// MatchFrames records it (starting afresh when the codebook, packing or weighting differ); the rescoring
// passes keep it up to date and skip cells with it (matching/rescore.h).
struct MatchedState {
  uint32_t codebook[MaxEntries * ColourBlockWords];
  int colour = -1, weighted = 0;
  std::bitset<MaxFrames> frames;
  int64_t restarts = 0;  // how often it started afresh
  int64_t matches = 0;   // full matches recorded: each rewrites maps the rescoring's cell lists follow
};

// ---- the scratch arrays of matching and preview ----
struct MatchingArrays {
  int32_t PreviewIndexMap[CellsPerFrame];
  int32_t PreviewCellError[CellsPerFrame];
  Candidate PreviewCandidates[MaxEntries];
  Candidate WorkerCandidates[MaxPhases][MaxEntries];
  MatchedState LastMatch;
  uint32_t PreviewFrameBuffer[FramePixels];
  uint32_t CodebookPreviewBuffer[MaxEntries * ColourBlockWords];
};
extern MatchingArrays MatchingData;
inline constexpr auto& PreviewIndexMap = MatchingData.PreviewIndexMap;
inline constexpr auto& PreviewCellError = MatchingData.PreviewCellError;
inline constexpr auto& PreviewCandidates = MatchingData.PreviewCandidates;
inline constexpr auto& WorkerCandidates = MatchingData.WorkerCandidates;
inline constexpr auto& LastMatch = MatchingData.LastMatch;
inline constexpr auto& PreviewFrameBuffer = MatchingData.PreviewFrameBuffer;
inline constexpr auto& CodebookPreviewBuffer = MatchingData.CodebookPreviewBuffer;

// ---- the worker pool's per-phase results (matching/workers.h) ----
struct WorkerPoolSums {
  AInt WorkerDone[MaxPhases] = {};
  AInt64 WorkerSum[MaxPhases] = {};
  AInt64 RescoreTotal{0};
};
extern WorkerPoolSums PoolData;
inline constexpr auto& WorkerDone = PoolData.WorkerDone;
inline constexpr auto& WorkerSum = PoolData.WorkerSum;
inline constexpr auto& RescoreTotal = PoolData.RescoreTotal;
