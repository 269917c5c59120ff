// Codebook optimization and the compressed exports: after a C64 conversion, entries that look the same on the
// C64 are merged into one slot each, the frame maps are renumbered to those slots, and the converted mode's
// character and colour tables are carried over to the new numbering.
//
//   OptimizeCodebook();            // OptimizedBlocks, OptimizedCount, OptimizedMap and the Optimized* tables
//   SaveOptimizedCodebook();       // the mode's character and colour files
//   SaveOptimizedFrames();         // ".LUT.raw" with "No compression", else the verified ".LUTCOMP.raw"
//
// Which tables and files belong to the conversion just processed is one row of a table, chosen by ConvMode and
// the page's Interlace setting ("Bitmap mode": its Hires setting); see OptimizedModeRow.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "c64/raw_export.h"
#include "core/state.h"

// The optimized copies of the per-entry tables, indexed by slot, same sizes and layouts as the originals.
struct OptimizedTables {
  int32_t OptimizedHiresCharset[2048], OptimizedHiresCharsetA[2048], OptimizedHiresCharsetB[2048];
  int32_t OptimizedHiresCharColours[512];
  int32_t OptimizedMcolCharsetA[2048], OptimizedMcolCharsetB[2048];
  int32_t OptimizedMcolCharColours[512];
  int32_t OptimizedMcol4CharsetA[2048], OptimizedMcol4CharsetB[2048], OptimizedMcol4Charset[2048];
  int32_t OptimizedBitmapCells[2048];
  int32_t OptimizedBitmapScreen[256];
  int32_t OptimizedBitmapColourRam[257];
};
extern OptimizedTables OptimizedData;
inline constexpr auto& OptimizedHiresCharset = OptimizedData.OptimizedHiresCharset;
inline constexpr auto& OptimizedHiresCharsetA = OptimizedData.OptimizedHiresCharsetA;
inline constexpr auto& OptimizedHiresCharsetB = OptimizedData.OptimizedHiresCharsetB;
inline constexpr auto& OptimizedHiresCharColours = OptimizedData.OptimizedHiresCharColours;
inline constexpr auto& OptimizedMcolCharsetA = OptimizedData.OptimizedMcolCharsetA;
inline constexpr auto& OptimizedMcolCharsetB = OptimizedData.OptimizedMcolCharsetB;
inline constexpr auto& OptimizedMcolCharColours = OptimizedData.OptimizedMcolCharColours;
inline constexpr auto& OptimizedMcol4CharsetA = OptimizedData.OptimizedMcol4CharsetA;
inline constexpr auto& OptimizedMcol4CharsetB = OptimizedData.OptimizedMcol4CharsetB;
inline constexpr auto& OptimizedMcol4Charset = OptimizedData.OptimizedMcol4Charset;
inline constexpr auto& OptimizedBitmapCells = OptimizedData.OptimizedBitmapCells;
inline constexpr auto& OptimizedBitmapScreen = OptimizedData.OptimizedBitmapScreen;
inline constexpr auto& OptimizedBitmapColourRam = OptimizedData.OptimizedBitmapColourRam;

// The eight conversion results, in the order of their "Mode" texts.
enum OptimizedModeRow : int {
  Mcol4InterlacedRow,
  Mcol4NonLacedRow,
  McolCharInterlacedRow,
  McolCharNonLacedRow,
  HiresCharInterlacedRow,
  HiresCharNonLacedRow,
  HiresBitmapRow,
  McolBitmapRow,
};
constexpr int OptimizedModeRowCount = 8;

// The row of the conversion last processed, and its "Mode" text ("MCol4 Interlaced", ...).
int CurrentModeRow();
const char* ModeRowText(int row);

// Sets every optimized table, OptimizedBlocks and OptimizedCount to zero.
void ClearOptimizedTables();
// The merge of one conversion: entries 0 .. entries-1 whose pictures are equal share the lowest slot.
struct EntryMerge {
  int count = 0;                  // slots used
  int firstEntry[MaxEntries];     // the entry each slot was opened for
  int slotOfEntry[MaxEntries];    // every entry's slot; count for a picture without one (only at or above entries)
};
// Merges by the pictures (MaxEntries x 64 RGB words) into `slots` (the same size: the slots' pictures, the rest
// zero). `entries` is clamped to 1 .. MaxEntries.
void MergeEntries(int entries, std::span<const uint32_t> pictures, std::span<uint32_t> slots, EntryMerge& merge);
// Every code of `maps` renumbered to its entry's slot into `renumbered` (codes outside 0..255: merge.count).
void RenumberMaps(const EntryMerge& merge, std::span<const int32_t> maps, std::span<int32_t> renumbered);
// MergeEntries of the entries 0 .. CodebookSize-1 by their C64ResultBlocks picture into OptimizedBlocks and
// OptimizedCount, the current mode's tables copied to the slots, and frames 0 .. FrameCount-1 of C64FrameMaps
// renumbered into OptimizedMap.
void OptimizeCodebook();

// The cores of the two saves: they write their files for `path` and report what happened. The frames save
// refuses (writes nothing) when the compressed stream does not decode back to the maps.
SaveReport WriteOptimizedCodebook(const std::string& path);
SaveReport WriteOptimizedFrames(const std::string& path);
// Why the frames save would refuse, empty when it writes.
std::string OptimizedFramesRefusal();
// The buttons' saves: the requester and the core. The frames save reports its refusal before the requester
// opens. Nothing when the requester was cancelled.
extern const SaveProcedure OptimizedCodebookSave;
std::optional<SaveReport> AskAndSaveOptimizedFrames();
// The same, as the text to show (empty when cancelled).
std::string SaveOptimizedCodebook();
std::string SaveOptimizedFrames();
