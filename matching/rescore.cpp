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
  bool listed = false;   // the cells come from the entries' cell lists instead of a scan of the range
};
PassParameters pass;

// Of a bounded pass: the distance of every entry to the changed entry as it is now and as it was.
int32_t toChanged[MaxEntries], toPrevious[MaxEntries];
uint32_t previousEntry[ColourBlockWords];  // the changed entry as the maps knew it before the last pass
int undoEntry = -1;                        // the entry UndoRescorePass gives back to LastMatch, if any
int64_t undoRestarts = 0;                  // LastMatch.restarts when that entry was taken
std::atomic<int64_t> cellsSkipped{0}, listedPasses{0};

struct UndoRecord {
  int32_t cell;
  int32_t index;
  int32_t error;
};
constexpr int kMaxCells = MaxFrames * CellsPerFrame;
// One record per cell at most, each chunk writing from logStart[chunk] on.
UndoRecord undoLog[kMaxCells];
int logStart[MaxPassChunks];
int undoCount[MaxPassChunks];
int64_t chunkSums[MaxPassChunks];  // a scanning pass: the chunk's total; a listed pass: its change of the total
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
  logStart[phase] = int(SliceStart(p, phase));
  UndoRecord* log = undoLog + logStart[phase];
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

// ---- the cells each entry serves ----
//
// Entry e serves the cells servedCell[start[e] .. start[e] + count[e]), in no particular order; beside each
// sits its key: the largest unweighted distance at which a changed entry takes the cell (UnweightedLimit of
// its weight level and stored error) times 4, plus the level. A changed entry m then finds the cells it
// served in its own list, and those it may win in the lists of the entries e with d(e, m) <= 2 * key / 4 for
// some cell, which the largest key of each list (an upper bound, renewed now and then) rules out for most
// entries without reading their cells. The lists follow the maps: a pass leaves them as they were and logs
// what it changed; when the next pass finds its predecessor kept, the log moves the cells between the lists.
// They hold for one range, packing and weighting and until a full match rewrites the maps (LastMatch.matches);
// then the next pass builds them afresh from the maps.
// Room for the lists as built (each with a quarter of its cells and 64 slots to spare) and for lists that
// outgrow theirs and move to the free slots, until the next build packs them again.
constexpr int kListSlots = 4 * kMaxCells;
int32_t servedCell[kListSlots];
int32_t servedKey[kListSlots];
int32_t slotOfCell[kMaxCells];  // by the cell's place in the range

// The sums of each pixel row of each cell of the range, per channel (colour: 8 rows x 3 channels; grey: 8
// rows), made when the lists are built. The distance of two blocks is at least the sum of the absolute
// differences of their row sums, so most candidates are turned down by them without reading their pixels.
// A colour cell's sums take a cache line of their own (24 sums and room to the next line), a grey cell's a
// quarter of one.
constexpr int kRowSumStride = 32;
alignas(64) uint16_t cellRowSums[kMaxCells * kRowSumStride];
constexpr int RowSumCount(int colour) { return colour ? 24 : 8; }
constexpr int RowSumStride(int colour) { return colour ? kRowSumStride : 8; }

// The row sums of a block whose rows lie `stride` words apart.
void RowSums(const uint32_t* rows, int stride, int colour, uint16_t* sums) {
  for (int y = 0; y < 8; ++y) {
    const uint32_t* row = rows + y * stride;
    if (colour) {
      int r = 0, g = 0, b = 0;
      for (int x = 0; x < 8; ++x) {
        r += int(row[x] >> 16 & 255);
        g += int(row[x] >> 8 & 255);
        b += int(row[x] & 255);
      }
      sums[y * 3] = uint16_t(r);
      sums[y * 3 + 1] = uint16_t(g);
      sums[y * 3 + 2] = uint16_t(b);
    } else {
      int sum = 0;
      for (int k = 0; k < 2; ++k)
        for (int shift = 0; shift < 32; shift += 8) sum += int(row[k] >> shift & 255);
      sums[y] = uint16_t(sum);
    }
  }
}

