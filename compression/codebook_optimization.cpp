// Codebook optimization and the compressed exports (see codebook_optimization.h).
#include "compression/codebook_optimization.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "c64/conversion_state.h"
#include "c64/raw_export.h"
#include "compression/compression_state.h"
#include "compression/schemes.h"
#include "core/checks.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "platform/platform_state.h"

OptimizedTables OptimizedData;
[[maybe_unused]] const bool optimizedJoined = JoinWorkspace<OptimizedData>("OptimizedData");

namespace {

// One per-entry table of a mode and its optimized copy. perSlot is 8 for character tables (8 row bytes per
// entry) and 1 for colour tables; shared entries are colour registers stored behind the 256 entries.
struct TableCopy {
  const int32_t* source;
  int32_t* optimized;
  // Number of int32_t values cleared before packing. It can exceed what is exported: McolColours
  // clears 512 but its file holds 259.
  int capacity;
  int perSlot;
  // Index and number of the shared values, which are copied to the same index; a count of 0 means
  // the table has none.
  int sharedFirst = 0, sharedCount = 0;
};

struct ModeFile {
  const char* suffix;
  const int32_t* optimized;
  // Number of table values written; each becomes one byte of the file.
  int bytes;
  bool onlyWithColourRam = false;  // hires characters: not written in "Two color mode"
};

// One conversion mode: the tables that are packed together and the files they are saved as. Array
// elements past tableCount or fileCount hold null pointers, so loops have to stop at the counts.
struct ModeRow {
  const char* text;
  TableCopy tables[3];
  int tableCount;
  ModeFile files[3];
  int fileCount;
};

constexpr TableCopy Mcol4A{Mcol4CharsetA, OptimizedMcol4CharsetA, 2048, 8};
constexpr TableCopy Mcol4B{Mcol4CharsetB, OptimizedMcol4CharsetB, 2048, 8};
constexpr TableCopy Mcol4One{Mcol4Charset, OptimizedMcol4Charset, 2048, 8};
constexpr TableCopy McolA{McolCharsetA, OptimizedMcolCharsetA, 2048, 8};
constexpr TableCopy McolB{McolCharsetB, OptimizedMcolCharsetB, 2048, 8};
constexpr TableCopy McolColours{McolCharColours, OptimizedMcolCharColours, 512, 1, 256, 3};
constexpr TableCopy HiresA{HiresCharsetA, OptimizedHiresCharsetA, 2048, 8};
constexpr TableCopy HiresB{HiresCharsetB, OptimizedHiresCharsetB, 2048, 8};
constexpr TableCopy HiresOne{HiresCharset, OptimizedHiresCharset, 2048, 8};
constexpr TableCopy HiresColours{HiresCharColours, OptimizedHiresCharColours, 512, 1, 256, 1};
constexpr TableCopy Cells{BitmapCells, OptimizedBitmapCells, 2048, 8};
constexpr TableCopy Screen{BitmapScreen, OptimizedBitmapScreen, 256, 1};
constexpr TableCopy ColourRam{BitmapColourRam, OptimizedBitmapColourRam, 257, 1, 256, 1};

// CurrentModeRow returns an index into this table, so the rows must keep the order of the row
// constants. The non-laced "Mcol Char" row uses set A as its only set, while the hires and MCol4
// rows have a separate table for that case. The colour files are as long as the entries plus
// shared registers: 256 + 3 = 259 and 256 + 1 = 257.
constexpr ModeRow kModeRows[OptimizedModeRowCount] = {
    {"MCol4 Interlaced", {Mcol4A, Mcol4B}, 2,
     {{".lace1.raw", OptimizedMcol4CharsetA, 2048}, {".lace2.raw", OptimizedMcol4CharsetB, 2048}}, 2},
    {"MCol4 Non-Laced", {Mcol4One}, 1, {{".nonlace.raw", OptimizedMcol4Charset, 2048}}, 1},
    {"Mcol Char Interlaced", {McolA, McolB, McolColours}, 3,
     {{".lace1.raw", OptimizedMcolCharsetA, 2048},
      {".lace2.raw", OptimizedMcolCharsetB, 2048},
      {".d800.raw", OptimizedMcolCharColours, 259}},
     3},
    {"Mcol Char Non-Laced", {McolA, McolColours}, 2,
     {{".char.raw", OptimizedMcolCharsetA, 2048}, {".d800.raw", OptimizedMcolCharColours, 259}}, 2},
    {"Hires Char Interlaced", {HiresA, HiresB, HiresColours}, 3,
     {{".lace1.raw", OptimizedHiresCharsetA, 2048},
      {".lace2.raw", OptimizedHiresCharsetB, 2048},
      {".d800.raw", OptimizedHiresCharColours, 257, true}},
     3},
    {"Hires Char Non-Laced", {HiresOne, HiresColours}, 2,
     {{".char.raw", OptimizedHiresCharset, 2048}, {".d800.raw", OptimizedHiresCharColours, 257, true}}, 2},
    {"Hires Bitmap", {Cells, Screen}, 2,
     {{".char.raw", OptimizedBitmapCells, 2048}, {".coldat.raw", OptimizedBitmapScreen, 256}}, 2},
    {"Mcol Bitmap", {Cells, Screen, ColourRam}, 3,
     {{".char.raw", OptimizedBitmapCells, 2048},
      {".coldat.raw", OptimizedBitmapScreen, 256},
      {".d800.raw", OptimizedBitmapColourRam, 257}},
     3},
};

// Taking the array by reference keeps its size, so sizeof covers the whole table; a plain pointer
// does not compile here.
template <typename T, size_t N>
void Zero(T (&a)[N]) {
  std::memset(a, 0, sizeof(a));
}

const uint32_t* Picture(const uint32_t* blocks, int index) { return blocks + size_t(index) * ColourBlockWords; }

// Only pictures equal in every word count as the same; there is no tolerance for near matches.
bool SamePicture(const uint32_t* a, const uint32_t* b) {
  return std::memcmp(a, b, ColourBlockWords * sizeof(uint32_t)) == 0;
}

// The lowest slot of 0 .. count-1 of `slots` showing the picture, or count when none does.
int SlotOf(const uint32_t* slots, const uint32_t* picture, int count) {
  for (int k = 0; k < count; ++k)
    if (SamePicture(Picture(slots, k), picture)) return k;
  return count;
}

// Moves one entry in all tables of the mode, so its character rows and colours stay at the same
// slot number. Entry 10 going to slot 3 copies values 80..87 to 24..31 in a table with perSlot 8,
// and value 10 to 3 in one with perSlot 1.
void CopyEntryTables(const ModeRow& row, int entry, int slot) {
  for (int t = 0; t < row.tableCount; ++t) {
    const TableCopy& table = row.tables[t];
    std::memcpy(table.optimized + slot * table.perSlot, table.source + entry * table.perSlot,
                size_t(table.perSlot) * sizeof(int32_t));
  }
}

// Keeps the number of map frames within the arrays; a FrameCount of 0 is treated as one frame.
int RangeFrames() { return std::clamp(FrameCount.load(), 1, MaxFrames); }

}  // namespace

