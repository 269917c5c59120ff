#include "optimizer/shrink_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/step_progress.h"
#include "matching/workers.h"
#include "media/media_state.h"
#include "optimizer/lbg.h"
#include "optimizer/random.h"
#include "optimizer/run_bounds.h"

namespace {

constexpr int kCells = MaxFrames * CellsPerFrame;
// Median iterations of the grown codebook before it shrinks, and the most median iterations that settle the
// shrunk codebook (they end once no entry moves). Measured on real clips: refitting the entries while the
// codebook shrinks (every 8 to every 192 removals) made the steps slower and ended no lower after 60 s.
constexpr int kGrownIterations = 3;
constexpr int kSettleIterations = 30;

// The codebook the last step ended with (or found), with each cell's score against it and their total.
struct Kept {
  RunRange range;
  int size = -1, weighted = 0;
  int64_t total = 0;
};
Kept kept;
[[maybe_unused]] const bool keptJoined = JoinWorkspace<kept>("shrink search kept codebook");
int32_t keptScores[kCells];
uint32_t keptCodebook[MaxEntries * ColourBlockWords];

// The codebook a step works on: entries live in slots, `live` lists the slots still in it in ascending order.
// Per cell of the range, the best and second-best slot and their scores.
struct Work {
  RunRange range;
  int weighted = 0, words = GreyBlockWords, cells = 0;
  int liveCount = 0;
  int32_t live[MaxGrownEntries];
  uint32_t slots[MaxGrownEntries * ColourBlockWords];
  int32_t first[kCells], second[kCells], best[kCells], next[kCells];
};
Work work;

// Per phase: what removing each slot costs, and totals.
int64_t phaseCost[MaxPhases][MaxGrownEntries];
int64_t phaseTotal[MaxPhases];

uint32_t* Slot(int s) { return work.slots + int64_t(s) * work.words; }

// Best and second best of the live slots for cell i (ties to the lower slot).
void ScanCell(int i) {
  const BestTwo two =
      BestTwoEntries(work.range.colour, work.weighted, work.range.first * CellsPerFrame + i, work.liveCount,
                     [](int k) { return std::pair{work.live[k], Slot(work.live[k])}; });
  work.first[i] = two.first, work.second[i] = two.second, work.best[i] = two.best, work.next[i] = two.next;
}

// The live slots moved to 0 .. liveCount - 1 in their order (the tables then name old slots: scan afresh).
void Compact() {
  for (int k = 0; k < work.liveCount; ++k) {
    if (work.live[k] != k) std::memcpy(Slot(k), Slot(work.live[k]), sizeof(uint32_t) * work.words);
    work.live[k] = k;
  }
}

// Best and second best of every cell.
void ScanAll() {
  Compact();
  RunSlices(work.cells, [](int, int from, int to) {
    for (int i = from; i < to; ++i) ScanCell(i);
  });
}

// Only the best of every cell (second and next are left stale), by the nearest-entry search, which holds the
// cell's block in registers: most of a step's passes need no more. The search takes up to MaxEntries entries,
// so a grown codebook is searched in runs of that many; a later run wins only with a strictly lower score,
// which keeps the lowest slot of equal score.
Candidate nearestTable[MaxPhases][MaxEntries];
void NearestAll() {
  Compact();
  RunSlices(work.cells, [](int phase, int from, int to) {
    const RunRange& range = work.range;
    alignas(32) uint32_t block[ColourBlockWords];
    for (int i = from; i < to; ++i) {
      const int cell = range.first * CellsPerFrame + i, within = i % CellsPerFrame;
      GatherCell(range.colour, range.first + i / CellsPerFrame, within / CellColumns, within % CellColumns, block);
      const int weight = work.weighted ? BlockWeights[cell] : 1;
      Candidate best{-1, INT32_MAX};
      for (int from = 0; from < work.liveCount; from += MaxEntries) {
        const Candidate c = FindNearestEntry(block, Slot(from), range.colour, weight,
                                             std::min(MaxEntries, work.liveCount - from), nearestTable[phase]);
        if (c.score < best.score) best = {from + c.entry, c.score};
      }
      work.first[i] = best.entry, work.best[i] = best.score;
    }
  });
}

// The cells whose best or second best was slot `removed` find theirs again among the live slots.
void ScanCellsOf(int removed) {
  RunSlices(work.cells, [removed](int, int from, int to) {
    for (int i = from; i < to; ++i)
      if (work.first[i] == removed || work.second[i] == removed) ScanCell(i);
  });
}

int64_t TotalOfBest() {
  RunSlices(work.cells, [](int phase, int from, int to) {
    int64_t total = 0;
    for (int i = from; i < to; ++i) total += work.best[i];
    phaseTotal[phase] = total;
  });
  int64_t total = 0;
  for (int p = 0; p < PassPhases(); ++p) total += phaseTotal[p];
  return total;
}

// Lets a waiting window command in; false when the step has to be given up (a STOP, the end of the program, the
// run's bound (StepWorkDone), or a command that rewrote the codebook or marked frames). Every call is one unit of the step's work done, of
// `units` in all, for the progress the window shows.
struct Yield {
  const std::atomic<bool>* abort;
  int64_t edits;
  int64_t units;
  mutable int64_t done = 0;
  bool operator()() const {
    ShowStepProgress(++done, units);
    if (!StepWorkDone()) return false;
    if (StateLock.contended()) {
      StateLock.unlock();
      StateLock.lock();
    }
    return !(abort && abort->load()) && StopRequest.load() != 1 && CodebookEdits.load() == edits &&
           !AnyFrameEdited();
  }
};

// Median iterations on fresh best entries (of compacted slots, as NearestAll leaves them) until no slot moves,
// at most `iterations`; the best entries are fresh after it.
bool Settle(int iterations, const Yield& yield) {
  for (int j = 0; j < iterations; ++j) {
    if (MoveEntriesToMedians(work.range, work.first, work.liveCount, work.slots) == 0) return true;
    if (!yield()) return false;
    NearestAll();
  }
  return true;
}

// Removes slots down to `size`, the cheapest to lose first (the lowest slot of equal cost).
bool Shrink(int size, const Yield& yield) {
  while (work.liveCount > size) {
    RunSlices(work.cells, [](int phase, int from, int to) {
      int64_t* cost = phaseCost[phase];
      for (int k = 0; k < work.liveCount; ++k) cost[work.live[k]] = 0;
      for (int i = from; i < to; ++i) cost[work.first[i]] += int64_t(work.next[i]) - work.best[i];
    });
    int cheapest = 0;
    int64_t lowest = INT64_MAX;
    for (int k = 0; k < work.liveCount; ++k) {
      int64_t cost = 0;
      for (int p = 0; p < PassPhases(); ++p) cost += phaseCost[p][work.live[k]];
      if (cost < lowest) lowest = cost, cheapest = k;
    }
    const int removed = work.live[cheapest];
    std::copy(work.live + cheapest + 1, work.live + work.liveCount, work.live + cheapest);
    --work.liveCount;
    ScanCellsOf(removed);
    if (!yield()) return false;
  }
  return true;
}

void Start(const RunRange& range, int weighted, int size) {
  work.range = range;
  work.weighted = weighted;
  work.words = BlockWordsFor(range.colour);
  work.cells = range.count * CellsPerFrame;
  std::memcpy(work.slots, Codebook, sizeof(uint32_t) * size * work.words);
  work.liveCount = size;
  for (int s = 0; s < size; ++s) work.live[s] = s;
}

void Keep(const RunRange& range, int size, int weighted, int64_t total) {
  kept.range = range;
  kept.size = size;
  kept.weighted = weighted;
  kept.total = total;
  std::copy_n(work.best, work.cells, keptScores);
  std::memcpy(keptCodebook, Codebook, sizeof(uint32_t) * size * work.words);
}

void EnsureKept(const RunRange& range, int size, int weighted) {
  const int words = BlockWordsFor(range.colour);
  if (kept.size == size && kept.weighted == weighted && kept.range.first == range.first &&
      kept.range.count == range.count && kept.range.colour == range.colour &&
      std::memcmp(keptCodebook, Codebook, sizeof(uint32_t) * size * words) == 0)
    return;
  Start(range, weighted, size);
  NearestAll();
  Keep(range, size, weighted, TotalOfBest());
}

}  // namespace

