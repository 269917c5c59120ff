// Process-wide state of Pelkora: every array with its fixed capacity, every setting with its default, and the
// constant tables. Everything is created once by InitState() and lives until the process ends; procedures read
// and write it directly by name.
//
// Each subsystem's part is one record whose member initializers are its start-up values; the names the code uses
// are references to the members, so ResetState() restores a whole subsystem by rebuilding its record. State a
// subsystem keeps to itself lives in a record of its own file, registered with RegisterState().
//
// Threads: settings and request flags that the optimizer thread reads are std::atomic. The arrays are plain
// memory guarded by StateLock (core/state_lock.h): the optimizer holds it across an iteration, every window
// command that touches the arrays takes it. The large arrays are anonymous mappings, so pages that are never
// written never become resident.
#pragma once
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/choices.h"

// ---- geometry and capacities ----
constexpr int FrameWidth = 320;
constexpr int FrameHeight = 200;
constexpr int FramePixels = FrameWidth * FrameHeight;  // 64,000 words per colour frame
constexpr int GreyFrameWords = FramePixels / 4;        // 16,000 words per grayscale frame
constexpr int CellColumns = 40;
constexpr int CellRows = 25;
constexpr int CellsPerFrame = CellColumns * CellRows;  // 1000
constexpr int MaxFrames = 256;
constexpr int MaxEntries = 256;
constexpr int ColourBlockWords = 64;
constexpr int GreyBlockWords = 16;
constexpr int MaxTrainingBlocks = 256000;
// Column phases of a rescoring pass: one per core, at least four, at most one per cell column.
constexpr int MaxPhases = CellColumns;
constexpr int WeightFrames = 512;

// ---- pixel words ----
// RGB word 0x00RRGGBB; grey word: four lumas, leftmost pixel in bits 24..31.
constexpr uint32_t RgbWord(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }
inline int RedOf(uint32_t w) { return (w >> 16) & 255; }
inline int GreenOf(uint32_t w) { return (w >> 8) & 255; }
inline int BlueOf(uint32_t w) { return w & 255; }
// Luma of pixel `lane` (0 leftmost .. 3) of a grey word.
inline int GreyByte(uint32_t word, int lane) { return int(word >> (24 - 8 * lane)) & 255; }
// 0.257 R + 0.504 G + 0.098 B, nearest integer with ties to even, truncated to 8 bits.
int LumaOf(uint32_t rgb);
// Words per block and per frame of the current packing.
inline int BlockWordsFor(int colourMode) { return colourMode ? ColourBlockWords : GreyBlockWords; }
inline int FrameWordsFor(int colourMode) { return colourMode ? FramePixels : GreyFrameWords; }

// ---- the FrameStore and the large per-frame arrays: anonymous mappings (zero-filled, reset by dropping pages) ----
extern uint32_t* LoadedFrames;     // 256 x 64000 RGB words
extern uint32_t* SourceFrames;     // 256 x 64000 RGB words
extern uint32_t* WorkFrames;       // colour: 256 x 64000 RGB words; grayscale: frame stride 16,000 grey words
extern int32_t* IndexMap;          // 256 x 1000
extern int32_t* CellError;         // 256 x 1000
extern int32_t* BlockWeights;      // 512 x 1000
extern uint32_t* TrainingPool;     // 256,000 blocks of up to 64 words
extern int32_t* UnpackedCodebook;  // 65,536
extern int64_t* LbgSums;           // 65,536
extern int32_t* C64FrameMaps;      // 256 x 1000
extern int32_t* OptimizedMap;      // 256 x 1000
extern int32_t* CellCodes;         // 256 x 1000

struct Candidate {
  int32_t entry;
  int32_t score;
};

// Late-acceptance history, kept as a ring over the absolute positions of the flat array of 100,000,001 records.
// Holds the last LahcRingSize records; positions never written in the current run read 0 (see optimizer/).
constexpr int64_t LahcRingSize = 16384;

// What the maps were last matched against: the codebook (all entries), packing and weighting of the latest
// full match, and the frames whose IndexMap and CellError hold their cells' exact scores under them.
// MatchFrames records it (starting afresh when the codebook, packing or weighting differ); the rescoring
// passes keep it up to date and skip cells with it (matching/rescore.h).
struct MatchedState {
  uint32_t codebook[MaxEntries * ColourBlockWords];
  int colour = -1, weighted = 0;
  std::bitset<MaxFrames> frames;
  int64_t restarts = 0;  // how often it started afresh
};

