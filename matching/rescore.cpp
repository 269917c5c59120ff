#include "matching/rescore.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "matching/workers.h"
#include "platform/platform_state.h"

namespace {

struct PassParameters {
  RunRange range;
  int entry = 0;
  int codebookSize = 2;
  int weighted = 0;
  int phases = 40;  // the chunks of the pass, a consecutive slice of the range's cells each
  bool bounded = false;  // the maps hold exact scores under LastMatch's codebook, so cells may be skipped
};
PassParameters pass;

// Of a bounded pass: the distance of every entry to the changed entry as it is now and as it was.
int32_t toChanged[MaxEntries], toPrevious[MaxEntries];
uint32_t previousEntry[ColourBlockWords];  // the changed entry as the maps knew it before the last pass
int undoEntry = -1;                        // the entry UndoRescorePass gives back to LastMatch, if any
int64_t undoRestarts = 0;                  // LastMatch.restarts when that entry was taken
std::atomic<int64_t> cellsSkipped{0};

struct UndoRecord {
  int32_t cell;
  int32_t index;
  int32_t error;
};
// One record per cell at most, each phase writing from the start of its own stretch.
UndoRecord undoLog[MaxFrames * CellsPerFrame];
int undoCount[MaxPassChunks];
int64_t chunkSums[MaxPassChunks];
int undoPhases = 0;  // chunks of the pass the log belongs to; 0 when there is nothing to undo

// Phase p owns the p-th of the pass's consecutive slices of the range's cells, so each phase reads its own
// stretch of the maps and the frames; its log starts where its cells start.
int64_t SliceStart(const PassParameters& p, int phase) {
  return int64_t(p.range.count) * CellsPerFrame * phase / p.phases;
}

// A cell a pass must look at: those of a stretch are found first, so that their pixels are on their way from
// memory while the cells that can be skipped are passed over.
struct Pending {
  int32_t cell, level;
  int16_t frame, row, column;
};

// The cells from..to - 1 (at most a frame's worth) that a pass cannot skip, with their pixels prefetched.
int PendingCells(const PassParameters& p, int from, int to, Pending* pending, int64_t& sum, int64_t& skipped) {
  const int stride = CellStride(p.range.colour);
  int count = 0;
  for (int i = from; i < to; ++i) {
    const int f = i / CellsPerFrame, r = i % CellsPerFrame / CellColumns, c = i % CellColumns;
    const int level = p.weighted ? CellWeightLevel(BlockWeights[i]) : 1;
    if (p.bounded) {
      // Triangle inequality: a cell at most L from its entry j is at least d(j, m) - L from the changed entry
      // m, which cannot take it when that is above L.
      const int32_t index = IndexMap[i], error = CellError[i];
      if (index != p.entry && toChanged[index] > 2 * UnweightedLimit(level, error)) {
        sum += error;
        ++skipped;
        continue;
      }
      const uint32_t* cell = WorkFrames + CellOffset(p.range.colour, f, r, c);
      for (int y = 0; y < 8; ++y) __builtin_prefetch(cell + y * stride);
    }
    pending[count++] = {i, level, int16_t(f), int16_t(r), int16_t(c)};
  }
  return count;
}

void RescorePhase(int phase) {
  const PassParameters p = pass;
  const int colour = p.range.colour, stride = CellStride(colour), words = BlockWordsFor(colour);
  const uint32_t* entryBlock = Codebook + p.entry * words;
  Candidate table[MaxEntries];
  UndoRecord* log = undoLog + SliceStart(p, phase);
  int logged = 0;
  int64_t skipped = 0, sum = 0;
  alignas(16) uint32_t block[ColourBlockWords];
  Pending pending[CellsPerFrame];
  const int first = p.range.first * CellsPerFrame;
  const int begin = first + int(SliceStart(p, phase)), end = first + int(SliceStart(p, phase + 1));
  for (int from = begin; from < end; from += CellsPerFrame) {
    const int count = PendingCells(p, from, std::min(from + CellsPerFrame, end), pending, sum, skipped);
    for (int k = 0; k < count; ++k) {
      const int i = pending[k].cell, level = pending[k].level;
      const int f = pending[k].frame, r = pending[k].row, c = pending[k].column;
      const int32_t oldIndex = IndexMap[i], oldError = CellError[i];
      // The largest distance the cell can be from its entry, and the largest at which the changed entry takes it.
      const int64_t limit = UnweightedLimit(level, oldError);
      if (oldIndex == p.entry) {
        GatherCell(colour, f, r, c, block);
        Candidate best;
        if (p.bounded) {
          const Candidate now{p.entry, int32_t(WeightFactor(level, BlockDistanceWords(block, entryBlock, words)))};
          best = FindNearestWithBounds(block, Codebook, colour, level, p.codebookSize, now, toPrevious, limit);
        } else {
          best = FindNearestEntry(block, Codebook, colour, level, p.codebookSize, table);
        }
        if (best.entry != oldIndex || best.score != oldError) {
          log[logged++] = {i, oldIndex, oldError};
          IndexMap[i] = best.entry;
          CellError[i] = best.score;
        }
        sum += best.score;
        continue;
      }
      const uint32_t* cell = WorkFrames + CellOffset(colour, f, r, c);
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
    }
  }
  undoCount[phase] = logged;
  cellsSkipped.fetch_add(skipped, std::memory_order_relaxed);
  chunkSums[phase] = sum;
}

// True when the frames of the pass hold exact scores under LastMatch and the codebook differs from it in the
// changed entry at most; then fills the distance tables the skips use.
bool PrepareBounds(const RunRange& range, int entry, int size, int weighted) {
  if (LastMatch.colour != range.colour || LastMatch.weighted != weighted || entry < 0 || entry >= size) return false;
  for (int f = range.first; f < range.first + range.count; ++f)
    if (!LastMatch.frames[f]) return false;
  const int words = BlockWordsFor(range.colour);
  const size_t before = size_t(entry) * words, after = before + words, all = size_t(MaxEntries) * words;
  if (std::memcmp(Codebook, LastMatch.codebook, before * sizeof(uint32_t)) != 0 ||
      std::memcmp(Codebook + after, LastMatch.codebook + after, (all - after) * sizeof(uint32_t)) != 0)
    return false;
  const uint32_t *now = Codebook + before, *previous = LastMatch.codebook + before;
  for (int e = 0; e < MaxEntries; ++e) toChanged[e] = int32_t(BlockDistanceWords(now, Codebook + e * words, words));
  for (int e = 0; e < size; ++e) toPrevious[e] = int32_t(BlockDistanceWords(previous, Codebook + e * words, words));
  return true;
}

// After a pass: LastMatch takes the changed entry (the maps now hold its scores), or, when the pass could not
// rely on it, no longer vouches for the pass's frames.
void FollowPass() {
  const int words = BlockWordsFor(pass.range.colour);
  if (!pass.bounded) {
    for (int f = pass.range.first; f < pass.range.first + pass.range.count; ++f) LastMatch.frames.reset(f);
    undoEntry = -1;
    return;
  }
  uint32_t* known = LastMatch.codebook + pass.entry * words;
  std::memcpy(previousEntry, known, words * sizeof(uint32_t));
  std::memcpy(known, Codebook + pass.entry * words, words * sizeof(uint32_t));
  undoEntry = pass.entry;
  undoRestarts = LastMatch.restarts;
}

int64_t SumOfPhases() {
  int64_t total = 0;
  for (int p = 0; p < pass.phases; ++p) total += chunkSums[p];
  RescoreTotal.store(total);
  return total;
}

}  // namespace

