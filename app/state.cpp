/*
 * Defines the program's shared state and puts it into its start condition. The largest arrays are
 * pointers into memory mappings that InitState creates once, so they are null until then; the rest
 * is static storage. ResetState brings everything back to the defaults without moving an array, so
 * it can be repeated. A set of atomic bits records which frames were edited: one side marks them,
 * another takes and clears them. Nothing here acquires StateLock, so guarding the arrays against
 * concurrent use is up to the callers.
 */
#include "app/state.h"
#include "app/state_lock.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

TicketLock StateLock;

uint32_t* LoadedFrames;
uint32_t* SourceFrames;
uint32_t* WorkFrames;
uint32_t Codebook[MaxEntries * ColourBlockWords];
std::atomic<int64_t> CodebookEdits{0};

namespace {
// One bit per frame, 64 frames to a word. The division rounds down, so MaxFrames has to be a
// multiple of 64 or the last frames would have no word.
std::atomic<uint64_t> editedFrames[MaxFrames / 64];
}  // namespace

// The range is clipped to the existing frames: first -2 with count 5 marks frames 0..2, and a
// count of 0 marks nothing. Frame 70 is bit 6 of word 1. fetch_or keeps marks that other threads
// set in the same word.
void MarkFramesEdited(int first, int count) {
  const int from = std::max(first, 0), to = std::min(first + count, MaxFrames);
  for (int f = from; f < to; ++f) editedFrames[f / 64].fetch_or(uint64_t(1) << (f % 64));
}

// A look without clearing. The words are read one after another, so a mark set during the scan may
// only be seen by the next call.
bool AnyFrameEdited() {
  uint64_t any = 0;
  for (auto& word : editedFrames) any |= word.load(std::memory_order_relaxed);
  return any != 0;
}

std::bitset<MaxFrames> TakeEditedFrames() {
  std::bitset<MaxFrames> frames;
  for (int w = 0; w < MaxFrames / 64; ++w) {
    // Reading and clearing are one atomic step, so a mark made at the same moment is either
    // returned now or kept for the next call, never lost.
    const uint64_t bits = editedFrames[w].exchange(0);
    for (int b = 0; b < 64; ++b)
      if (bits >> b & 1) frames.set(w * 64 + b);
  }
  return frames;
}
int32_t* IndexMap;
int32_t* CellError;
int32_t* BlockWeights;
int32_t* IndexMapBackup;
int32_t* CellErrorBackup;
uint32_t* TrainingPool;
int32_t PreviewIndexMap[CellsPerFrame];
int32_t PreviewCellError[CellsPerFrame];
int64_t LahcHistory[LahcRingSize];

uint32_t BlockBuffer[ColourBlockWords];
uint32_t SlideBlock[ColourBlockWords];
int32_t SlideBytes[128];
Candidate ClosestTable[MaxEntries];
Candidate LbgTable[MaxEntries];
int32_t* UnpackedCodebook;
int64_t* LbgSums;
int32_t LbgCounts[MaxEntries];
int32_t UnpackedBlock[256];
Candidate FullMatchCandidates[MaxEntries];
Candidate PreviewCandidates[MaxEntries];
Candidate WorkerCandidates[MaxPhases][MaxEntries];
MatchedState LastMatch;
uint32_t PreviewFrameBuffer[FramePixels];
uint32_t CodebookPreviewBuffer[MaxEntries * ColourBlockWords];

uint32_t C64SourceBlocks[MaxEntries * 64];
uint32_t C64PreparedBlocks[MaxEntries * 64];
uint32_t C64ResultBlocks[MaxEntries * 64];
int32_t* C64FrameMaps;
uint8_t PrgImage[65536];
Candidate NearestColourTable[16];
int32_t HiresCharset[2048], HiresCharsetA[2048], HiresCharsetB[2048];
int32_t HiresCharColours[512];
int32_t McolCharsetA[2048], McolCharsetB[2048];
int32_t McolCharColours[512];
int32_t Mcol4CharsetA[2048], Mcol4CharsetB[2048], Mcol4Charset[2048];
int32_t BitmapCells[2048];
int32_t BitmapScreen[256];
int32_t BitmapColourRam[257];

int32_t* OptimizedMap;
uint32_t OptimizedBlocks[MaxEntries * 64];
uint8_t CompressedStream[307200];
int32_t FrameCodeSizes[MaxFrames];
uint8_t FrameCode[1200];
int32_t* CellCodes;
int32_t ByteCounts[256];
int32_t RangeByteCounts[256];

