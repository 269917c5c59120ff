// The base of Pelkora's process-wide state: the capacities, pixel words and constant tables every part shares,
// and the workspace that holds every record of the state.
//
// Each subsystem keeps its part in its own folder, one record per owner whose member initializers are its
// start-up values (platform/platform_state.h, matching/matching_state.h, matching/pass_state.h,
// media/media_state.h, optimizer/optimizer_state.h, c64/conversion_state.h, compression/compression_state.h,
// app/app_state.h, and records a subsystem keeps to one file); the names the code uses are references to the
// members, so hot loops read the arrays directly. Every record and every large array joins the workspace beside
// its definition, and ResetState() builds the workspace anew: every record rebuilt, every large array back to
// its start contents.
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
#include <cstring>
#include <memory>

#include "core/yuv.h"
#include <type_traits>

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
// The luma (core/yuv.h) in double precision, nearest integer with ties to even, truncated to 8 bits.
int LumaOf(uint32_t rgb);
// Words per block and per frame of the current packing.
inline int BlockWordsFor(int colourMode) { return colourMode ? ColourBlockWords : GreyBlockWords; }
inline int FrameWordsFor(int colourMode) { return colourMode ? FramePixels : GreyFrameWords; }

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
// Sums formed in extended precision as the colour model forms a pixel's (the compiler evaluates in the
// target's 80-bit format), then rounded half to even.
struct Table {
  int y[16], u[16], v[16];
};
constexpr Table Compute() {
  Table t{};
  for (int i = 0; i < 16; ++i) {
    const X r = C64PaletteR[i], g = C64PaletteG[i], b = C64PaletteB[i];
    t.y[i] = RoundHalfEven(YuvSum(kYuvY, r, g, b));
    t.u[i] = RoundHalfEven(YuvSum(kYuvU, r, g, b));
    t.v[i] = RoundHalfEven(YuvSum(kYuvV, r, g, b));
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

// Settings and flags read across threads.
using AInt = std::atomic<int>;
using AInt64 = std::atomic<int64_t>;

// ---- the workspace ----
// A record of the workspace: a state record with its start values in its member initializers.
struct WorkspaceRecord {
  const char* name;
  void* address;
  std::size_t bytes;
  void (*rebuild)();
  // Plain records (trivially destructible: numbers, atomics, arrays of them) can be compared byte for byte with
  // a record built afresh into `into` (zeroed memory of `bytes` bytes); fresh is null for the others.
  void (*fresh)(void* into);
};
// A large array of the workspace: an anonymous mapping of `bytes` bytes, created once; at the start its first
// `startWords` 32-bit words hold `startValue` and the rest is zero.
struct WorkspaceArray {
  const char* name;
  void** pointer;
  std::size_t bytes;
  int32_t startValue;
  std::size_t startWords;
};
// Every record and large array of the program. One instance, constant-initialized, so records may join it from
// any file's initializers, in any order, before main() builds it.
struct Workspace {
  static constexpr int MaxRecords = 64, MaxArrays = 16;
  WorkspaceRecord records[MaxRecords];
  int recordCount;
  WorkspaceArray arrays[MaxArrays];
  int arrayCount;
  bool built;
};
extern Workspace TheWorkspace;

// Rebuilds a state record in place, so every member takes the start value of its initializer (a record of
// atomics cannot be assigned). Only while no other thread uses the record.
// A plain record's storage is zeroed first, padding included, so a rebuilt record equals one built afresh in
// zeroed memory byte for byte whatever the compiler leaves in the padding.
template <typename T>
void RestartRecord(T& record) {
  std::destroy_at(&record);
  if constexpr (std::is_trivially_destructible_v<T>) std::memset(static_cast<void*>(&record), 0, sizeof(T));
  std::construct_at(&record);
}
bool JoinWorkspaceRecord(const WorkspaceRecord& record);
// Makes `Record` part of the workspace. Call it once, from the initializer of a namespace-scope variable beside
// the record's definition.
template <auto& Record>
bool JoinWorkspace(const char* name) {
  using T = std::remove_reference_t<decltype(Record)>;
  void (*fresh)(void*) = nullptr;
  if constexpr (std::is_trivially_destructible_v<T>)
    fresh = [](void* into) { std::construct_at(static_cast<T*>(into)); };
  return JoinWorkspaceRecord({name, &Record, sizeof(T), [] { RestartRecord(Record); }, fresh});
}
// Makes a large array part of the workspace; `*pointer` is set when the workspace is first built.
bool JoinWorkspaceArray(const WorkspaceArray& array);

// ---- lifecycle ----
// Creates the large arrays (once) and sets every record and array to its start-up values.
void InitState();
// Builds the workspace anew: every record rebuilt, every large array that was written back to its start
// contents (cheap enough to call before each test).
void ResetState();
