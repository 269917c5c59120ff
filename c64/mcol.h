// "Char Mcol": every codebook entry as a multicolour character over the three shared registers D022, D023,
// D021 and a colour-RAM colour 0..7 of its own.
//
// ConvertMcol works on what it is given: the page's settings, the entries' RGB blocks, how often the processed
// frames use each entry, the progress strip of the register search (none: no progress shown) and the arrays it
// fills. It writes the prepared and result blocks of entries 0..entries-1, charsetA (non-interlaced charset, or
// the even pixel columns), charsetB (odd columns, interlaced only), charColours (8 + colour per character, then
// D022, D023, D021) and returns the registers it used: the settings' own with "Manual Register setting", else
// the winner of the search. The search also counts the stored error of the used entries at or above `entries`,
// so it reads their prepared and result blocks.
//
// ProcessMulticolourChar() (c64/modes.h) is the page's Process: McolSettings, CodebookSize, C64SourceBlocks
// and the uses in C64FrameMaps in; C64PreparedBlocks, C64ResultBlocks, McolCharsetA, McolCharsetB,
// McolCharColours out, and after a search the winning triple into McolSettings.D022 / D023 / D021 so the
// window shows it in its spins. The search draws its progress squares on McolProgressStrip (c64/mode_blocks.h).
#pragma once
#include <cstdint>
#include <span>

#include "c64/conversion_state.h"
#include "c64/mode_blocks.h"
#include "platform/canvas.h"

constexpr int McolTripleCount = 560;

using McolInput = SearchInput;
// Blocks of MaxEntries x 64 RGB words, character sets of 2048 bytes (one per int32), at least 259 colours.
struct McolTarget {
  std::span<uint32_t> prepared, result;
  std::span<int32_t> charsetA, charsetB, charColours;
};
struct McolRegisters {
  int d022, d023, d021;
};

McolRegisters ConvertMcol(const McolSettingsRecord& settings, const McolInput& input, const McolTarget& target);
// The preparation: dither, diffusion, full quantize and pairs of `source` into `prepared`.
void PrepareMcol(const McolSettingsRecord& settings, int entries, std::span<const uint32_t> source,
                 std::span<uint32_t> prepared);
// Total errors of the 560 register triples in enumeration order (D022 < D023 < D021), over the prepared blocks
// and every cell of the processed frames; the register search keeps the first smallest.
void McolTotals(const McolSettingsRecord& settings, const McolInput& input, const McolTarget& target,
                int64_t totals[McolTripleCount]);

// PrepareMcol and McolTotals over the shared arrays with McolSettings.
void PrepareMulticolourBlocks();
void McolRegisterTotals(int64_t totals[McolTripleCount]);
// The triple of enumeration position n.
void McolTriple(int n, int& d022, int& d023, int& d021);
