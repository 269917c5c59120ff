// Process-wide state of Pelkora: every array with its fixed capacity, every setting with its default, and the
// constant tables. Everything is created once by InitState() and lives until the process ends; procedures read
// and write it directly by name.
//
// Threads: settings and request flags that the optimizer thread reads are std::atomic. The arrays are plain
// memory guarded by StateLock (app/state_lock.h): the optimizer holds it across an iteration, every window
// command that touches the arrays takes it. The large arrays are anonymous mappings, so pages that are never
// written never become resident.
#pragma once
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>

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
inline uint32_t RgbWord(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }
inline int RedOf(uint32_t w) { return (w >> 16) & 255; }
inline int GreenOf(uint32_t w) { return (w >> 8) & 255; }
inline int BlueOf(uint32_t w) { return w & 255; }
// Luma of pixel `lane` (0 leftmost .. 3) of a grey word.
inline int GreyByte(uint32_t word, int lane) { return int(word >> (24 - 8 * lane)) & 255; }
// 0.257 R + 0.504 G + 0.098 B, nearest integer with ties to even, truncated to 8 bits.
int LumaOf(uint32_t rgb);
// Words per block and per frame of the current packing.
inline int BlockWordsFor(int colorMode) { return colorMode ? ColourBlockWords : GreyBlockWords; }
inline int FrameWordsFor(int colorMode) { return colorMode ? FramePixels : GreyFrameWords; }

// ---- the FrameStore and the trained result ----
extern uint32_t* LoadedFrames;  // 256 x 64000 RGB words
extern uint32_t* SourceFrames;  // 256 x 64000 RGB words
extern uint32_t* WorkFrames;    // colour: 256 x 64000 RGB words; grayscale: frame stride 16,000 grey words
extern uint32_t Codebook[MaxEntries * ColourBlockWords];
// Pixel (x, y) of codebook entry e as an RGB word in a packing; grey entries give grey pixels.
inline uint32_t EntryPixel(int colorMode, int e, int x, int y) {
  if (colorMode) return Codebook[e * ColourBlockWords + y * 8 + x];
  const int v = GreyByte(Codebook[e * GreyBlockWords + y * 2 + x / 4], x % 4);
  return RgbWord(v, v, v);
}
// The stored maps (IndexMap, CellError) of a frame hold only for the codebook, the pixels and the weights they
// were matched with, so every window command that changes one of these records it, under StateLock: a codebook
// rewrite bumps CodebookEdits (an LBG pass that let the command in between two of its iterations then leaves
// the user's codebook alone), new pixels or weights mark their frames. A training run rebuilds what is recorded
// in its range before its next mutation.
extern std::atomic<int64_t> CodebookEdits;
void MarkFramesEdited(int first, int count);  // clamped to frames 0..255
bool AnyFrameEdited();
// The frames marked since the last call; they are unmarked. Bit f is frame f.
std::bitset<MaxFrames> TakeEditedFrames();
extern int32_t* IndexMap;         // 256 x 1000
extern int32_t* CellError;        // 256 x 1000
extern int32_t* BlockWeights;     // 512 x 1000
extern int32_t* IndexMapBackup;   // 256 x 1000
extern int32_t* CellErrorBackup;  // 256 x 1000
extern uint32_t* TrainingPool;    // 256,000 blocks of up to 64 words
extern int32_t PreviewIndexMap[CellsPerFrame];
extern int32_t PreviewCellError[CellsPerFrame];

// Late-acceptance history, kept as a ring over the absolute positions of the flat array of 100,000,001 records.
// Holds the last LahcRingSize records; positions never written in the current run read 0 (see optimizer/).
constexpr int64_t LahcRingSize = 16384;
extern int64_t LahcHistory[LahcRingSize];

// ---- scratch arrays of the optimizer, LBG, matching and preview ----
struct Candidate {
  int32_t entry;
  int32_t score;
};
extern uint32_t BlockBuffer[ColourBlockWords];
extern uint32_t SlideBlock[ColourBlockWords];
extern int32_t SlideBytes[128];
extern Candidate ClosestTable[MaxEntries];
extern Candidate LbgTable[MaxEntries];
extern int32_t* UnpackedCodebook;  // 65,536
extern int64_t* LbgSums;           // 65,536
extern int32_t LbgCounts[MaxEntries];
extern int32_t UnpackedBlock[256];
extern Candidate FullMatchCandidates[MaxEntries];
extern Candidate PreviewCandidates[MaxEntries];
extern Candidate WorkerCandidates[MaxPhases][MaxEntries];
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
extern MatchedState LastMatch;
extern uint32_t PreviewFrameBuffer[FramePixels];
extern uint32_t CodebookPreviewBuffer[MaxEntries * ColourBlockWords];

// ---- arrays of the C64 conversion ----
extern uint32_t C64SourceBlocks[MaxEntries * 64];
extern uint32_t C64PreparedBlocks[MaxEntries * 64];
extern uint32_t C64ResultBlocks[MaxEntries * 64];
extern int32_t* C64FrameMaps;  // 256 x 1000
extern uint8_t PrgImage[65536];
extern Candidate NearestColourTable[16];
extern int32_t HiresCharset[2048], HiresCharsetA[2048], HiresCharsetB[2048];
extern int32_t HiresCharColours[512];
extern int32_t McolCharsetA[2048], McolCharsetB[2048];
extern int32_t McolCharColours[512];
extern int32_t Mcol4CharsetA[2048], Mcol4CharsetB[2048], Mcol4Charset[2048];
extern int32_t BitmapCells[2048];
extern int32_t BitmapScreen[256];
extern int32_t BitmapColourRam[257];