RunRange RangeFromSettings() {
  RunRange range;
  range.first = std::clamp(FirstFrame.load(), 0, MaxFrames - 1);
  range.count = std::clamp(FrameCount.load(), 1, MaxFrames - range.first);
  range.colour = ColourMode.load() ? 1 : 0;
  return range;
}

int64_t CellOffset(int colour, int frame, int row, int column) {
  return colour ? int64_t(frame) * FramePixels + row * 2560 + column * 8
                : int64_t(frame) * GreyFrameWords + row * 640 + column * 2;
}

int64_t RescorePass(const RunRange& range, int entry, int codebookSize, int weighted) {
  StateLock.AssertHeld();
  // Chunks of about a frame, many more than threads, so the threads end the pass close together.
  const int chunks = std::clamp(range.count, PassPhases(), MaxPassChunks);
  pass = {range, entry, codebookSize, weighted, chunks, PrepareBounds(range, entry, codebookSize, weighted)};
  MutatedEntry.store(entry);
  auto job = [](int chunk) { RescorePhase(chunk); };
  RunChunksWith(chunks, job, int64_t(range.count) * CellsPerFrame);
  undoPhases = pass.phases;
  FollowPass();
  return SumOfPhases();
}

void UndoRescorePass() {
  StateLock.AssertHeld();
  if (undoPhases == 0) return;
  for (int p = 0; p < undoPhases; ++p) {
    const UndoRecord* log = undoLog + SliceStart(pass, p);
    for (int k = undoCount[p] - 1; k >= 0; --k) {
      IndexMap[log[k].cell] = log[k].index;
      CellError[log[k].cell] = log[k].error;
    }
  }
  undoPhases = 0;
  // The maps are as before the pass again: LastMatch gives the entry back, unless a full match since made it
  // start afresh, which the restored maps no longer follow.
  if (undoEntry >= 0 && undoRestarts == LastMatch.restarts) {
    const int words = BlockWordsFor(pass.range.colour);
    std::memcpy(LastMatch.codebook + undoEntry * words, previousEntry, words * sizeof(uint32_t));
  } else {
    for (int f = pass.range.first; f < pass.range.first + pass.range.count; ++f) LastMatch.frames.reset(f);
  }
  undoEntry = -1;
}

int64_t RescoreCellsSkipped() { return cellsSkipped.load(std::memory_order_relaxed); }

int64_t FullMatch(const RunRange& range, int codebookSize, int weighted) {
  StateLock.AssertHeld();
  undoPhases = 0;
  undoEntry = -1;
  const int64_t total = MatchFrames(range.first, range.count, range.colour, weighted, codebookSize);
  RescoreTotal.store(total);
  return total;
}
