// Shrink search: a step that reshapes the whole codebook, which the swap search and the hill climb, changing one
// entry at a time, cannot do once the median LBG has settled. A step grows the codebook by `extra` blocks of
// cells drawn in proportion to their score (the cells worst served), settles the grown codebook with a few
// median iterations, and shrinks it back to its size: one at a time it removes the entry whose cells lose least
// by moving to their second-best entry. The result is settled by median iterations until no entry moves, and
// the step is kept only when its total is lower than the codebook's; otherwise Codebook stays as it was.
//
// Cells go to the entry of the lowest weighted score (ties to the lower index) and the totals are weighted as the
// run's total is; medians are unweighted, as in the median LBG. Draws come from the run's generator. The cell
// passes run on the column-phase workers over slices of the range, the medians on phases over the entries, so
// the results do not depend on the threads. IndexMap and CellError are not written: the caller matches the range
// afresh when it needs them. Caller holds StateLock.
//
// Between two of its passes a step lets a thread waiting for StateLock in (it releases and takes the lock again),
// and it is given up when `abort` (may be null) or StopRequest is set, at the run's bound (every such gap counts
// as an iteration, optimizer/run_bounds.h), or when a command in such a gap rewrote
// the codebook (CodebookEdits moved) or marked frames; Codebook is then untouched.
#pragma once
#include <atomic>
#include <cstdint>

#include "matching/rescore.h"
#include "optimizer/lbg.h"

// The most entries a grown codebook has.
constexpr int MaxGrownEntries = MaxMedianEntries;

enum ShrinkOutcome : int { ShrinkLower = 0, ShrinkNotLower = 1, ShrinkGivenUp = 2 };

// One step on entries 0 .. size - 1 of Codebook, grown by `extra` blocks (clamped so the grown codebook has at
// most MaxGrownEntries).
ShrinkOutcome ShrinkStep(const RunRange& range, int size, int weighted, int extra,
                         const std::atomic<bool>* abort = nullptr);
// The total of the codebook as the step last saw it (after a step, the run's exact total).
int64_t ShrinkTotal(const RunRange& range, int size, int weighted);
// The kept scores are dropped (the pixels or weights changed).
void ForgetShrinkTables();
