/*
 * Defines the storage behind the shared state and brings it to its start-up values. The small
 * arrays and settings live in five static records, the large ones in anonymous mappings reached
 * through the global pointers. InitState() maps these once and ends in ResetState(), which empties
 * the mappings, rebuilds the records in place and runs the restarts other files registered. The
 * edited-frame functions keep one bit per frame in atomic words.
 */
#include "core/state.h"
#include "core/state_lock.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

TicketLock StateLock;

// Null until InitState() maps the arrays; a reset then keeps the addresses and drops only the
// contents.
uint32_t* LoadedFrames;
uint32_t* SourceFrames;
uint32_t* WorkFrames;
int32_t* IndexMap;
int32_t* CellError;
int32_t* BlockWeights;
uint32_t* TrainingPool;
int32_t* UnpackedCodebook;
int64_t* LbgSums;
int32_t* C64FrameMaps;
int32_t* OptimizedMap;
int32_t* CellCodes;

TrainingArrays TrainingData;
MatchingArrays MatchingData;
ConversionArrays ConversionData;
CompressionArrays CompressionData;
RunSettings SettingsData;

void MarkFramesEdited(int first, int count) {
  // Clamping allows ranges that overhang either end: first -2 with count 5 marks frames 0 to 2.
  const int from = std::max(first, 0), to = std::min(first + count, MaxFrames);
  // Frame 70 is bit 6 of word 1. The atomic OR keeps marks that other threads set in the same
  // word.
  for (int f = from; f < to; ++f) SettingsData.EditedFrames[f / 64].fetch_or(uint64_t(1) << (f % 64));
}

bool AnyFrameEdited() {
  uint64_t any = 0;
  for (auto& word : SettingsData.EditedFrames) any |= word.load(std::memory_order_relaxed);
  return any != 0;
}

std::bitset<MaxFrames> TakeEditedFrames() {
  std::bitset<MaxFrames> frames;
  for (int w = 0; w < MaxFrames / 64; ++w) {
    // Reading and clearing in one step means a mark arriving meanwhile shows up in this result or
    // the next, and is not lost.
    const uint64_t bits = SettingsData.EditedFrames[w].exchange(0);
    for (int b = 0; b < 64; ++b)
      if (bits >> b & 1) frames.set(w * 64 + b);
  }
  return frames;
}

namespace {

struct LargeArray {
  void** pointer;
  std::size_t bytes;
};

const LargeArray kLargeArrays[] = {
    {(void**)&LoadedFrames, sizeof(uint32_t) * MaxFrames * FramePixels},
    {(void**)&SourceFrames, sizeof(uint32_t) * MaxFrames * FramePixels},
    {(void**)&WorkFrames, sizeof(uint32_t) * MaxFrames * FramePixels},
    {(void**)&TrainingPool, sizeof(uint32_t) * MaxTrainingBlocks * ColourBlockWords},
    {(void**)&IndexMap, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&CellError, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&BlockWeights, sizeof(int32_t) * WeightFrames * CellsPerFrame},
    {(void**)&UnpackedCodebook, sizeof(int32_t) * 65536},
    {(void**)&LbgSums, sizeof(int64_t) * 65536},
    {(void**)&C64FrameMaps, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&OptimizedMap, sizeof(int32_t) * MaxFrames * CellsPerFrame},
    {(void**)&CellCodes, sizeof(int32_t) * MaxFrames * CellsPerFrame},
};

// Anonymous private mappings: zero-filled, and only the pages that are written become resident.
void CreateLargeArrays() {
  for (const LargeArray& a : kLargeArrays) {
    void* p = mmap(nullptr, a.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      std::fprintf(stderr, "Pelkora: not enough memory for its fixed arrays\n");
      std::exit(1);
    }
    *a.pointer = p;
  }
}

// Dropping the pages zero-fills the array again and releases its memory; untouched pages cost nothing.
void ZeroLargeArrays() {
  for (const LargeArray& a : kLargeArrays) madvise(*a.pointer, a.bytes, MADV_DONTNEED);
}

void SetStartWeights() { std::fill_n(BlockWeights, MaxFrames * CellsPerFrame, 1); }

// Constant-initialized, so registrations from other files' initializers may come before or after this file's.
constexpr int kMaxRegistered = 32;
void (*registered[kMaxRegistered])() = {};
int registeredCount = 0;

bool created = false;

}  // namespace

bool RegisterStateRestart(void (*restart)()) {
  if (registeredCount == kMaxRegistered) {
    std::fprintf(stderr, "Pelkora: more subsystem state records than ResetState() holds\n");
    std::abort();
  }
  registered[registeredCount++] = restart;
  return true;
}

int LumaOf(uint32_t rgb) {
  // White gives 219.045, hence 219, so the mask below cuts nothing off for 8-bit channels. Unlike
  // C64PaletteY, no 16 is added.
  double y = 0.257 * RedOf(rgb) + 0.504 * GreenOf(rgb) + 0.098 * BlueOf(rgb);
  return int(std::nearbyint(y)) & 255;
}

// Leaves the charsets, ConvFrame and BitmapSearchedD021 as they are.
void ResetConversionSettings() { ConversionData.Pages = {}; }

void InitState() {
  if (!created) {
    CreateLargeArrays();
    // Must be set before ResetState() runs, or the two functions would call each other without
    // end.
    created = true;
  }
  ResetState();
}

void ResetState() {
  if (!created) {
    InitState();
    return;
  }
  ZeroLargeArrays();
  RestartRecord(TrainingData);
  RestartRecord(MatchingData);
  RestartRecord(ConversionData);
  RestartRecord(CompressionData);
  RestartRecord(SettingsData);
  for (int i = 0; i < registeredCount; ++i) registered[i]();
  // Has to follow ZeroLargeArrays(), which would wipe the ones again.
  SetStartWeights();
}
