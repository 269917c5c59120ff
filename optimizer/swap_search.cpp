#include "optimizer/swap_search.h"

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
#include "optimizer/lbg.h"
#include "optimizer/random.h"
#include "optimizer/run_bounds.h"

namespace {

constexpr int kCells = MaxFrames * CellsPerFrame;
// After a swap, the entries that won or lost at least this many cells are refitted (measured on real clips:
// refitting every entry that changed at all gave fewer steps per second and a higher error at 15-20 s).
constexpr int kRefitCells = 10;

// Per cell of the range (indexed from the range's first cell): best and second-best entry and their scores.
struct Tables {
  int32_t first[kCells], second[kCells];
  int32_t best[kCells], next[kCells];
  uint32_t codebook[MaxEntries * ColourBlockWords];  // what the tables were built for
  RunRange range;
  int size = -1, weighted = 0;
  int64_t total = 0;
};
Tables tables;
[[maybe_unused]] const bool tablesJoined = JoinWorkspace<tables>("swap search tables");

// One candidate block's pass: per phase the gain over all cells and the extra cost per removed entry.
int64_t phaseBase[MaxPhases];
int64_t phaseExtra[MaxPhases][MaxEntries];
int32_t phaseTouched[MaxPhases][MaxEntries];
int32_t scores[kCells];  // the candidate block's score of each cell (above the second best: some larger value)
int32_t members[kCells];
int32_t medianScratch[MedianScratchWords];

int Words(const RunRange& range) { return BlockWordsFor(range.colour); }
int CellCount(const RunRange& range) { return range.count * CellsPerFrame; }

// The weighted score of cell i of the range against `block` when it is at most `bound`, else bound + 1.
int32_t Score(int i, const uint32_t* block, int64_t bound) {
  return CellScoreWithin(tables.range.colour, tables.weighted, tables.range.first * CellsPerFrame + i, block, bound);
}

// Best and second best of every entry for cell i (ties to the lower index).
void Rescan(int i) {
  const int words = Words(tables.range);
  const BestTwo two = BestTwoEntries(tables.range.colour, tables.weighted, tables.range.first * CellsPerFrame + i,
                                     tables.size, [words](int e) { return std::pair{e, Codebook + e * words}; });
  tables.first[i] = two.first, tables.second[i] = two.second, tables.best[i] = two.best, tables.next[i] = two.next;
}

template <typename Body>
void ForCells(Body body) {
  RunSlices(CellCount(tables.range), body);
}

int64_t SumBest() {
  int64_t total = 0;
  for (int i = 0; i < CellCount(tables.range); ++i) total += tables.best[i];
  return total;
}

void Build(const RunRange& range, int size, int weighted) {
  tables.range = range;
  tables.size = size;
  tables.weighted = weighted;
  ForCells([](int, int from, int to) {
    for (int i = from; i < to; ++i) Rescan(i);
  });
  std::memcpy(tables.codebook, Codebook, sizeof(uint32_t) * size * Words(range));
  tables.total = SumBest();
}

void EnsureTables(const RunRange& range, int size, int weighted) {
  if (tables.size == size && tables.weighted == weighted && tables.range.first == range.first &&
      tables.range.count == range.count && tables.range.colour == range.colour &&
      std::memcmp(tables.codebook, Codebook, sizeof(uint32_t) * size * Words(range)) == 0)
    return;
  Build(range, size, weighted);
}

// The pass for a candidate block: phaseBase and phaseExtra so that replacing entry j changes the total by
// base + extra[j].
void Evaluate(const uint32_t* block) {
  const int size = tables.size;
  ForCells([block, size](int phase, int from, int to) {
    int64_t base = 0;
    int64_t* extra = phaseExtra[phase];
    std::fill_n(extra, size, 0);
    for (int i = from; i < to; ++i) {
      const int32_t d1 = tables.best[i], d2 = tables.next[i];
      const int32_t d = Score(i, block, d2);
      scores[i] = d;
      base += std::min(d, d1) - d1;
      extra[tables.first[i]] += std::min(d, d2) - std::min(d, d1);
    }
    phaseBase[phase] = base;
  });
}

int64_t DeltaOf(int entry) {
  int64_t delta = 0;
  for (int p = 0; p < PassPhases(); ++p) delta += phaseBase[p] + phaseExtra[p][entry];
  return delta;
}

// Entry j becomes `block`, just evaluated (scores): the tables follow, and phaseTouched marks the entries
// that won or lost cells. A cell needs all entries again only when j was one of its two and is now worse
// than the second.
void Replace(int j, const uint32_t* block) {
  const int words = Words(tables.range), size = tables.size;
  std::memcpy(Codebook + j * words, block, words * sizeof(uint32_t));
  std::memcpy(tables.codebook + j * words, block, words * sizeof(uint32_t));
  ForCells([j, size](int phase, int from, int to) {
    int32_t* touched = phaseTouched[phase];
    std::fill_n(touched, size, 0);
    for (int i = from; i < to; ++i) {
      const int32_t was = tables.first[i], d = scores[i];
      if ((was == j || tables.second[i] == j) && d > tables.next[i]) {
        Rescan(i);
      } else if (was == j) {
        tables.best[i] = d;
      } else if (d < tables.best[i]) {
        tables.second[i] = was, tables.next[i] = tables.best[i];
        tables.first[i] = j, tables.best[i] = d;
      } else if (d < tables.next[i] || tables.second[i] == j) {
        tables.second[i] = j, tables.next[i] = d;
      }
      if (tables.first[i] != was) ++touched[was], ++touched[tables.first[i]];
    }
  });
}

// Replaces entry j by `block` when that lowers the total; true when it did.
bool ReplaceIfBetter(int j, const uint32_t* block) {
  Evaluate(block);
  const int64_t delta = DeltaOf(j);
  if (delta >= 0) return false;
  Replace(j, block);
  tables.total += delta;
  return true;
}

// Entry e to the median of its cells, when that lowers the total (with weights it need not).
void Refit(int e) {
  const int from = tables.range.first * CellsPerFrame;
  int n = 0;
  for (int i = 0; i < CellCount(tables.range); ++i)
    if (tables.first[i] == e) members[n++] = from + i;
  if (n == 0) return;
  alignas(16) uint32_t median[ColourBlockWords];
  MedianOfCells(tables.range.colour, members, n, medianScratch, median);
  const int words = Words(tables.range);
  if (std::memcmp(median, Codebook + e * words, words * sizeof(uint32_t)) != 0) ReplaceIfBetter(e, median);
}

// A step's passes are its units of work: the drawn block's, its median's and the swap's (three quarters of the
// progress shown), then the refits'. False when the run's bound ends the step there.
bool SwapWorkDone(int64_t done, int64_t total) {
  ShowStepProgress(done, total);
  return StepWorkDone();
}

// The refits end early at the run's bound; each one leaves the tables whole.
void RefitTouched() {
  int32_t touched[MaxEntries] = {};
  for (int p = 0; p < PassPhases(); ++p)
    for (int e = 0; e < tables.size; ++e) touched[e] += phaseTouched[p][e];

  int refits[MaxEntries], count = 0;
  for (int e = 0; e < tables.size; ++e)
    if (touched[e] >= kRefitCells) refits[count++] = e;
  for (int k = 0; k < count; ++k) {
    Refit(refits[k]);
    if (!SwapWorkDone(3 * int64_t(count) + k + 1, 4 * int64_t(count))) return;
  }
}

// The cells the last evaluated block serves better than their best entry, as cell indexes for MedianOfCells.
int CellsWon() {
  const int from = tables.range.first * CellsPerFrame;
  int n = 0;
  for (int i = 0; i < CellCount(tables.range); ++i)
    if (scores[i] < tables.best[i]) members[n++] = from + i;
  return n;
}

// The tables before a tentative swap, to undo it.
struct Snapshot {
  int32_t first[kCells], second[kCells], best[kCells], next[kCells];
  uint32_t codebook[MaxEntries * ColourBlockWords];
  int64_t total;
} saved;

template <typename From, typename To>
void CopyTables(const From& from, To& to) {
  const int n = CellCount(tables.range);
  std::copy_n(from.first, n, to.first);
  std::copy_n(from.second, n, to.second);
  std::copy_n(from.best, n, to.best);
  std::copy_n(from.next, n, to.next);
  std::copy_n(from.codebook, tables.size * Words(tables.range), to.codebook);
  to.total = from.total;
}

void Save() { CopyTables(tables, saved); }

void Restore() {
  CopyTables(saved, tables);
  std::copy_n(saved.codebook, tables.size * Words(tables.range), Codebook);
}

}  // namespace

