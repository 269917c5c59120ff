// "Char Mcol": every codebook entry as a multicolour character over the three shared registers D022, D023,
// D021 and a colour-RAM colour 0..7 of its own.
//
// ProcessMulticolourChar() (c64/modes.h) reads McolSettings, C64SourceBlocks and C64FrameMaps; it writes
// C64PreparedBlocks, C64ResultBlocks, McolCharsetA (non-interlaced charset, or the even pixel columns),
// McolCharsetB (odd columns, interlaced only), McolCharColours (8 + colour per character, then D022, D023,
// D021), and, after a register search, the winning triple into McolSettings.D022 / D023 / D021 so the window
// shows it in its spins. The search draws its progress squares on McolProgressStrip (c64/mode_blocks.h).
#pragma once
#include <cstdint>

constexpr int McolTripleCount = 560;

// Writes C64PreparedBlocks from C64SourceBlocks by McolSettings (dither, diffusion, full quantize, pairs).
void PrepareMulticolourBlocks();
// Total errors of the 560 register triples in enumeration order (D022 < D023 < D021), over the prepared
// blocks and every cell of the processed frames; the register search keeps the first smallest.
void McolRegisterTotals(int64_t totals[McolTripleCount]);
// The triple of enumeration position n.
void McolTriple(int n, int& d022, int& d023, int& d021);