int CurrentModeRow() {
  switch (ConvMode) {
    case ConvPage::Mcol:
      return McolSettings.Interlace ? McolCharInterlacedRow : McolCharNonLacedRow;
    case ConvPage::Hires:
      return HiresSettings.Interlace ? HiresCharInterlacedRow : HiresCharNonLacedRow;
    case ConvPage::Bitmap:
      return BitmapSettings.Hires ? HiresBitmapRow : McolBitmapRow;
    case ConvPage::Mcol4:
      // Leaves the switch for the final return, which also serves as the result for a value that
      // matches no case.
      break;
  }
  return Mcol4Settings.Interlace ? Mcol4InterlacedRow : Mcol4NonLacedRow;
}

const char* ModeRowText(int row) { return kModeRows[std::clamp(row, 0, OptimizedModeRowCount - 1)].text; }

// Empties the tables of all modes, unlike OptimizeCodebook, which clears only those of the current
// one. OptimizedMap is not touched, so its old slot numbers no longer refer to anything after this
// call.
void ClearOptimizedTables() {
  Zero(OptimizedHiresCharset);
  Zero(OptimizedHiresCharsetA);
  Zero(OptimizedHiresCharsetB);
  Zero(OptimizedHiresCharColours);
  Zero(OptimizedMcolCharsetA);
  Zero(OptimizedMcolCharsetB);
  Zero(OptimizedMcolCharColours);
  Zero(OptimizedMcol4CharsetA);
  Zero(OptimizedMcol4CharsetB);
  Zero(OptimizedMcol4Charset);
  Zero(OptimizedBitmapCells);
  Zero(OptimizedBitmapScreen);
  Zero(OptimizedBitmapColourRam);
  Zero(OptimizedBlocks);
  OptimizedCount = 0;
}