// ---- arrays of compression and byte usage ----
extern int32_t* OptimizedMap;  // 256 x 1000
extern uint32_t OptimizedBlocks[MaxEntries * 64];
extern uint8_t CompressedStream[307200];
extern int32_t FrameCodeSizes[MaxFrames];
extern uint8_t FrameCode[1200];
extern int32_t* CellCodes;  // 256 x 1000
extern int32_t ByteCounts[256];
extern int32_t RangeByteCounts[256];

// ---- constant tables ----
extern int C64PaletteR[16], C64PaletteG[16], C64PaletteB[16];
extern int GreyPaletteR[16], GreyPaletteG[16], GreyPaletteB[16];
extern int C64PaletteY[16], C64PaletteU[16], C64PaletteV[16];
extern int DitherMatrix1[16], DitherMatrix2[16], DitherMatrix3[16];
inline uint32_t C64Colour(int i) { return RgbWord(C64PaletteR[i], C64PaletteG[i], C64PaletteB[i]); }
inline uint32_t GreyColour(int i) { return RgbWord(GreyPaletteR[i], GreyPaletteG[i], GreyPaletteB[i]); }

// ---- settings and run state ----
using AInt = std::atomic<int>;
using AInt64 = std::atomic<int64_t>;
extern AInt ColorMode, FirstFrame, FrameCount, CurrentFrame, CodebookSize;
extern AInt LbgEnabled, LbgIterations, LbgPasses;
// The "LBG Clustering on" option as selected; a run switches LbgEnabled off after its passes and restores it
// from this at its end.
extern AInt LbgOption;
extern AInt AcceptanceMode, BoundaryValue, LahcMemory, UpdateInterval;
extern AInt ExtractMode, MutationMode, PixelMutation, SlideX, SlideY;
extern AInt ShockCount, ShockRequest, Running, StopRequest, ContinueRun;
// Training methods beside the classic ones ("Training" menu; all 0 at start, which is the classic run):
// SeedingMode 0 random pool blocks, 1 k-means++; LbgUpdate 0 mean, 1 median; KeepBest 1 ends a run with the
// best codebook it saw; RefitShare and RelocateShare: percent of the iterations whose mutation refits an entry
// to the median of its cells, and moves a rarely used entry onto a badly served cell.
extern AInt SeedingMode, LbgUpdate, KeepBest, RefitShare, RelocateShare;
extern AInt64 CurrentError;
extern AInt64 IterationCount;
extern AInt LbgPassCount;
extern AInt64 LahcIndex;
extern AInt TrainingPoolCount, MutatedEntry;
extern AInt WorkerDone[MaxPhases];
extern AInt64 WorkerSum[MaxPhases];
extern AInt64 RescoreTotal;
extern AInt UseWeighting, WeightLevel, WeightColumn, WeightRow, MultipleMasks;
extern AInt ManualCodebook, AutoIncrement, ByteOccurrenceMode;
extern AInt CursorColumn, CursorRow, PickColumn, PickRow;
extern std::atomic<float> Contrast, Brightness;
extern AInt MotionThreshold;
extern AInt HiresPreview, PreviewDitherOn, PreviewDitherPositive, PreviewDitherStrength, PreviewDitherType;
extern AInt SourceLoaded;

// ---- conversion window settings (one record per page, reset when the window opens) ----
struct Mcol4SettingsRecord {
  int Interlace = 0, XFlicker = 0, YFlicker = 0, DitherOn = 1, DitherStrength = 2, DitherKind = 0, FrameDelay = 3;
};
struct McolSettingsRecord {
  int Interlace = 0, XFlicker = 0, YFlicker = 0, DitherOn = 1, DitherStrength = 2, DitherKind = 0, FrameDelay = 3;
  int ManualRegisters = 0, D022 = 0, D023 = 0, D021 = 0, FullQuantize = 1, YuvMode = 1;
};
struct HiresSettingsRecord {
  int Interlace = 0, XFlicker = 0, YFlicker = 0, DitherOn = 1, DitherStrength = 2, DitherKind = 0, FrameDelay = 3;
  int TwoColour = 1, D021 = 15, D800 = 0, ForceD021 = 0, ForcedD021 = 0, Predither = 1, YuvMode = 1;
};
struct BitmapSettingsRecord {
  int Hires = 0, DitherOn = 1, DitherStrength = 2, DitherKind = 0, ForceD021 = 0, ForcedD021 = 0, YuvMode = 1;
};
extern Mcol4SettingsRecord Mcol4Settings;
extern McolSettingsRecord McolSettings;
extern HiresSettingsRecord HiresSettings;
extern BitmapSettingsRecord BitmapSettings;
extern int ConvMode, Processed, ConvFrame;
// The four page records, ConvMode and Processed at their start-up values.
void ResetConversionSettings();

// ---- compression window state ----
extern int CompressionMethod, CompressionFrame, CompressedSize, OptimizedCount;

// ---- lifecycle ----
// Creates the arrays (once) and sets every table and setting to its start-up value.
void InitState();
// Restores start-up values: settings, small arrays and every large array that was written (cheap enough to call
// before each test).
void ResetState();