int C64PaletteR[16], C64PaletteG[16], C64PaletteB[16];
int GreyPaletteR[16], GreyPaletteG[16], GreyPaletteB[16];
int C64PaletteY[16], C64PaletteU[16], C64PaletteV[16];
int DitherMatrix1[16], DitherMatrix2[16], DitherMatrix3[16];

// Atomic so that single settings can be read without StateLock, as the window does with Running on
// each poll. The values that count as defaults are set in SetDefaultSettings.
AInt ColorMode, FirstFrame, FrameCount, CurrentFrame, CodebookSize;
AInt LbgEnabled, LbgIterations, LbgPasses;
AInt LbgOption;
AInt AcceptanceMode, BoundaryValue, LahcMemory, UpdateInterval;
AInt ExtractMode, MutationMode, PixelMutation, SlideX, SlideY;
AInt ShockCount, ShockRequest, Running, StopRequest, ContinueRun;
AInt SeedingMode, LbgUpdate, KeepBest, RefitShare, RelocateShare;
AInt64 CurrentError;
AInt64 IterationCount;
AInt LbgPassCount;
AInt64 LahcIndex;
AInt TrainingPoolCount, MutatedEntry;
AInt WorkerDone[MaxPhases];
AInt64 WorkerSum[MaxPhases];
AInt64 RescoreTotal;
AInt UseWeighting, WeightLevel, WeightColumn, WeightRow, MultipleMasks;
AInt ManualCodebook, AutoIncrement, ByteOccurrenceMode;
AInt CursorColumn, CursorRow, PickColumn, PickRow;
std::atomic<float> Contrast, Brightness;
AInt MotionThreshold;
AInt HiresPreview, PreviewDitherOn, PreviewDitherPositive, PreviewDitherStrength, PreviewDitherType;
AInt SourceLoaded;

Mcol4SettingsRecord Mcol4Settings;
McolSettingsRecord McolSettings;
HiresSettingsRecord HiresSettings;
BitmapSettingsRecord BitmapSettings;
int ConvMode, Processed, ConvFrame;

int CompressionMethod, CompressionFrame, CompressedSize, OptimizedCount;

