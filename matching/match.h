// Block matching: the block distance, the weight factor, the nearest-entry search and the full matches.
#pragma once
#include <cstdint>

#include "app/state.h"

// Sum over `words` words of the absolute differences of their four bytes (SSE2 where available).
int64_t BlockDistanceWords(const uint32_t* a, const uint32_t* b, int words);
// The portable reference of BlockDistanceWords; both give the same result.
int64_t BlockDistanceScalar(const uint32_t* a, const uint32_t* b, int words);
// Unweighted distance between the cell (r, c) of frame f in WorkFrames and codebook entry e, packing by ColorMode.
int64_t BlockDistance(int frame, int row, int column, int entry);
// The weighted distance for a cell weight level.
int64_t WeightFactor(int weight, int64_t distance);
// Full match of every cell of the processed range: writes IndexMap and CellError, returns the total.
int64_t MatchAllFrames();
// Match of CurrentFrame into PreviewIndexMap and PreviewCellError.
void MatchPreviewFrame();
