// "Char Mcol 4": every codebook entry as a multicolour character in the four fixed greys black (0), dark grey
// (11), grey (12) and light grey (15), which the player sets as colour RAM 8, D022, D023 and D021.
//
// ConvertMcol4 works on what it is given: the page's settings, the packing the entries were trained in
// (colourMode 0: grey pixels, whose blue byte is the level), the entries' RGB blocks and the arrays it fills. It
// writes the result blocks of entries 0..entries-1 (in GreyPalette colours) and the charsets of the interlace
// setting: charset (pairs of pixels), or charsetA / charsetB (even / odd pixel columns, with flicker reduction
// applied); the sets it fills are cleared first, the others are left alone.
//
// ProcessMulticolour4() (c64/modes.h) is the page's Process: Mcol4Settings, ColourMode, CodebookSize and
// C64SourceBlocks in; C64ResultBlocks, Mcol4Charset, Mcol4CharsetA and Mcol4CharsetB out.
#pragma once
#include <cstdint>
#include <span>

#include "c64/conversion_state.h"

// The luma of core/yuv.h in single precision, nearest integer (ties to even): 0..219.
int GreyLevel(int r, int g, int b);

// Where a multicolour-4 conversion writes: at least `entries` result blocks of 64 RGB words, character sets of
// 2048 bytes (one per int32).
struct Mcol4Target {
  std::span<uint32_t> result;
  std::span<int32_t> charset, charsetA, charsetB;
};
// `source` holds at least `entries` blocks of 64 RGB words.
void ConvertMcol4(const Mcol4SettingsRecord& settings, int colourMode, int entries, std::span<const uint32_t> source,
                  const Mcol4Target& target);
