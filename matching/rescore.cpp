#include "matching/rescore.h"

#include <algorithm>

#include "app/state.h"
#include "matching/match.h"
#include "matching/workers.h"

namespace {

struct PassParameters {
  RunRange range;
  int entry = 0;
  int codebookSize = 2;
  int weighted = 0;
  int phases = 4;
};
PassParameters pass;

struct UndoRecord {
  int32_t cell;
  int32_t index;
  int32_t error;
};
// One record per cell at most, each phase writing from the start of its own stretch.
UndoRecord undoLog[MaxFrames * CellsPerFrame];
int undoCount[MaxPhases];
int undoPhases = 0;  // phases of the pass the log belongs to; 0 when there is nothing to undo

int64_t PhaseLogStart(const PassParameters& p, int phase) {
  int columns = 0;
  for (int q = 0; q < phase; ++q) columns += (CellColumns - q + p.phases - 1) / p.phases;
  return int64_t(p.range.count) * CellRows * columns;
}

// Visits the cells of one column phase over the pass's frames, with the weight level each is scored at.
template <typename Visit>
void ForEachPhaseCell(const PassParameters& p, int phase, Visit visit) {
  for (int f = p.range.first; f < p.range.first + p.range.count; ++f) {
    for (int r = 0; r < CellRows; ++r) {
      for (int c = phase; c < CellColumns; c += p.phases) {
        const int i = f * CellsPerFrame + r * CellColumns + c;
        const int level = p.weighted ? CellWeightLevel(BlockWeights[i]) : 1;
        visit(f, r, c, i, level);
      }
    }
  }
}

void RescorePhase(int phase) {
  const PassParameters p = pass;
  const int colour = p.range.colour, stride = CellStride(colour);
  const uint32_t* entryBlock = Codebook + p.entry * BlockWordsFor(colour);
  Candidate* table = WorkerCandidates[phase];
  UndoRecord* log = undoLog + PhaseLogStart(p, phase);
  int logged = 0;
  alignas(16) uint32_t block[ColourBlockWords];
  int64_t sum = 0;
  ForEachPhaseCell(p, phase, [&](int f, int r, int c, int i, int level) {
    const int32_t oldIndex = IndexMap[i], oldError = CellError[i];
    if (oldIndex == p.entry) {
      GatherCell(colour, f, r, c, block);
      Candidate best = FindNearestEntry(block, Codebook, colour, level, p.codebookSize, table);
      if (best.entry != oldIndex || best.score != oldError) {
        log[logged++] = {i, oldIndex, oldError};
        IndexMap[i] = best.entry;
        CellError[i] = best.score;
      }
      sum += best.score;
      return;
    }
    const uint32_t* cell = WorkFrames + CellOffset(colour, f, r, c);
    int64_t limit = UnweightedLimit(level, oldError);
    int64_t d = limit < 0 ? limit + 1 : CellDistanceWithin(cell, stride, entryBlock, colour, limit);
    if (d <= limit) {
      int32_t score = int32_t(WeightFactor(level, d));
      log[logged++] = {i, oldIndex, oldError};
      IndexMap[i] = p.entry;
      CellError[i] = score;
      sum += score;
    } else {
      sum += oldError;
    }
  });
  undoCount[phase] = logged;
  WorkerSum[phase].store(sum, std::memory_order_relaxed);
}

void FullMatchPhase(int phase) {
  const PassParameters p = pass;
  const int colour = p.range.colour;
  Candidate* table = WorkerCandidates[phase];
  alignas(16) uint32_t block[ColourBlockWords];
  int64_t sum = 0;
  ForEachPhaseCell(p, phase, [&](int f, int r, int c, int i, int level) {
    GatherCell(colour, f, r, c, block);
    Candidate best = FindNearestEntry(block, Codebook, colour, level, p.codebookSize, table);
    IndexMap[i] = best.entry;
    CellError[i] = best.score;
    sum += best.score;
  });
  WorkerSum[phase].store(sum, std::memory_order_relaxed);
}

int64_t SumOfPhases() {
  int64_t total = 0;
  for (int p = 0; p < pass.phases; ++p) total += WorkerSum[p].load(std::memory_order_relaxed);
  RescoreTotal.store(total);
  return total;
}

}  // namespace

RunRange RangeFromSettings() {
  RunRange range;
  range.first = std::clamp(FirstFrame.load(), 0, MaxFrames - 1);
  range.count = std::clamp(FrameCount.load(), 1, MaxFrames - range.first);
  range.colour = ColorMode.load() ? 1 : 0;
  return range;
}

int64_t CellOffset(int colour, int frame, int row, int column) {
  return colour ? int64_t(frame) * FramePixels + row * 2560 + column * 8
                : int64_t(frame) * GreyFrameWords + row * 640 + column * 2;
}

int64_t RescorePass(const RunRange& range, int entry, int codebookSize, int weighted) {
  pass = {range, entry, codebookSize, weighted, PassPhases()};
  MutatedEntry.store(entry);
  RunPhases(RescorePhase);
  undoPhases = pass.phases;
  return SumOfPhases();
}

void UndoRescorePass() {
  for (int p = 0; p < undoPhases; ++p) {
    const UndoRecord* log = undoLog + PhaseLogStart(pass, p);
    for (int k = undoCount[p] - 1; k >= 0; --k) {
      IndexMap[log[k].cell] = log[k].index;
      CellError[log[k].cell] = log[k].error;
    }
  }
  undoPhases = 0;
}

int64_t FullMatch(const RunRange& range, int codebookSize, int weighted) {
  pass = {range, 0, codebookSize, weighted, PassPhases()};
  undoPhases = 0;
  RunPhases(FullMatchPhase);
  return SumOfPhases();
}