// Keeps the first entry of each distinct picture, in order of appearance. Pictures A, B, A, C give
// slots A, B, C, a count of 3, firstEntry 0, 1, 3 and slotOfEntry 0, 1, 0, 2. The slots are
// cleared before the pictures are read, so the two spans must not overlap.
void MergeEntries(int entries, std::span<const uint32_t> pictures, std::span<uint32_t> slots, EntryMerge& merge) {
  // Both spans must hold MaxEntries pictures however small `entries` is, because the last loop
  // looks up every one of them.
  PELKORA_ASSERT(pictures.size() == size_t(MaxEntries) * ColourBlockWords && slots.size() == pictures.size());
  entries = std::clamp(entries, 1, MaxEntries);
  std::fill(slots.begin(), slots.end(), 0u);
  auto open = [&](int entry, int slot) {
    std::copy_n(Picture(pictures.data(), entry), ColourBlockWords, slots.begin() + size_t(slot) * ColourBlockWords);
    merge.firstEntry[slot] = entry;
  };
  // Entry 0 has nothing before it to match, so it opens slot 0 without a search. The count is
  // therefore at least 1.
  open(0, 0);
  int n = 1;
  for (int e = 1; e < entries; ++e) {
    // SlotOf returns n when none of the n open slots shows the picture, so a smaller result marks
    // a duplicate.
    if (SlotOf(slots.data(), Picture(pictures.data(), e), n) < n) continue;
    open(e, n++);
  }
  // Set before the lookup below, which gives an entry at or above `entries` the slot of an equal
  // picture if there is one, and otherwise this count as "no slot".
  merge.count = n;
  // Every entry, also those at or above `entries`, is looked up once; the cells then only index the table.
  for (int e = 0; e < MaxEntries; ++e) merge.slotOfEntry[e] = SlotOf(slots.data(), Picture(pictures.data(), e), n);
}

// Replaces entry numbers by slot numbers. With the slots 0, 1, 0, 2 and a count of 3, the cells 2,
// 3, 1, -1 become 0, 2, 1, 3: a number outside the codebook turns into the count, one past the
// last used slot.
void RenumberMaps(const EntryMerge& merge, std::span<const int32_t> maps, std::span<int32_t> renumbered) {
  PELKORA_ASSERT(renumbered.size() >= maps.size());
  for (size_t i = 0; i < maps.size(); ++i) {
    const int e = maps[i];
    renumbered[i] = e >= 0 && e < MaxEntries ? merge.slotOfEntry[e] : merge.count;
  }
}

// Packs the current mode's tables and renumbers the maps to suit. Entries are compared by their
// rendered pictures in C64ResultBlocks, not by table bytes, so two entries with different bytes
// but the same picture share a slot and the first one's bytes are kept. The tables and the map
// belong together: exporting one from before a run with the other from after it would show wrong
// characters.
void OptimizeCodebook() {
  const ModeRow& row = kModeRows[CurrentModeRow()];
  for (int t = 0; t < row.tableCount; ++t)
    std::fill(row.tables[t].optimized, row.tables[t].optimized + row.tables[t].capacity, 0);

  EntryMerge merge;
  MergeEntries(CodebookSize.load(), C64ResultBlocks, OptimizedBlocks, merge);
  for (int k = 0; k < merge.count; ++k) CopyEntryTables(row, merge.firstEntry[k], k);
  for (int t = 0; t < row.tableCount; ++t) {
    const TableCopy& table = row.tables[t];
    // Shared registers belong to no entry, so they keep their index however far the entries in
    // front of them shrink.
    for (int i = table.sharedFirst; i < table.sharedFirst + table.sharedCount; ++i) table.optimized[i] = table.source[i];
  }
  OptimizedCount = merge.count;
  const size_t cells = size_t(RangeFrames()) * CellsPerFrame;
  // Only the cells of the processed range are renumbered; anything behind them in OptimizedMap
  // stays as it was.
  RenumberMaps(merge, {C64FrameMaps, cells}, {OptimizedMap, cells});
}

