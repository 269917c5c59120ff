// Incremental rescoring after one codebook entry has changed, and the full match of a training run, both run
// on the worker pool in chunks of about a frame, a consecutive slice of the range's cells each
// (matching/workers.h).
//
// RescorePass brings IndexMap and CellError of the run's frames up to date after entry m changed: a cell that
// used m is searched again over all entries (lowest index wins ties), any other cell moves to m when m's new
// score is less than or equal to its stored error. It returns the new total (also left in RescoreTotal) and
// logs every cell it changed, so UndoRescorePass restores the maps exactly as they were before the pass.
//
// Skips: when the maps hold exact scores under the codebook they were matched against (LastMatch) and only m
// has changed since, the triangle inequality of the distance bounds what m can do. A cell at most L from its
// entry j (L its stored error, unweighted) is at least d(j, m) - L from m, so when d(j, m) > 2L m cannot take
// it and the cell is not read at all; a cell that used m is at most L from m's old content, which bounds every
// entry's distance from below in its new search. Both give exactly the results of the full rescoring.
// Passes that can skip also keep, per entry, the list of the cells it serves, so that neither kind of cell is
// found by reading the whole range: the changed entry's own cells come from its list, and the cells it may
// take from the lists of the entries near enough to it, where the row sums of each cell (a lower bound of any
// distance) turn most of them down before their pixels are read; the total follows from what the pass changed.
//
// FullMatch is the whole-range nearest-entry match (the same result as MatchAllFrames) for a run's own range
// and packing, which stay fixed while the window's settings change.
//
// Callers hold StateLock; only one thread at a time runs passes.
#pragma once
#include <cstdint>

#include "core/state.h"

// The frames and pixel packing of a training run, fixed when the run starts.
struct RunRange {
  int first = 0;
  int count = 1;
  int colour = 0;
};
// FirstFrame, FrameCount and ColourMode as they stand now, clamped to the frame store.
RunRange RangeFromSettings();

// Word offset of cell (row, column) of frame f in WorkFrames, and the row stride, for a packing.
int64_t CellOffset(int colour, int frame, int row, int column);
inline int CellStride(int colour) { return colour ? 320 : 80; }

int64_t RescorePass(const RunRange& range, int entry, int codebookSize, int weighted);
void UndoRescorePass();
// Cells the passes of this process skipped, and the passes that took their cells from the entries' cell lists
// instead of scanning the range, for tests and benchmarks.
int64_t RescoreCellsSkipped();
int64_t RescoreListedPasses();
int64_t FullMatch(const RunRange& range, int codebookSize, int weighted);
