// The state training owns: the training pool, the LBG sums, the optimizer's scratch arrays and the training
// settings and counters. Records of the workspace (core/state.h).
#pragma once
#include <cstdint>

#include "core/choices.h"
#include "core/state.h"
#include "matching/matching_state.h"

// ---- large arrays: anonymous mappings (zero-filled, reset by dropping pages) ----
extern uint32_t* TrainingPool;  // 256,000 blocks of up to 64 words
extern int64_t* LbgSums;        // 65,536

// Late-acceptance history, kept as a ring over the absolute positions of the flat array of 100,000,001 records.
// Holds the last LahcRingSize records; positions never written in the current run read 0 (see optimizer/).
constexpr int64_t LahcRingSize = 16384;

// ---- the optimizer's scratch arrays ----
struct TrainingArrays {
  int64_t LahcHistory[LahcRingSize];
  uint32_t BlockBuffer[ColourBlockWords];
  uint32_t SlideBlock[ColourBlockWords];
  int32_t SlideBytes[128];
  Candidate ClosestTable[MaxEntries];
  int32_t LbgCounts[MaxEntries];
};
extern TrainingArrays TrainingData;
inline constexpr auto& LahcHistory = TrainingData.LahcHistory;
inline constexpr auto& BlockBuffer = TrainingData.BlockBuffer;
inline constexpr auto& SlideBlock = TrainingData.SlideBlock;
inline constexpr auto& SlideBytes = TrainingData.SlideBytes;
inline constexpr auto& ClosestTable = TrainingData.ClosestTable;
inline constexpr auto& LbgCounts = TrainingData.LbgCounts;

// ---- settings and run state ----
struct TrainingRunSettings {
  AInt LbgEnabled{1}, LbgIterations{32}, LbgPasses{1};
  // The "LBG Clustering on" option as selected; a run switches LbgEnabled off after its passes and restores it
  // from this at its end.
  AInt LbgOption{1};
  std::atomic<Acceptance> AcceptanceMode{Acceptance::StartUp};
  AInt BoundaryValue{1}, LahcMemory{512}, UpdateInterval{25000};
  std::atomic<Mutation> MutationMode{Mutation::Off};
  AInt ExtractMode{1}, PixelMutation{0}, SlideX{1}, SlideY{1};
  AInt ShockCount{8}, ShockRequest{0}, ContinueRun{0};
  // Training methods beside the classic ones ("Training" menu; all 0 at start, which is the classic run):
  // SeedingMode 0 random pool blocks, 1 k-means++; LbgUpdate 0 mean, 1 median; KeepBest 1 ends a run with the
  // best codebook it saw; RefitShare and RelocateShare: percent of the iterations whose mutation refits an entry
  // to the median of its cells, and moves a rarely used entry onto a badly served cell; SwapSearch 1 starts the
  // run with swaps of whole entries until they stop paying, then climbs as usual; ShrinkSearch 1 starts it (before
  // the swaps) with steps that grow the codebook and shrink it back until they stop paying.
  AInt SeedingMode{0}, LbgUpdate{0}, KeepBest{0}, RefitShare{0}, RelocateShare{0}, SwapSearch{0};
  AInt ShrinkSearch{0};
  // "Until Converged" (optimizer/run_bounds.h): 1 ends a run once its total has levelled off, over the time the
  // run has gone on, or over the last ConvergedMilliseconds when that is not 0.
  AInt UntilConverged{0}, ConvergedMilliseconds{0};
  // The bounds of a batch run, which every long step checks: the most iterations (-1: none) and the deadline on
  // the steady clock in nanoseconds (0: none).
  AInt64 IterationLimit{-1}, RunDeadline{0};
  AInt64 CurrentError{0};
  AInt64 IterationCount{0};
  AInt LbgPassCount{0};
  AInt64 LahcIndex{0};
  AInt TrainingPoolCount{0};
  AInt MotionThreshold{512};
};
extern TrainingRunSettings TrainingSettingsData;
inline constexpr auto& LbgEnabled = TrainingSettingsData.LbgEnabled;
inline constexpr auto& LbgIterations = TrainingSettingsData.LbgIterations;
inline constexpr auto& LbgPasses = TrainingSettingsData.LbgPasses;
inline constexpr auto& LbgOption = TrainingSettingsData.LbgOption;
inline constexpr auto& AcceptanceMode = TrainingSettingsData.AcceptanceMode;
inline constexpr auto& BoundaryValue = TrainingSettingsData.BoundaryValue;
inline constexpr auto& LahcMemory = TrainingSettingsData.LahcMemory;
inline constexpr auto& UpdateInterval = TrainingSettingsData.UpdateInterval;
inline constexpr auto& ExtractMode = TrainingSettingsData.ExtractMode;
inline constexpr auto& MutationMode = TrainingSettingsData.MutationMode;
inline constexpr auto& PixelMutation = TrainingSettingsData.PixelMutation;
inline constexpr auto& SlideX = TrainingSettingsData.SlideX;
inline constexpr auto& SlideY = TrainingSettingsData.SlideY;
inline constexpr auto& ShockCount = TrainingSettingsData.ShockCount;
inline constexpr auto& ShockRequest = TrainingSettingsData.ShockRequest;
inline constexpr auto& ContinueRun = TrainingSettingsData.ContinueRun;
inline constexpr auto& SeedingMode = TrainingSettingsData.SeedingMode;
inline constexpr auto& LbgUpdate = TrainingSettingsData.LbgUpdate;
inline constexpr auto& KeepBest = TrainingSettingsData.KeepBest;
inline constexpr auto& RefitShare = TrainingSettingsData.RefitShare;
inline constexpr auto& RelocateShare = TrainingSettingsData.RelocateShare;
inline constexpr auto& SwapSearch = TrainingSettingsData.SwapSearch;
inline constexpr auto& ShrinkSearch = TrainingSettingsData.ShrinkSearch;
inline constexpr auto& UntilConverged = TrainingSettingsData.UntilConverged;
inline constexpr auto& ConvergedMilliseconds = TrainingSettingsData.ConvergedMilliseconds;
inline constexpr auto& IterationLimit = TrainingSettingsData.IterationLimit;
inline constexpr auto& RunDeadline = TrainingSettingsData.RunDeadline;
inline constexpr auto& CurrentError = TrainingSettingsData.CurrentError;
inline constexpr auto& IterationCount = TrainingSettingsData.IterationCount;
inline constexpr auto& LbgPassCount = TrainingSettingsData.LbgPassCount;
inline constexpr auto& LahcIndex = TrainingSettingsData.LahcIndex;
inline constexpr auto& TrainingPoolCount = TrainingSettingsData.TrainingPoolCount;
inline constexpr auto& MotionThreshold = TrainingSettingsData.MotionThreshold;