namespace {

// Holds the address of the global pointer, not its value, because CreateLargeArrays has to fill it
// in.
struct LargeArray {
  void** pointer;
  std::size_t bytes;
};

// Both creation and zeroing walk this list, so a new large array needs just one entry here. The
// size must cover the furthest element used, as nothing else checks it.
const LargeArray kLargeArrays[] = {
    {(void**)&LoadedFrames, sizeof(uint32_t) * MaxFrames * FramePixels},
    {(void**)&SourceFrames, sizeof(uint32_t) * MaxFrames * FramePixels},
    {(void**)&WorkFrames, sizeof(uint32_t) * MaxFrames * FramePixels},
    {(void**)&TrainingPool, sizeof(uint32_t) * MaxTrainingBlocks * ColourBlockWords},
    {(void**)&IndexMap, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&CellError, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&BlockWeights, sizeof(int32_t) * WeightFrames * CellsPerFrame},
    {(void**)&IndexMapBackup, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&CellErrorBackup, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&UnpackedCodebook, sizeof(int32_t) * 65536},
    {(void**)&LbgSums, sizeof(int64_t) * 65536},
    {(void**)&C64FrameMaps, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&OptimizedMap, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&CellCodes, sizeof(int32_t) * MaxFrames * CellsPerFrame},
};

// Anonymous private mappings: zero-filled, and only the pages that are written become resident.
void CreateLargeArrays() {
  // MAP_NORESERVE asks the kernel not to set swap aside for the full size, which suits arrays that
  // are often used only in part.
  for (const LargeArray& a : kLargeArrays) {
    void* p = mmap(nullptr, a.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      std::fprintf(stderr, "Pelkora: not enough memory for its fixed arrays\n");
      // Ends the program here, so code after InitState can rely on the pointers being set.
      std::exit(1);
    }
    *a.pointer = p;
  }
}

// Dropping the pages zero-fills the array again and releases its memory; untouched pages cost nothing.
void ZeroLargeArrays() {
  // The mappings stay at the same addresses, so pointers into the arrays remain valid across a
  // reset; only the contents go.
  for (const LargeArray& a : kLargeArrays) madvise(*a.pointer, a.bytes, MADV_DONTNEED);
}

const int kPalette[16][3] = {{0, 0, 0},       {255, 255, 255}, {104, 55, 43},   {112, 164, 178},
                             {111, 61, 134},  {88, 141, 67},   {53, 40, 121},   {184, 199, 111},
                             {111, 79, 37},   {67, 57, 0},     {154, 103, 89},  {68, 68, 68},
                             {108, 108, 108}, {154, 210, 132}, {108, 94, 181},  {149, 149, 149}};
const int kDither1[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
const int kDither2[16] = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};
const int kDither3[16] = {0, 2, 0, 2, 3, 1, 3, 1, 0, 2, 0, 2, 3, 1, 3, 1};

// Nearest integer, ties to even (the default rounding mode).
int RoundEven(double v) { return int(std::nearbyint(v)); }

void FillConstantTables() {
  for (int i = 0; i < 16; ++i) {
    C64PaletteR[i] = kPalette[i][0];
    C64PaletteG[i] = kPalette[i][1];
    C64PaletteB[i] = kPalette[i][2];
    // Besides black and white, these are the palette entries with equal red, green and blue, and
    // the levels repeat those of kPalette, so change both together. Every other entry, white
    // included, becomes 0.
    int grey = i == 11 ? 68 : i == 12 ? 108 : i == 15 ? 149 : 0;
    GreyPaletteR[i] = GreyPaletteG[i] = GreyPaletteB[i] = grey;
    DitherMatrix1[i] = kDither1[i];
    DitherMatrix2[i] = kDither2[i];
    DitherMatrix3[i] = kDither3[i];
  }
}

// Double-precision coefficients, sums formed in extended precision, then rounded half to even.
void ComputeYuvPalette() {
  using X = long double;
  // Reads the palette filled by FillConstantTables, so it must run after it. White gives Y =
  // 65.535 + 128.52 + 24.99 + 16 = 235.045, stored as 235, and U and V of 128, since their
  // coefficients cancel out for greys.
  for (int i = 0; i < 16; ++i) {
    X r = C64PaletteR[i], g = C64PaletteG[i], b = C64PaletteB[i];
    C64PaletteY[i] = int(std::nearbyintl(X(0.257) * r + X(0.504) * g + X(0.098) * b + 16));
    C64PaletteU[i] = int(std::nearbyintl(X(-0.148) * r - X(0.291) * g + X(0.439) * b + 128));
    C64PaletteV[i] = int(std::nearbyintl(X(0.439) * r - X(0.368) * g - X(0.071) * b + 128));
  }
}

// The main window shows its own start values for many of these, so a changed default has to be
// changed in BuildControls too.
void SetDefaultSettings() {
  ColorMode = 0;
  FirstFrame = 0;
  FrameCount = 1;
  CurrentFrame = 0;
  CodebookSize = 256;
  LbgEnabled = 1;
  LbgOption = 1;
  LbgIterations = 32;
  LbgPasses = 1;
  AcceptanceMode = 1;
  BoundaryValue = 1;
  LahcMemory = 512;
  UpdateInterval = 25000;
  ExtractMode = 1;
  MutationMode = 0;
  PixelMutation = 0;
  SlideX = 1;
  SlideY = 1;
  ShockCount = 8;
  SeedingMode = 0;
  LbgUpdate = 0;
  KeepBest = 0;
  RefitShare = 0;
  RelocateShare = 0;
  ShockRequest = 0;
  Running = 0;
  StopRequest = 0;
  ContinueRun = 0;
  CodebookEdits = 0;
  // Called only for its clearing; the returned set is dropped.
  TakeEditedFrames();
  CurrentError = 0;
  IterationCount = 0;
  LbgPassCount = 0;
  LahcIndex = 0;
  TrainingPoolCount = 0;
  MutatedEntry = 0;
  for (int i = 0; i < MaxPhases; ++i) {
    WorkerDone[i] = 0;
    WorkerSum[i] = 0;
  }
  RescoreTotal = 0;
  UseWeighting = 0;
  WeightLevel = 1;
  WeightColumn = 0;
  WeightRow = 0;
  MultipleMasks = 0;
  ManualCodebook = 0;
  AutoIncrement = 1;
  ByteOccurrenceMode = 0;
  CursorColumn = 0;
  CursorRow = 0;
  PickColumn = 0;
  PickRow = 0;
  Contrast = 100.0f;
  Brightness = 256.0f;
  // Equals 8 x 64, matching the 8 that the "Motionstat value" spin starts with.
  MotionThreshold = 512;
  HiresPreview = 1;
  PreviewDitherOn = 1;
  PreviewDitherPositive = 0;
  PreviewDitherStrength = 3;
  PreviewDitherType = 0;
  SourceLoaded = 0;

  ResetConversionSettings();
  // Set separately because ResetConversionSettings leaves the frame alone.
  ConvFrame = 0;
  CompressionMethod = 0;
  CompressionFrame = 0;
  CompressedSize = 0;
  OptimizedCount = 0;
}

// Taking the array by reference keeps its full size for sizeof. A pointer does not compile here,
// so a mapped array cannot be passed by mistake and have only a few bytes cleared.
template <typename T, std::size_t N>
void Zero(T (&a)[N]) {
  std::memset(a, 0, sizeof(a));
}

// A new fixed array has to be added here to be cleared on reset. The palette and dither tables are
// absent because FillConstantTables overwrites them in full.
void ZeroSmallArrays() {
  Zero(Codebook);
  LastMatch = MatchedState{};
  Zero(PreviewIndexMap);
  Zero(PreviewCellError);
  Zero(LahcHistory);
  Zero(BlockBuffer);
  Zero(SlideBlock);
  Zero(SlideBytes);
  Zero(ClosestTable);
  Zero(LbgTable);
  Zero(LbgCounts);
  Zero(UnpackedBlock);
  Zero(FullMatchCandidates);
  Zero(PreviewCandidates);
  Zero(WorkerCandidates);
  Zero(PreviewFrameBuffer);
  Zero(CodebookPreviewBuffer);
  Zero(C64SourceBlocks);
  Zero(C64PreparedBlocks);
  Zero(C64ResultBlocks);
  Zero(PrgImage);
  Zero(NearestColourTable);
  Zero(HiresCharset);
  Zero(HiresCharsetA);
  Zero(HiresCharsetB);
  Zero(HiresCharColours);
  Zero(McolCharsetA);
  Zero(McolCharsetB);
  Zero(McolCharColours);
  Zero(Mcol4CharsetA);
  Zero(Mcol4CharsetB);
  Zero(Mcol4Charset);
  Zero(BitmapCells);
  Zero(BitmapScreen);
  Zero(BitmapColourRam);
  Zero(OptimizedBlocks);
  Zero(CompressedStream);
  Zero(FrameCodeSizes);
  Zero(FrameCode);
  Zero(ByteCounts);
  Zero(RangeByteCounts);
}

void SetStartWeights() {
  // Covers MaxFrames frames in an array sized by WeightFrames, which therefore must not be
  // smaller. The 1 is the same level that WeightLevel starts with.
  for (int i = 0; i < MaxFrames * CellsPerFrame; ++i) BlockWeights[i] = 1;
}

// Keeps the arrays from being mapped twice, which would leak the first mappings and leave old
// pointers on stale data.
bool created = false;

}  // namespace

