// LBG clustering: LbgIterations Lloyd iterations over every cell of the run's frames on entries
// 0 .. codebookSize - 1. Each iteration moves every entry to (its own value + the sum of the cells nearest to
// it) div (1 + their number), value by value, so an entry no cell chooses keeps its value. With LbgUpdate = 1
// (median) the entry becomes instead the per-value median of the cells nearest to it (each luma, or each of R,
// G and B, on its own; the lower median for an even number), the centre that minimises their summed distance;
// an entry no cell chooses keeps its value here too. A median pass ends early once an iteration moves no
// entry, since every further one would find the same cells and the same medians. The nearest entry
// is found with plain (unweighted) distances, lowest index winning ties; the cells are assigned on the four
// column-phase workers, each phase summing into its own accumulators, and the sums are combined exactly.
//
// Draws progress step j of width 650 div LbgIterations - 1 (2 when that is not positive) and writes j to
// status field 5 per iteration; clears the progress strip at the end. A pass that runs long shows its share done
// in status field 8 and the strip, "LBG pass N: 41 %", also inside an iteration (matching/step_progress.h). Leaves the result in Codebook and does
// not touch IndexMap. Caller holds StateLock; when `heldLock` is given the pass lets a waiting window command
// in between two of its iterations. When such a command rewrites the codebook (CodebookEdits moves), the pass
// is abandoned at once and leaves the Codebook as the command made it.
//
// A pending StopRequest, `abort` when given, or a batch run's deadline (optimizer/run_bounds.h) is checked before every frame of every phase, so the pass ends
// within about one frame's work per phase; it is then abandoned as well and the Codebook keeps its value from
// before the pass. Returns true when the pass ran to its end and wrote its result into Codebook.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/state_lock.h"
#include "matching/rescore.h"

bool LbgPass(const RunRange& range, int codebookSize, TicketLock* heldLock = nullptr,
             const std::atomic<bool>* abort = nullptr);
// Frames assigned by the phases of every LBG pass so far, one count per phase and frame (the work a pass does
// after a request to end it can so be counted).
extern std::atomic<int64_t> LbgFramesAssigned;
// The progress step width for an iteration count.
int LbgProgressWidth(int iterations);

// The most entries MoveEntriesToMedians takes (a codebook the shrink search has grown).
constexpr int MaxMedianEntries = 4 * MaxEntries;
// Entries 0 .. entries - 1 of `packed` (in the packing of range.colour) that cells of the range chose
// (entryOfCell[i] for cell i of the range, counted from its first cell) become the median of those cells
// (MedianOfCells); an entry no cell chose keeps its value. The medians run on the column-phase workers, each
// phase on every PassPhases()-th entry, so the result does not depend on the threads. Returns how many entries
// changed. Caller holds StateLock.
int MoveEntriesToMedians(const RunRange& range, const int32_t* entryOfCell, int entries, uint32_t* packed);

// Words of the histograms MedianOfCells counts in: 256 counts for each of the 192 values of a colour block.
constexpr int MedianScratchWords = 192 * 256;
// The per-value lower median of `count` >= 1 cells of WorkFrames (indexes frame * 1000 + row * 40 + column),
// packed into `block` in the packing of `colour`. `scratch` holds MedianScratchWords counts.
void MedianOfCells(int colour, const int32_t* cells, int count, int32_t* scratch, uint32_t* block);
