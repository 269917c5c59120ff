// "Bitmap mode": every codebook entry as one cell of a hires or multicolour bitmap screen.
//
// ConvertBitmap works on what it is given: the page's settings, the entries' RGB blocks, how often the processed
// frames use each entry, the progress strip of the background search (none: no progress shown) and the arrays
// it fills. It clears the prepared and result blocks and the cells, then writes for entries 0..entries-1 the
// prepared blocks (snapped, dithered source), the result blocks, cells (8 bytes per entry), screen (high nibble
// * 16 + low nibble) and, in multicolour, colourRam (colour RAM per entry, [256] the background D021). Without
// "Force D021 value" the multicolour background is searched over the 16 colours, with progress rectangles on the
// strip; ConvertBitmap returns the winner of that search, or -1 when there was none.
//
// ProcessBitmap() (c64/modes.h) is the page's Process: BitmapSettings, CodebookSize, C64SourceBlocks and the
// uses in C64FrameMaps in; C64PreparedBlocks, C64ResultBlocks, BitmapCells, BitmapScreen, BitmapColourRam out,
// the progress on BitmapProgressStrip (c64/mode_blocks.h), and a search's winner in BitmapSearchedD021.
#pragma once
#include <cstdint>
#include <span>

#include "c64/conversion_state.h"
#include "c64/mode_blocks.h"
#include "platform/canvas.h"

using BitmapInput = SearchInput;
// Blocks of MaxEntries x 64 RGB words, 2048 cell bytes and a screen byte per entry (one per int32), at least
// 257 colour-RAM values.
struct BitmapTarget {
  std::span<uint32_t> prepared, result;
  std::span<int32_t> cells, screen, colourRam;
};

int ConvertBitmap(const BitmapSettingsRecord& settings, const BitmapInput& input, const BitmapTarget& target);
// The preparation: pairs (multicolour), dither or diffusion, then the nearest palette colour.
void PrepareBitmap(const BitmapSettingsRecord& settings, int entries, std::span<const uint32_t> source,
                   std::span<uint32_t> prepared);
// Total errors of the multicolour conversion with each background 0..15 over every cell of the processed
// frames, from the prepared blocks; the search keeps the first smallest.
void BitmapTotals(const BitmapSettingsRecord& settings, const BitmapInput& input, const BitmapTarget& target,
                  int64_t totals[16]);

// PrepareBitmap and BitmapTotals over the shared arrays with BitmapSettings.
void PrepareBitmapBlocks();
void BitmapBackgroundTotals(int64_t totals[16]);