// ---- the trained result and the optimizer's scratch arrays ----
struct TrainingArrays {
  uint32_t Codebook[MaxEntries * ColourBlockWords];
  int32_t PreviewIndexMap[CellsPerFrame];
  int32_t PreviewCellError[CellsPerFrame];
  int64_t LahcHistory[LahcRingSize];
  uint32_t BlockBuffer[ColourBlockWords];
  uint32_t SlideBlock[ColourBlockWords];
  int32_t SlideBytes[128];
  Candidate ClosestTable[MaxEntries];
  int32_t LbgCounts[MaxEntries];
};
extern TrainingArrays TrainingData;
inline constexpr auto& Codebook = TrainingData.Codebook;
inline constexpr auto& PreviewIndexMap = TrainingData.PreviewIndexMap;
inline constexpr auto& PreviewCellError = TrainingData.PreviewCellError;
inline constexpr auto& LahcHistory = TrainingData.LahcHistory;
inline constexpr auto& BlockBuffer = TrainingData.BlockBuffer;
inline constexpr auto& SlideBlock = TrainingData.SlideBlock;
inline constexpr auto& SlideBytes = TrainingData.SlideBytes;
inline constexpr auto& ClosestTable = TrainingData.ClosestTable;
inline constexpr auto& LbgCounts = TrainingData.LbgCounts;

// Pixel (x, y) of codebook entry e as an RGB word in a packing; grey entries give grey pixels.
inline uint32_t EntryPixel(int colourMode, int e, int x, int y) {
  if (colourMode) return Codebook[e * ColourBlockWords + y * 8 + x];
  const int v = GreyByte(Codebook[e * GreyBlockWords + y * 2 + x / 4], x % 4);
  return RgbWord(v, v, v);
}

// ---- scratch arrays of matching and preview ----
struct MatchingArrays {
  Candidate FullMatchCandidates[MaxEntries];
  Candidate PreviewCandidates[MaxEntries];
  Candidate WorkerCandidates[MaxPhases][MaxEntries];
  MatchedState LastMatch;
  uint32_t PreviewFrameBuffer[FramePixels];
  uint32_t CodebookPreviewBuffer[MaxEntries * ColourBlockWords];
};
extern MatchingArrays MatchingData;
inline constexpr auto& FullMatchCandidates = MatchingData.FullMatchCandidates;
inline constexpr auto& PreviewCandidates = MatchingData.PreviewCandidates;
inline constexpr auto& WorkerCandidates = MatchingData.WorkerCandidates;
inline constexpr auto& LastMatch = MatchingData.LastMatch;
inline constexpr auto& PreviewFrameBuffer = MatchingData.PreviewFrameBuffer;
inline constexpr auto& CodebookPreviewBuffer = MatchingData.CodebookPreviewBuffer;

