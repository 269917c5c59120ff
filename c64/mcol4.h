// "Char Mcol 4": every codebook entry as a multicolour character in the four fixed greys black (0), dark grey
// (11), grey (12) and light grey (15), which the player sets as colour RAM 8, D022, D023 and D021.
//
// ProcessMulticolour4() (c64/modes.h) reads Mcol4Settings and C64SourceBlocks and writes C64ResultBlocks
// (in GreyPalette colours) and the charsets of the current interlace setting: Mcol4Charset (pairs of pixels),
// or Mcol4CharsetA / Mcol4CharsetB (even / odd pixel columns, with flicker reduction applied).
#pragma once

// The luma of core/yuv.h in single precision, nearest integer (ties to even): 0..219.
int GreyLevel(int r, int g, int b);
void PackMcol4Interlaced();
void PackMcol4();