int LumaOf(uint32_t rgb) {
  // Same weights as the palette's Y but without the offset of 16: white gives 219.045, so 219.
  // With components of 0..255 the result stays within 0..219 and the mask changes nothing.
  double y = 0.257 * RedOf(rgb) + 0.504 * GreenOf(rgb) + 0.098 * BlueOf(rgb);
  return RoundEven(y) & 255;
}

void ResetConversionSettings() {
  // Assigning {} gives each record the defaults declared in its type, which need not be zero.
  Mcol4Settings = {};
  McolSettings = {};
  HiresSettings = {};
  BitmapSettings = {};
  ConvMode = 0;
  Processed = 0;
}

// Later calls skip the mapping and amount to a plain reset.
void InitState() {
  if (!created) {
    CreateLargeArrays();
    created = true;
  }
  ResetState();
}

void ResetState() {
  // Lets a caller start with either function. InitState sets `created` before calling back, so the
  // detour happens once and does not recurse further.
  if (!created) {
    InitState();
    return;
  }
  // Zeroing comes first, since the defaults and the start weights written afterwards would
  // otherwise be wiped.
  ZeroLargeArrays();
  ZeroSmallArrays();
  FillConstantTables();
  SetDefaultSettings();
  ComputeYuvPalette();
  SetStartWeights();
}