// A lower bound of the distance of two blocks from their row sums.
template <int Count>
int RowSumBound(const uint16_t* a, const uint16_t* b) {
  int bound = 0;
  for (int k = 0; k < Count; ++k) bound += a[k] > b[k] ? a[k] - b[k] : b[k] - a[k];
  return bound;
}

void FillRowSums(const RunRange& range) {
  const int colour = range.colour, stride = CellStride(colour), sums = RowSumStride(colour);
  auto job = [&](int frame) {
    const int f = range.first + frame;
    for (int i = 0; i < CellsPerFrame; ++i)
      RowSums(WorkFrames + CellOffset(colour, f, i / CellColumns, i % CellColumns), stride, colour,
              cellRowSums + int64_t(frame * CellsPerFrame + i) * sums);
  };
  RunChunksWith(range.count, job, int64_t(range.count) * CellsPerFrame);
}

struct ServedLists {
  bool valid = false;
  RunRange range;
  int weighted = 0;
  int64_t matches = 0, restarts = 0;  // LastMatch's when built
  int64_t total = 0;                   // the sum of CellError over the range
  bool pending = false;                // the last pass's log waits to be moved into the lists
  int64_t pendingChange = 0;           // and what it changed the total by
  int commits = 0;
  int32_t start[MaxEntries] = {}, count[MaxEntries] = {}, capacity[MaxEntries] = {};
  int32_t end = 0;  // the slots from here on are free
  int32_t highest[MaxEntries] = {};  // at least the largest key of the list
};
ServedLists lists;
[[maybe_unused]] const bool listsJoined = JoinWorkspace<lists>("rescoring cell lists");

// Keys of cells whose errors no real block distance reaches are refused, so a key never overflows.
constexpr int64_t kLargestLimit = int64_t(1) << 28;
int32_t CellKey(int level, int64_t limit) { return int32_t(limit << 2 | level); }
int KeyLevel(int32_t key) { return key & 3; }
int64_t KeyLimit(int32_t key) { return key >> 2; }
// The smallest key of a cell that entry j at distance d from the changed entry may lose: 2 * limit >= d.
int32_t KeyThreshold(int32_t distance) { return ((distance + 1) >> 1) << 2; }

// The lists afresh from the maps of the range; false when a map holds no entry or an error no distance gives
// (maps a test or a failed step left behind), which the scanning pass then handles.
bool BuildLists(const RunRange& range, int weighted) {
  lists.valid = false;
  lists.pending = false;
  const int from = range.first * CellsPerFrame, cells = range.count * CellsPerFrame;
  int32_t counts[MaxEntries] = {};
  int64_t total = 0;
  for (int i = from; i < from + cells; ++i) {
    const int32_t entry = IndexMap[i], error = CellError[i];
    if (entry < 0 || entry >= MaxEntries || error < 0 || error >= kLargestLimit / 4) return false;
    ++counts[entry];
    total += error;
  }
  int32_t next = 0;
  for (int e = 0; e < MaxEntries; ++e) {
    lists.start[e] = next;
    lists.count[e] = 0;
    lists.capacity[e] = counts[e] + counts[e] / 4 + 64;
    lists.highest[e] = 0;
    next += lists.capacity[e];
  }
  lists.end = next;
  for (int i = from; i < from + cells; ++i) {
    const int entry = IndexMap[i], level = weighted ? CellWeightLevel(BlockWeights[i]) : 1;
    const int32_t key = CellKey(level, UnweightedLimit(level, CellError[i]));
    const int32_t slot = lists.start[entry] + lists.count[entry]++;
    servedCell[slot] = i;
    servedKey[slot] = key;
    slotOfCell[i - from] = slot;
    lists.highest[entry] = std::max(lists.highest[entry], key);
  }
  FillRowSums(range);
  lists.range = range;
  lists.weighted = weighted;
  lists.matches = LastMatch.matches;
  lists.restarts = LastMatch.restarts;
  lists.total = total;
  lists.valid = true;
  return true;
}