ShrinkOutcome ShrinkStep(const RunRange& range, int size, int weighted, int extra, const std::atomic<bool>* abort) {
  StateLock.AssertHeld();
  size = std::clamp(size, 1, MaxEntries);
  EnsureKept(range, size, weighted);
  Start(range, weighted, size);
  extra = std::clamp(extra, 0, MaxGrownEntries - size);
  // The yields of a step: after the first match, per grown median iteration, per removal, per settling one.
  const Yield yield{abort, CodebookEdits.load(), 1 + kGrownIterations + extra + kSettleIterations};
  for (int k = 0; k < extra; ++k) {
    const int drawn = RandomWeightedIndex(keptScores, work.cells);
    if (drawn < 0) break;  // every cell is served exactly
    const int within = drawn % CellsPerFrame;
    GatherCell(range.colour, range.first + drawn / CellsPerFrame, within / CellColumns, within % CellColumns,
               Slot(work.liveCount));
    work.live[work.liveCount] = work.liveCount;
    ++work.liveCount;
  }
  if (work.liveCount == size) return ShrinkNotLower;
  NearestAll();
  if (!yield() || !Settle(kGrownIterations, yield)) return ShrinkGivenUp;
  ScanAll();
  if (!Shrink(size, yield)) return ShrinkGivenUp;
  NearestAll();
  if (!Settle(kSettleIterations, yield)) return ShrinkGivenUp;
  const int64_t total = TotalOfBest();
  if (total >= kept.total) return ShrinkNotLower;
  std::memcpy(Codebook, work.slots, sizeof(uint32_t) * size * work.words);  // compact since NearestAll
  Keep(range, size, weighted, total);
  return ShrinkLower;
}

int64_t ShrinkTotal(const RunRange& range, int size, int weighted) {
  StateLock.AssertHeld();
  EnsureKept(range, std::clamp(size, 1, MaxEntries), weighted);
  return kept.total;
}

void ForgetShrinkTables() { kept.size = -1; }
