// Training-block extraction: every grid-aligned 8 x 8 cell of a run's frames, in the run's packing, kept once
// in TrainingPool in the order first seen (frame, then row, then column). Duplicates are found through a hash
// set over the block words; the pool is the same, block for block and in the same order, as a linear scan
// comparing each cell with every pool block so far.
//
// Draws one progress step per frame when the range has more than 10 frames, writes "Blocks Extracted:<n>" to
// status field 8, and clears the progress strip at the end. Caller holds StateLock.
#pragma once
#include <atomic>
#include <string>

#include "matching/rescore.h"

// A pool block index uniform in 0 .. TrainingPoolCount - 1 (block 0 when the pool is empty).
int RandomPoolBlock();

// Status field 8 after extraction.
std::string BlocksExtractedText(int count);
// `abort` (may be null) ends the extraction early between two frames. While a STOP is pending field 8 is left
// alone (it says the run is stopping).
void ExtractTrainingPool(const RunRange& range, const std::atomic<bool>* abort = nullptr);