bool SwapStep(const RunRange& range, int size, int weighted) {
  StateLock.AssertHeld();
  EnsureTables(range, size, weighted);
  const int drawn = RandomWeightedIndex(tables.best, CellCount(range));
  if (drawn < 0) return false;
  alignas(16) uint32_t block[ColourBlockWords];
  const int within = drawn % CellsPerFrame;
  GatherCell(range.colour, range.first + drawn / CellsPerFrame, within / CellColumns, within % CellColumns, block);
  Evaluate(block);
  if (!SwapWorkDone(1, 4)) return false;
  const int won = CellsWon();
  if (won > 0) {
    MedianOfCells(range.colour, members, won, medianScratch, block);
    Evaluate(block);
  }
  if (!SwapWorkDone(2, 4)) return false;
  int j = 0;
  int64_t delta = DeltaOf(0);
  for (int e = 1; e < size; ++e)
    if (const int64_t d = DeltaOf(e); d < delta) j = e, delta = d;
  Save();
  Replace(j, block);
  tables.total += delta;
  if (SwapWorkDone(3, 4)) RefitTouched();
  if (tables.total < saved.total) return true;
  Restore();
  return false;
}

int64_t SwapTotal(const RunRange& range, int size, int weighted) {
  StateLock.AssertHeld();
  EnsureTables(range, size, weighted);
  return tables.total;
}

int64_t SwapDelta(const RunRange& range, int size, int weighted, const uint32_t* block, int entry) {
  StateLock.AssertHeld();
  EnsureTables(range, size, weighted);
  Evaluate(block);
  return DeltaOf(entry);
}

void ForgetSwapTables() { tables.size = -1; }