// ---- the C64 conversion: arrays, and the settings record of each page (reset when the window opens) ----
struct Mcol4SettingsRecord {
  int Interlace = 0, XFlicker = 0, YFlicker = 0, DitherOn = 1, DitherStrength = 2;
  Dither DitherKind = Dither::Negative;
  int FrameDelay = 3;
};
struct McolSettingsRecord {
  int Interlace = 0, XFlicker = 0, YFlicker = 0, DitherOn = 1, DitherStrength = 2;
  Dither DitherKind = Dither::Negative;
  int FrameDelay = 3, ManualRegisters = 0, D022 = 0, D023 = 0, D021 = 0, FullQuantize = 1, YuvMode = 1;
};
struct HiresSettingsRecord {
  int Interlace = 0, XFlicker = 0, YFlicker = 0, DitherOn = 1, DitherStrength = 2;
  Dither DitherKind = Dither::Negative;
  int FrameDelay = 3, TwoColour = 1, D021 = 15, D800 = 0, ForceD021 = 0, ForcedD021 = 0, Predither = 1, YuvMode = 1;
};
struct BitmapSettingsRecord {
  int Hires = 0, DitherOn = 1, DitherStrength = 2;
  Dither DitherKind = Dither::Negative;
  int ForceD021 = 0, ForcedD021 = 0, YuvMode = 1;
};
struct ConversionArrays {
  uint32_t C64SourceBlocks[MaxEntries * 64];
  uint32_t C64PreparedBlocks[MaxEntries * 64];
  uint32_t C64ResultBlocks[MaxEntries * 64];
  uint8_t PrgImage[65536];
  int32_t HiresCharset[2048], HiresCharsetA[2048], HiresCharsetB[2048];
  int32_t HiresCharColours[512];
  int32_t McolCharsetA[2048], McolCharsetB[2048];
  int32_t McolCharColours[512];
  int32_t Mcol4CharsetA[2048], Mcol4CharsetB[2048], Mcol4Charset[2048];
  int32_t BitmapCells[2048];
  int32_t BitmapScreen[256];
  int32_t BitmapColourRam[257];
  // What the window resets on each opening (ResetConversionSettings).
  struct PageSettings {
    Mcol4SettingsRecord Mcol4Settings;
    McolSettingsRecord McolSettings;
    HiresSettingsRecord HiresSettings;
    BitmapSettingsRecord BitmapSettings;
    ConvPage ConvMode = ConvPage::Mcol4;
    int Processed = 0;
  } Pages;
  int ConvFrame = 0;
  // After an automatic background search: the winner, which the window shows in its "Force D021 value" spin
  // without changing the ForcedD021 setting. A hires or forced Process leaves it; operating the spin, the
  // window's next "Process" of the page (which makes the shown colour the setting) or opening the window sets it
  // back to -1.
  int BitmapSearchedD021 = -1;
};
extern ConversionArrays ConversionData;
inline constexpr auto& C64SourceBlocks = ConversionData.C64SourceBlocks;
inline constexpr auto& C64PreparedBlocks = ConversionData.C64PreparedBlocks;
inline constexpr auto& C64ResultBlocks = ConversionData.C64ResultBlocks;
inline constexpr auto& PrgImage = ConversionData.PrgImage;
inline constexpr auto& HiresCharset = ConversionData.HiresCharset;
inline constexpr auto& HiresCharsetA = ConversionData.HiresCharsetA;
inline constexpr auto& HiresCharsetB = ConversionData.HiresCharsetB;
inline constexpr auto& HiresCharColours = ConversionData.HiresCharColours;
inline constexpr auto& McolCharsetA = ConversionData.McolCharsetA;
inline constexpr auto& McolCharsetB = ConversionData.McolCharsetB;
inline constexpr auto& McolCharColours = ConversionData.McolCharColours;
inline constexpr auto& Mcol4CharsetA = ConversionData.Mcol4CharsetA;
inline constexpr auto& Mcol4CharsetB = ConversionData.Mcol4CharsetB;
inline constexpr auto& Mcol4Charset = ConversionData.Mcol4Charset;
inline constexpr auto& BitmapCells = ConversionData.BitmapCells;
inline constexpr auto& BitmapScreen = ConversionData.BitmapScreen;
inline constexpr auto& BitmapColourRam = ConversionData.BitmapColourRam;
inline constexpr auto& Mcol4Settings = ConversionData.Pages.Mcol4Settings;
inline constexpr auto& McolSettings = ConversionData.Pages.McolSettings;
inline constexpr auto& HiresSettings = ConversionData.Pages.HiresSettings;
inline constexpr auto& BitmapSettings = ConversionData.Pages.BitmapSettings;
inline constexpr auto& ConvMode = ConversionData.Pages.ConvMode;
inline constexpr auto& Processed = ConversionData.Pages.Processed;
inline constexpr auto& ConvFrame = ConversionData.ConvFrame;
inline constexpr auto& BitmapSearchedD021 = ConversionData.BitmapSearchedD021;
// The four page records, ConvMode and Processed at their start-up values.
void ResetConversionSettings();

