// "Bitmap mode": every codebook entry as one cell of a hires or multicolour bitmap screen.
//
// ProcessBitmap() (c64/modes.h) reads BitmapSettings, C64SourceBlocks and C64FrameMaps; it writes
// C64PreparedBlocks (snapped, dithered source), C64ResultBlocks, BitmapCells (8 bytes per entry),
// BitmapScreen (high nibble * 16 + low nibble) and, in multicolour, BitmapColourRam (colour RAM per entry, [256]
// the background D021). Without "Force D021 value" the multicolour background is searched over the 16 colours
// with progress rectangles on BitmapProgressStrip (c64/mode_blocks.h).
#pragma once
#include <cstdint>

void PrepareBitmapBlocks();
void ConvertHiresBitmap();
void ConvertMulticolourBitmap(int background);
// Total errors of the multicolour conversion with each background 0..15 over every cell of the processed
// frames, from the prepared blocks; the search keeps the first smallest.
void BitmapBackgroundTotals(int64_t totals[16]);