// The largest key of every list, exactly (cells that left a list leave its bound high until then).
void RenewHighest() {
  for (int e = 0; e < MaxEntries; ++e) {
    int32_t high = 0;
    for (int32_t s = lists.start[e]; s < lists.start[e] + lists.count[e]; ++s) high = std::max(high, servedKey[s]);
    lists.highest[e] = high;
  }
}

// Moves entry e's list to the free slots with room for twice its cells; false when they are used up.
bool GrowList(int e, int from) {
  const int32_t room = 2 * lists.count[e] + 64;
  if (lists.end + room > kListSlots) return false;
  const int32_t to = lists.end;
  for (int32_t k = 0; k < lists.count[e]; ++k) {
    servedCell[to + k] = servedCell[lists.start[e] + k];
    servedKey[to + k] = servedKey[lists.start[e] + k];
    slotOfCell[servedCell[to + k] - from] = to + k;
  }
  lists.start[e] = to;
  lists.capacity[e] = room;
  lists.end += room;
  return true;
}

// Moves the cells the kept pass changed between the lists and gives them their new keys; builds the lists
// afresh when an entry outgrows its room and no free slots are left (a full match rebuilds them anyway).
bool CommitPass() {
  lists.pending = false;
  const int from = lists.range.first * CellsPerFrame;
  for (int c = 0; c < undoPhases; ++c) {
    for (int k = 0; k < undoCount[c]; ++k) {
      const UndoRecord& record = undoLog[logStart[c] + k];
      const int cell = record.cell, old = record.index, now = IndexMap[cell];
      const int32_t slot = slotOfCell[cell - from];
      const int level = KeyLevel(servedKey[slot]);
      const int32_t key = CellKey(level, UnweightedLimit(level, CellError[cell]));
      lists.highest[now] = std::max(lists.highest[now], key);
      if (now == old) {
        servedKey[slot] = key;
        continue;
      }
      const int32_t last = lists.start[old] + --lists.count[old];
      servedCell[slot] = servedCell[last];
      servedKey[slot] = servedKey[last];
      slotOfCell[servedCell[slot] - from] = slot;
      if (lists.count[now] == lists.capacity[now] && !GrowList(now, from)) return BuildLists(lists.range, lists.weighted);
      const int32_t into = lists.start[now] + lists.count[now]++;
      servedCell[into] = cell;
      servedKey[into] = key;
      slotOfCell[cell - from] = into;
    }
  }
  lists.total += lists.pendingChange;
  if (++lists.commits % 64 == 0) RenewHighest();
  return true;
}

// True when the lists follow the maps of the range: after committing the last pass, or built afresh.
bool ListsReady(const RunRange& range, int weighted) {
  const bool same = lists.valid && lists.range.first == range.first && lists.range.count == range.count &&
                    lists.range.colour == range.colour && lists.weighted == weighted &&
                    lists.matches == LastMatch.matches && lists.restarts == LastMatch.restarts;
  if (!same) return BuildLists(range, weighted);
  return !lists.pending || CommitPass();
}

// A listed pass: the changed entry's own cells (its losers) come first, cut into loser chunks, then the cells
// of the lists that may lose a cell to it, cut into candidate chunks.
struct ListedWork {
  int losers = 0, loserChunk = 1, loserChunks = 0;
  int candidates = 0, candidateChunk = 1, candidateChunks = 0;
  int64_t total = 0;  // the work of the pass in candidates (a loser's search counted as kLoserWork)
  int listCount = 0;
  int32_t entry[MaxEntries], begin[MaxEntries + 1];  // list k: entry[k]'s cells at begin[k] .. begin[k + 1]
  int32_t threshold[MaxEntries];                     // per entry: the smallest key the changed entry may take
};
ListedWork work;
int examined[MaxPassChunks];  // cells whose pixels a chunk read