// ---- compression and byte usage ----
struct CompressionArrays {
  uint32_t OptimizedBlocks[MaxEntries * 64];
  uint8_t CompressedStream[307200];
  int32_t FrameCodeSizes[MaxFrames];
  uint8_t FrameCode[1200];
  int32_t ByteCounts[256];
  int32_t RangeByteCounts[256];
  int CompressionMethod = 0, CompressionFrame = 0, CompressedSize = 0, OptimizedCount = 0;
};
extern CompressionArrays CompressionData;
inline constexpr auto& OptimizedBlocks = CompressionData.OptimizedBlocks;
inline constexpr auto& CompressedStream = CompressionData.CompressedStream;
inline constexpr auto& FrameCodeSizes = CompressionData.FrameCodeSizes;
inline constexpr auto& FrameCode = CompressionData.FrameCode;
inline constexpr auto& ByteCounts = CompressionData.ByteCounts;
inline constexpr auto& RangeByteCounts = CompressionData.RangeByteCounts;
inline constexpr auto& CompressionMethod = CompressionData.CompressionMethod;
inline constexpr auto& CompressionFrame = CompressionData.CompressionFrame;
inline constexpr auto& CompressedSize = CompressionData.CompressedSize;
inline constexpr auto& OptimizedCount = CompressionData.OptimizedCount;

// ---- constant tables ----
inline constexpr int C64PaletteR[16] = {0, 255, 104, 112, 111, 88, 53, 184, 111, 67, 154, 68, 108, 154, 108, 149};
inline constexpr int C64PaletteG[16] = {0, 255, 55, 164, 61, 141, 40, 199, 79, 57, 103, 68, 108, 210, 94, 149};
inline constexpr int C64PaletteB[16] = {0, 255, 43, 178, 134, 67, 121, 111, 37, 0, 89, 68, 108, 132, 181, 149};
// White (1) included, every colour but the three greys is black.
inline constexpr int GreyPaletteR[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 68, 108, 0, 0, 149};
inline constexpr auto& GreyPaletteG = GreyPaletteR;
inline constexpr auto& GreyPaletteB = GreyPaletteR;
inline constexpr int DitherMatrix1[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
inline constexpr int DitherMatrix2[16] = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};
inline constexpr int DitherMatrix3[16] = {0, 2, 0, 2, 3, 1, 3, 1, 0, 2, 0, 2, 3, 1, 3, 1};
namespace palette_yuv {
using X = long double;
// Nearest integer, ties to even, of a positive value.
constexpr int RoundHalfEven(X v) {
  const long long whole = static_cast<long long>(v);
  const X fraction = v - X(whole);
  return int(fraction > X(0.5) || (fraction == X(0.5) && whole % 2) ? whole + 1 : whole);
}
// Double-precision coefficients, sums formed in extended precision (the compiler evaluates in the target's
// 80-bit format), then rounded half to even.
struct Table {
  int y[16], u[16], v[16];
};
constexpr Table Compute() {
  Table t{};
  for (int i = 0; i < 16; ++i) {
    const X r = C64PaletteR[i], g = C64PaletteG[i], b = C64PaletteB[i];
    t.y[i] = RoundHalfEven(X(0.257) * r + X(0.504) * g + X(0.098) * b + 16);
    t.u[i] = RoundHalfEven(X(-0.148) * r - X(0.291) * g + X(0.439) * b + 128);
    t.v[i] = RoundHalfEven(X(0.439) * r - X(0.368) * g - X(0.071) * b + 128);
  }
  return t;
}
inline constexpr Table kTable = Compute();
}  // namespace palette_yuv
inline constexpr auto& C64PaletteY = palette_yuv::kTable.y;
inline constexpr auto& C64PaletteU = palette_yuv::kTable.u;
inline constexpr auto& C64PaletteV = palette_yuv::kTable.v;
constexpr uint32_t C64Colour(int i) { return RgbWord(C64PaletteR[i], C64PaletteG[i], C64PaletteB[i]); }
constexpr uint32_t GreyColour(int i) { return RgbWord(GreyPaletteR[i], GreyPaletteG[i], GreyPaletteB[i]); }

