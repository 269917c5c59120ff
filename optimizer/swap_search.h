// Swap search: a local search that moves whole entries, which the hill climb's small changes cannot do once
// the median LBG has settled into a local optimum. For every cell it keeps the best and the second-best entry
// and their scores (weighted as the run's total is), so the exact change of the total when entry j is
// replaced by a block b follows from one pass over the cells:
//   cells of j:   min(d(c, b), second(c)) - best(c)    (what removing j costs, less what b wins back)
//   other cells:  min(d(c, b), best(c)) - best(c)      (what b gains)
// A step draws a cell in proportion to its score, moves its block to the median of the cells it would serve
// better than their best entry, and puts it in place of the entry whose replacement raises the total least
// (or lowers it most); the entries that won or lost several cells are then refitted to the median of their
// cells where that lowers the total. The step is kept when the total ends lower, otherwise undone entirely.
//
// The tables are rebuilt by a full match whenever the codebook, the range, the entry count or the weighting
// differ from what they were kept for, or after ForgetSwapTables() (the pixels or weights changed). The cell
// passes run on the column-phase workers over slices of the range, so the results do not depend on the
// threads. IndexMap and CellError are not written: the caller matches the range afresh when it needs them.
// Draws come from the run's generator. Caller holds StateLock.
//
// A step's passes (the drawn block's, its median's, the swap's and each refit's) count as iterations and show
// the step's progress (matching/step_progress.h); at the run's bound (optimizer/run_bounds.h) the step ends after
// the pass it is in: before the swap it changes nothing, after it the refits stop and the step is kept when its
// total is lower.
#pragma once
#include <cstdint>

#include "matching/rescore.h"

// One swap step on Codebook; true when it lowered the total.
bool SwapStep(const RunRange& range, int size, int weighted);
// The total of the codebook as the tables have it (after a step, the run's exact total).
int64_t SwapTotal(const RunRange& range, int size, int weighted);
// The exact change of the total if entry `entry` were replaced by `block` (nothing is changed).
int64_t SwapDelta(const RunRange& range, int size, int weighted, const uint32_t* block, int entry);
void ForgetSwapTables();