int PlanListedPass(const PassParameters& p) {
  work.losers = lists.count[p.entry];
  work.listCount = 0;
  work.begin[0] = 0;
  // The lists of the entries nearest the changed one first: most of their cells pass the keys and the row sums
  // and have their pixels read, so a candidate there costs many times one of a far list. Started first, they
  // leave the cheap chunks for the end of the pass, where the threads finish close together. Sorted as
  // distance * 256 + entry (a distance is at most 64 x 4 x 255), nearest first, the lowest entry among equals.
  static_assert(MaxEntries <= 256 && int64_t(ColourBlockWords) * 4 * 255 < (int64_t(1) << 23));
  // A pass too small to be shared (below SharedPassCells of work, whatever the thread count) keeps the order of
  // the entries and the coarser cut below: on the calling thread alone neither pays.
  int32_t order[MaxEntries];
  work.candidates = 0;
  for (int e = 0; e < MaxEntries; ++e) {
    work.threshold[e] = KeyThreshold(toChanged[e]);
    if (e == p.entry || lists.count[e] == 0 || lists.highest[e] < work.threshold[e]) continue;
    order[work.listCount++] = toChanged[e] << 8 | e;
    work.candidates += lists.count[e];
  }
  // Work is counted in candidates; a loser's search costs about what 128 of them do (measured at 16 frames:
  // most candidates are passed over by their keys or row sums). The losers are cut into chunks of about
  // kChunkWork candidates' worth, or into 64 when that gives fewer. The candidates are cut eight times finer
  // (measured at 256 frames: a chunk of the nearest lists took four times the mean, and on every core that one
  // chunk held the end of the pass for some 50 us), but into no fewer than kCandidateFloor each: a claim moves
  // the pool's ticket between cores, and 64-candidate chunks made a 64-frame iteration on 4 threads 25 %
  // slower (measured).
  constexpr int kLoserWork = 128, kChunkWork = 512, kChunksOfALargePass = 64, kCandidateCut = 8;
  constexpr int kCandidateFloor = 256;
  const int64_t all = int64_t(work.losers) * kLoserWork + work.candidates;
  const bool shared = all >= SharedPassCells;
  if (shared) std::sort(order, order + work.listCount);
  for (int k = 0; k < work.listCount; ++k) {
    work.entry[k] = order[k] & 255;
    work.begin[k + 1] = work.begin[k] + lists.count[work.entry[k]];
  }
  const int chunkWork = int(std::max<int64_t>(kChunkWork, (all + kChunksOfALargePass - 1) / kChunksOfALargePass));
  work.loserChunk = std::max(chunkWork / kLoserWork, 1);
  work.candidateChunk = shared ? std::max(chunkWork / kCandidateCut, kCandidateFloor) : chunkWork;
  work.loserChunks = (work.losers + work.loserChunk - 1) / work.loserChunk;
  work.candidateChunks = (work.candidates + work.candidateChunk - 1) / work.candidateChunk;
  work.total = all;
  return std::max(work.loserChunks + work.candidateChunks, 1);
}

struct Cell {
  int frame, row, column;
};
Cell CellAt(int i) { return {i / CellsPerFrame, i % CellsPerFrame / CellColumns, i % CellColumns}; }

// Losers from .. to - 1 of the changed entry's list: each searched again over every entry.
void RescoreLosers(const PassParameters& p, int chunk, int from, int to) {
  const int colour = p.range.colour, words = BlockWordsFor(colour), stride = CellStride(colour);
  const uint32_t* entryBlock = Codebook + p.entry * words;
  const int32_t* cells = servedCell + lists.start[p.entry];
  const int32_t* keys = servedKey + lists.start[p.entry];
  UndoRecord* log = undoLog + logStart[chunk];
  int logged = 0;
  int64_t change = 0;
  alignas(16) uint32_t block[ColourBlockWords];
  for (int k = from; k < to; ++k) {
    if (k + 2 < to) {
      const Cell ahead = CellAt(cells[k + 2]);
      const uint32_t* pixels = WorkFrames + CellOffset(colour, ahead.frame, ahead.row, ahead.column);
      for (int y = 0; y < 8; ++y) __builtin_prefetch(pixels + y * stride);
    }
    const int i = cells[k], level = KeyLevel(keys[k]);
    const int32_t oldError = CellError[i];
    const Cell cell = CellAt(i);
    GatherCell(colour, cell.frame, cell.row, cell.column, block);
    const Candidate now{p.entry, int32_t(WeightFactor(level, BlockDistanceWords(block, entryBlock, words)))};
    const Candidate best =
        FindNearestWithBounds(block, Codebook, colour, level, p.codebookSize, now, toPrevious, KeyLimit(keys[k]));
    if (best.entry == p.entry && best.score == oldError) continue;
    log[logged++] = {i, p.entry, oldError};
    IndexMap[i] = best.entry;
    CellError[i] = best.score;
    change += int64_t(best.score) - oldError;
  }
  undoCount[chunk] = logged;
  chunkSums[chunk] = change;
  examined[chunk] = to - from;
}