// ---- settings and run state ----
using AInt = std::atomic<int>;
using AInt64 = std::atomic<int64_t>;
struct RunSettings {
  AInt ColourMode{0}, FirstFrame{0}, FrameCount{1}, CurrentFrame{0}, CodebookSize{256};
  AInt LbgEnabled{1}, LbgIterations{32}, LbgPasses{1};
  // The "LBG Clustering on" option as selected; a run switches LbgEnabled off after its passes and restores it
  // from this at its end.
  AInt LbgOption{1};
  std::atomic<Acceptance> AcceptanceMode{Acceptance::StartUp};
  AInt BoundaryValue{1}, LahcMemory{512}, UpdateInterval{25000};
  AInt ExtractMode{1}, MutationMode{0}, PixelMutation{0}, SlideX{1}, SlideY{1};
  AInt ShockCount{8}, ShockRequest{0}, Running{0}, StopRequest{0}, ContinueRun{0};
  // Training methods beside the classic ones ("Training" menu; all 0 at start, which is the classic run):
  // SeedingMode 0 random pool blocks, 1 k-means++; LbgUpdate 0 mean, 1 median; KeepBest 1 ends a run with the
  // best codebook it saw; RefitShare and RelocateShare: percent of the iterations whose mutation refits an entry
  // to the median of its cells, and moves a rarely used entry onto a badly served cell; SwapSearch 1 starts the
  // run with swaps of whole entries until they stop paying, then climbs as usual; ShrinkSearch 1 starts it (before
  // the swaps) with steps that grow the codebook and shrink it back until they stop paying.
  AInt SeedingMode{0}, LbgUpdate{0}, KeepBest{0}, RefitShare{0}, RelocateShare{0}, SwapSearch{0};
  AInt ShrinkSearch{0};
  AInt64 CurrentError{0};
  AInt64 IterationCount{0};
  AInt LbgPassCount{0};
  AInt64 LahcIndex{0};
  AInt TrainingPoolCount{0}, MutatedEntry{0};
  AInt WorkerDone[MaxPhases] = {};
  AInt64 WorkerSum[MaxPhases] = {};
  AInt64 RescoreTotal{0};
  AInt UseWeighting{0}, WeightLevel{1}, WeightColumn{0}, WeightRow{0}, MultipleMasks{0};
  AInt ManualCodebook{0}, AutoIncrement{1}, ByteOccurrenceMode{0};
  AInt CursorColumn{0}, CursorRow{0}, PickColumn{0}, PickRow{0};
  std::atomic<float> Contrast{100.0f}, Brightness{256.0f};
  AInt MotionThreshold{512};
  AInt HiresPreview{1}, PreviewDitherOn{1}, PreviewDitherPositive{0}, PreviewDitherStrength{3}, PreviewDitherType{0};
  AInt SourceLoaded{0};
  // The stored maps (IndexMap, CellError) of a frame hold only for the codebook, the pixels and the weights they
  // were matched with, so every window command that changes one of these records it, under StateLock: a codebook
  // rewrite bumps CodebookEdits (an LBG pass that let the command in between two of its iterations then leaves
  // the user's codebook alone), new pixels or weights mark their frames (MarkFramesEdited). A training run
  // rebuilds what is recorded in its range before its next mutation.
  AInt64 CodebookEdits{0};
  std::atomic<uint64_t> EditedFrames[MaxFrames / 64] = {};
};
extern RunSettings SettingsData;
inline constexpr auto& ColourMode = SettingsData.ColourMode;
inline constexpr auto& FirstFrame = SettingsData.FirstFrame;
inline constexpr auto& FrameCount = SettingsData.FrameCount;
inline constexpr auto& CurrentFrame = SettingsData.CurrentFrame;
inline constexpr auto& CodebookSize = SettingsData.CodebookSize;
inline constexpr auto& LbgEnabled = SettingsData.LbgEnabled;
inline constexpr auto& LbgIterations = SettingsData.LbgIterations;
inline constexpr auto& LbgPasses = SettingsData.LbgPasses;
inline constexpr auto& LbgOption = SettingsData.LbgOption;
inline constexpr auto& AcceptanceMode = SettingsData.AcceptanceMode;
inline constexpr auto& BoundaryValue = SettingsData.BoundaryValue;
inline constexpr auto& LahcMemory = SettingsData.LahcMemory;
inline constexpr auto& UpdateInterval = SettingsData.UpdateInterval;
inline constexpr auto& ExtractMode = SettingsData.ExtractMode;
inline constexpr auto& MutationMode = SettingsData.MutationMode;
inline constexpr auto& PixelMutation = SettingsData.PixelMutation;
inline constexpr auto& SlideX = SettingsData.SlideX;
inline constexpr auto& SlideY = SettingsData.SlideY;
inline constexpr auto& ShockCount = SettingsData.ShockCount;
inline constexpr auto& ShockRequest = SettingsData.ShockRequest;
inline constexpr auto& Running = SettingsData.Running;
inline constexpr auto& StopRequest = SettingsData.StopRequest;
inline constexpr auto& ContinueRun = SettingsData.ContinueRun;
inline constexpr auto& SeedingMode = SettingsData.SeedingMode;
inline constexpr auto& LbgUpdate = SettingsData.LbgUpdate;
inline constexpr auto& KeepBest = SettingsData.KeepBest;
inline constexpr auto& RefitShare = SettingsData.RefitShare;
inline constexpr auto& RelocateShare = SettingsData.RelocateShare;
inline constexpr auto& SwapSearch = SettingsData.SwapSearch;
inline constexpr auto& ShrinkSearch = SettingsData.ShrinkSearch;
inline constexpr auto& CurrentError = SettingsData.CurrentError;
inline constexpr auto& IterationCount = SettingsData.IterationCount;
inline constexpr auto& LbgPassCount = SettingsData.LbgPassCount;
inline constexpr auto& LahcIndex = SettingsData.LahcIndex;
inline constexpr auto& TrainingPoolCount = SettingsData.TrainingPoolCount;
inline constexpr auto& MutatedEntry = SettingsData.MutatedEntry;
inline constexpr auto& WorkerDone = SettingsData.WorkerDone;
inline constexpr auto& WorkerSum = SettingsData.WorkerSum;
inline constexpr auto& RescoreTotal = SettingsData.RescoreTotal;
inline constexpr auto& UseWeighting = SettingsData.UseWeighting;
inline constexpr auto& WeightLevel = SettingsData.WeightLevel;
inline constexpr auto& WeightColumn = SettingsData.WeightColumn;
inline constexpr auto& WeightRow = SettingsData.WeightRow;
inline constexpr auto& MultipleMasks = SettingsData.MultipleMasks;
inline constexpr auto& ManualCodebook = SettingsData.ManualCodebook;
inline constexpr auto& AutoIncrement = SettingsData.AutoIncrement;
inline constexpr auto& ByteOccurrenceMode = SettingsData.ByteOccurrenceMode;
inline constexpr auto& CursorColumn = SettingsData.CursorColumn;
inline constexpr auto& CursorRow = SettingsData.CursorRow;
inline constexpr auto& PickColumn = SettingsData.PickColumn;
inline constexpr auto& PickRow = SettingsData.PickRow;
inline constexpr auto& Contrast = SettingsData.Contrast;
inline constexpr auto& Brightness = SettingsData.Brightness;
inline constexpr auto& MotionThreshold = SettingsData.MotionThreshold;
inline constexpr auto& HiresPreview = SettingsData.HiresPreview;
inline constexpr auto& PreviewDitherOn = SettingsData.PreviewDitherOn;
inline constexpr auto& PreviewDitherPositive = SettingsData.PreviewDitherPositive;
inline constexpr auto& PreviewDitherStrength = SettingsData.PreviewDitherStrength;
inline constexpr auto& PreviewDitherType = SettingsData.PreviewDitherType;
inline constexpr auto& SourceLoaded = SettingsData.SourceLoaded;
inline constexpr auto& CodebookEdits = SettingsData.CodebookEdits;
void MarkFramesEdited(int first, int count);  // clamped to frames 0..255
bool AnyFrameEdited();
// The frames marked since the last call; they are unmarked. Bit f is frame f.
std::bitset<MaxFrames> TakeEditedFrames();

// ---- lifecycle ----
// Creates the arrays (once) and sets every table and setting to its start-up value.
void InitState();
// Restores start-up values: every record, every registered subsystem record and every large array that was
// written (cheap enough to call before each test).
void ResetState();

// Rebuilds a state record in place, so every member takes the start value of its initializer (a record of
// atomics cannot be assigned). Only while no other thread uses the record.
template <typename T>
void RestartRecord(T& record) {
  std::destroy_at(&record);
  std::construct_at(&record);
}
// Makes ResetState() restart `Record` too: for state a subsystem keeps in its own file. Call it once, from the
// initializer of a namespace-scope variable beside the record.
bool RegisterStateRestart(void (*restart)());
template <auto& Record>
bool RegisterState() {
  return RegisterStateRestart([] { RestartRecord(Record); });
}
