// The "Char Hires" conversion: every codebook entry of C64SourceBlocks becomes a C64 hires character (0-bits
// show D021, 1-bits the colour-RAM colour), in two-colour or per-character colour, interlaced or not.
//
// ProcessHires() (declared in c64/modes.h) reads HiresSettings and CodebookSize and writes C64PreparedBlocks,
// C64ResultBlocks, HiresCharset, HiresCharsetA, HiresCharsetB and, in per-character colour, HiresCharColours
// ([0..255] foreground per character, [256] the D021 chosen). Entries at or above CodebookSize and, after a
// two-colour run, the whole of HiresCharColours keep what the last per-character run left there.
#pragma once

// Quantises C64SourceBlocks into C64PreparedBlocks (ordered dither or in-block diffusion, then the nearest
// palette colour), entries below CodebookSize.
void PreditherBlocks();