namespace {

// The mode's files: hires characters write no colour file in "Two color mode".
std::vector<const ModeFile*> CurrentModeFiles() {
  const ModeRow& row = kModeRows[CurrentModeRow()];
  std::vector<const ModeFile*> files;
  // Only the colour files of the two hires character rows carry the flag, so the hires setting has
  // no effect on other modes. The pointers stay valid because kModeRows is a constant with static
  // storage.
  for (int i = 0; i < row.fileCount; ++i)
    if (!row.files[i].onlyWithColourRam || !HiresSettings.TwoColour) files.push_back(&row.files[i]);
  return files;
}

SaveRequest OptimizedCodebookRequest() {
  std::vector<std::string> suffixes;
  // The request and WriteOptimizedCodebook take their files from the same list, so the names asked
  // about are the names written as long as the settings do not change in between.
  for (const ModeFile* file : CurrentModeFiles()) suffixes.push_back(file->suffix);
  return {"Choose Location to save C64 optimized codebook", RawFilePattern, suffixes};
}

SaveRequest OptimizedFramesRequest() {
  if (CompressionMethod == NoCompression)
    return {"Choose Location to save C64 Optimized LUT data", RawFilePattern, {".LUT.raw"}};
  return {"Choose Location to save C64 BRLE compressed LUT data", RawFilePattern, {".LUTCOMP.raw"}};
}

// A cancelled save gives an empty text, which sets it apart from a save that has something to
// report.
std::string TextOf(const std::optional<SaveReport>& report) { return report ? SaveReportText(*report) : ""; }

}  // namespace

SaveReport WriteOptimizedCodebook(const std::string& path) {
  SaveReport report;
  for (const ModeFile* file : CurrentModeFiles())
    WriteRawFile(report, path + file->suffix, LowBytes(file->optimized, file->bytes));
  return report;
}

std::string OptimizedFramesRefusal() {
  std::string fault;
  // An empty result means the export may go ahead. Uncompressed maps have no stream to decode, so
  // they return before the check.
  if (CompressionMethod == NoCompression || VerifyCompressedStream(&fault)) return "";
  return "the compressed frames do not decode back (" + fault + ")";
}

SaveReport WriteOptimizedFrames(const std::string& path) {
  SaveReport report;
  if (CompressionMethod == NoCompression) {
    // Uses the same frame clamp as OptimizeCodebook, so for an unchanged FrameCount exactly the
    // renumbered frames are written.
    WriteRawFile(report, path + ".LUT.raw", LutBytes(OptimizedMap, RangeFrames()));
    return report;
  }
  // Checked again although AskAndSaveOptimizedFrames has done so, because this function can also
  // be called directly through OptimizedFramesSave, without that first check.
  report.refused = OptimizedFramesRefusal();
  if (!report.refused.empty()) return report;
  // Wrapping offsets only add a note; the file is still written.
  if (CompressedOffsetsWrap()) report.note = "Offsets past 65,535 bytes wrap: later frames' offsets are ambiguous.";
  WriteRawFile(report, path + ".LUTCOMP.raw",
               std::vector<uint8_t>(CompressedStream, CompressedStream + CompressedSize));
  return report;
}

const SaveProcedure OptimizedCodebookSave = {OptimizedCodebookRequest, WriteOptimizedCodebook};
const SaveProcedure OptimizedFramesSave = {OptimizedFramesRequest, WriteOptimizedFrames};

std::optional<SaveReport> AskAndSaveOptimizedFrames() {
  // A stream that does not decode back would play wrong frames on the C64: refused before the requester opens.
  SaveReport refusal;
  refusal.refused = OptimizedFramesRefusal();
  // A refusal is returned as a report, not as nothing, so the caller can tell it from a cancelled
  // requester and show the reason.
  if (!refusal.refused.empty()) return refusal;
  return AskAndSave(OptimizedFramesSave);
}

std::string SaveOptimizedCodebook() { return TextOf(AskAndSave(OptimizedCodebookSave)); }
std::string SaveOptimizedFrames() { return TextOf(AskAndSaveOptimizedFrames()); }