// Candidates from .. to - 1 (over the planned lists in order): a cell whose key reaches its list's threshold and
// whose row sums do not rule it out is compared with the changed entry, which takes it when it is at least as
// near as the cell's entry.
template <int Colour>
void RescoreCandidates(const PassParameters& p, int chunk, int from, int to) {
  constexpr int words = Colour ? ColourBlockWords : GreyBlockWords, sums = RowSumStride(Colour);
  const int stride = CellStride(Colour), first = lists.range.first * CellsPerFrame;
  const uint32_t* entryBlock = Codebook + p.entry * words;
  uint16_t entrySums[kRowSumStride];
  RowSums(entryBlock, Colour ? 8 : 2, Colour, entrySums);
  UndoRecord* log = undoLog + logStart[chunk];
  int logged = 0, read = 0;
  int64_t change = 0;
  constexpr int kBatch = 64;
  int32_t keyed[kBatch], near[kBatch];
  int list = int(std::upper_bound(work.begin, work.begin + work.listCount + 1, from) - work.begin) - 1;
  for (int at = from; at < to; ++list) {
    const int entry = work.entry[list], end = std::min(to, int(work.begin[list + 1]));
    const int32_t threshold = work.threshold[entry];
    // Slot of candidate `at` in the entry's list.
    const int32_t offset = lists.start[entry] - work.begin[list];
    while (at < end) {
      // A batch in three steps, each fetching from memory what the next reads: the keys pick the cells whose
      // row sums are read, the row sums those whose pixels are.
      int keys = 0, nears = 0;
      for (const int stop = std::min(end, at + kBatch); at < stop; ++at) {
        if (servedKey[offset + at] < threshold) continue;
        __builtin_prefetch(cellRowSums + int64_t(servedCell[offset + at] - first) * sums);
        keyed[keys++] = offset + at;
      }
      for (int k = 0; k < keys; ++k) {
        const int i = servedCell[keyed[k]];
        const uint16_t* cellSums = cellRowSums + int64_t(i - first) * sums;
        if (RowSumBound<RowSumCount(Colour)>(cellSums, entrySums) > KeyLimit(servedKey[keyed[k]])) continue;
        const Cell cell = CellAt(i);
        const uint32_t* pixels = WorkFrames + CellOffset(Colour, cell.frame, cell.row, cell.column);
        for (int y = 0; y < 8; ++y) __builtin_prefetch(pixels + y * stride);
        near[nears++] = keyed[k];
      }
      read += nears;
      for (int k = 0; k < nears; ++k) {
        const int i = servedCell[near[k]];
        const int32_t key = servedKey[near[k]];
        const int64_t limit = KeyLimit(key);
        const Cell cell = CellAt(i);
        const int64_t d = CellDistanceWithin(WorkFrames + CellOffset(Colour, cell.frame, cell.row, cell.column),
                                             stride, entryBlock, Colour, limit);
        if (d > limit) continue;
        const int32_t oldError = CellError[i], score = int32_t(WeightFactor(KeyLevel(key), d));
        log[logged++] = {i, entry, oldError};
        IndexMap[i] = p.entry;
        CellError[i] = score;
        change += int64_t(score) - oldError;
      }
    }
  }
  undoCount[chunk] = logged;
  chunkSums[chunk] = change;
  examined[chunk] = read;
}

