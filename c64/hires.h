// The "Char Hires" conversion: every codebook entry becomes a C64 hires character (0-bits show D021, 1-bits the
// colour-RAM colour), in two-colour or per-character colour, interlaced or not.
//
// ConvertHires works on what it is given: the page's settings, the entries' RGB blocks and the arrays it fills.
// It clears the prepared and result blocks and the three character sets, then writes entries 0..entries-1 and, in
// per-character colour, charColours ([0..entries-1] foreground per character, [256] the D021 chosen). Entries at or
// above `entries` and, after a two-colour run, the whole of charColours keep what the last per-character run left
// there.
//
// ProcessHires() (declared in c64/modes.h) is the page's Process: HiresSettings, CodebookSize and C64SourceBlocks
// in; C64PreparedBlocks, C64ResultBlocks, HiresCharset, HiresCharsetA, HiresCharsetB and HiresCharColours out.
// With "Find colours" (FindColours = 1) it first searches the colours by the rendition error of each entry on
// its own (BlockRenditionError, weighted by how often the entry occurs in C64FrameMaps): in two-colour the pair
// D021/D800, which it writes into HiresSettings so the spins show it, and in per-character colour the background
// (unless forced), in place of the search over the fit's distances.
#pragma once
#include <cstdint>
#include <span>

#include "c64/conversion_state.h"

// Where a hires conversion writes: blocks of MaxEntries x 64 RGB words, character sets of 2048 bytes (one per
// int32), at least 257 character colours.
struct HiresTarget {
  std::span<uint32_t> prepared, result;
  std::span<int32_t> charset, charsetA, charsetB, charColours;
};

// `source` holds at least `entries` blocks of 64 RGB words.
void ConvertHires(const HiresSettingsRecord& settings, int entries, std::span<const uint32_t> source,
                  const HiresTarget& target);
// Quantises `source` into `prepared` (ordered dither or in-block diffusion, then the nearest palette colour),
// entries 0..entries-1.
void PreditherHires(const HiresSettingsRecord& settings, int entries, std::span<const uint32_t> source,
                    std::span<uint32_t> prepared);
// The colours the search finds for `settings`: the pair in two-colour, the background (d800 unused) in
// per-character colour. uses[e] is how often entry e occurs; when no entry occurs each counts once.
struct HiresColourChoice {
  int d021, d800;
};
HiresColourChoice FindHiresColours(const HiresSettingsRecord& settings, int entries, std::span<const uint32_t> source,
                                   std::span<const int64_t> uses);
// The rendition error of one block on its own: both 8 x 8 blocks of RGB words in CIE Lab, blurred over 5 x 5
// pixels inside the block (the edge pixels repeated), and the sum of the 64 Lab distances.
double BlockRenditionError(const uint32_t* source, const uint32_t* shown);
// PreditherHires of C64SourceBlocks into C64PreparedBlocks with HiresSettings, entries below CodebookSize.
void PreditherBlocks();