void RescoreListedChunk(int chunk) {
  const PassParameters& p = pass;
  if (chunk < work.loserChunks) {
    logStart[chunk] = chunk * work.loserChunk;
    const int from = logStart[chunk];
    RescoreLosers(p, chunk, from, std::min(from + work.loserChunk, work.losers));
    return;
  }
  const int k = chunk - work.loserChunks, from = k * work.candidateChunk;
  logStart[chunk] = work.losers + from;
  const int until = std::min(from + work.candidateChunk, work.candidates);
  if (p.range.colour)
    RescoreCandidates<1>(p, chunk, from, until);
  else
    RescoreCandidates<0>(p, chunk, from, until);
}

int64_t SumOfPhases() {
  int64_t total = 0;
  for (int p = 0; p < pass.phases; ++p) total += chunkSums[p];
  if (pass.listed) {
    int64_t read = 0;
    for (int p = 0; p < pass.phases; ++p) read += examined[p];
    cellsSkipped.fetch_add(int64_t(pass.range.count) * CellsPerFrame - read, std::memory_order_relaxed);
    lists.pending = true;
    lists.pendingChange = total;
    listedPasses.fetch_add(1, std::memory_order_relaxed);
    total += lists.total;
  }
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
  const bool bounded = PrepareBounds(range, entry, codebookSize, weighted);
  pass = {range, entry, codebookSize, weighted, 1, bounded, bounded && ListsReady(range, weighted)};
  MutatedEntry.store(entry);
  const int64_t cells = int64_t(range.count) * CellsPerFrame;
  if (pass.listed) {
    pass.phases = PlanListedPass(pass);
    auto job = [](int chunk) { RescoreListedChunk(chunk); };
    RunChunksWith(pass.phases, job, work.total);  // a small pass stays on the calling thread
  } else {
    lists.valid = false;  // the scan changes the maps without them
    // Chunks of about a frame, many more than threads, so the threads end the pass close together.
    pass.phases = std::clamp(range.count, PassPhases(), MaxPassChunks);
    auto job = [](int chunk) { RescorePhase(chunk); };
    RunChunksWith(pass.phases, job, cells);
  }
  undoPhases = pass.phases;
  FollowPass();
  return SumOfPhases();
}

void UndoRescorePass() {
  StateLock.AssertHeld();
  if (undoPhases == 0) return;
  // A cell is logged once per pass at most, so the chunks' logs are undone on the pool, kUndoSlices
  // consecutive runs of chunks each on its own (a chunk's log alone is too short to be worth a claim). A record
  // costs some 10 ns alone (two writes to lines of the maps no thread has touched lately, measured: 1,500
  // records of a 256-frame colour pass in 16 us), so from kSharedUndo records on the pool takes them.
  constexpr int64_t kSharedUndo = 400;
  constexpr int kUndoSlices = 16;
  int64_t records = 0;
  for (int p = 0; p < undoPhases; ++p) records += undoCount[p];
  auto undo = [](int slice) {
    for (int p = undoPhases * slice / kUndoSlices; p < undoPhases * (slice + 1) / kUndoSlices; ++p) {
      const UndoRecord* log = undoLog + logStart[p];
      for (int k = undoCount[p] - 1; k >= 0; --k) {
        IndexMap[log[k].cell] = log[k].index;
        CellError[log[k].cell] = log[k].error;
      }
    }
  };
  if (records >= kSharedUndo) {
    RunChunksWith(kUndoSlices, undo, SharedPassCells);
  } else {
    for (int slice = 0; slice < kUndoSlices; ++slice) undo(slice);
  }
  undoPhases = 0;
  lists.pending = false;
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
int64_t RescoreListedPasses() { return listedPasses.load(std::memory_order_relaxed); }

int64_t FullMatch(const RunRange& range, int codebookSize, int weighted) {
  StateLock.AssertHeld();
  undoPhases = 0;
  undoEntry = -1;
  const int64_t total = MatchFrames(range.first, range.count, range.colour, weighted, codebookSize);
  RescoreTotal.store(total);
  return total;
}
