// The state matching owns that every layer above reads: the frames training compares against with their maps
// and weights, the codebook, and the settings (packing, entry count, weighting, preview, edits).
// Records of the workspace (core/state.h); the arrays of the matching passes themselves are in
// matching/pass_state.h.
#pragma once
#include <atomic>
#include <bitset>
#include <cstdint>

#include "core/state.h"
#include "platform/platform_state.h"

// ---- large arrays: anonymous mappings (zero-filled, reset by dropping pages) ----
extern uint32_t* SourceFrames;     // 256 x 64000 RGB words
extern uint32_t* WorkFrames;       // colour: 256 x 64000 RGB words; grayscale: frame stride 16,000 grey words
extern int32_t* IndexMap;          // 256 x 1000
extern int32_t* CellError;         // 256 x 1000
extern int32_t* BlockWeights;      // 512 x 1000; the first 256 x 1000 start at 1
extern int32_t* UnpackedCodebook;  // 65,536

struct Candidate {
  int32_t entry;
  int32_t score;
};

// ---- the codebook ----
struct CodebookArrays {
  uint32_t Codebook[MaxEntries * ColourBlockWords];
};
extern CodebookArrays CodebookData;
inline constexpr auto& Codebook = CodebookData.Codebook;

// Pixel (x, y) of codebook entry e as an RGB word in a packing; grey entries give grey pixels.
inline uint32_t EntryPixel(int colourMode, int e, int x, int y) {
  if (colourMode) return Codebook[e * ColourBlockWords + y * 8 + x];
  const int v = GreyByte(Codebook[e * GreyBlockWords + y * 2 + x / 4], x % 4);
  return RgbWord(v, v, v);
}

// ---- settings ----
struct MatchingSettings {
  AInt ColourMode{0}, CodebookSize{256};
  AInt MutatedEntry{0};
  AInt UseWeighting{0};
  AInt ManualCodebook{0}, ByteOccurrenceMode{0};
  AInt CursorColumn{0}, CursorRow{0}, PickColumn{0}, PickRow{0};
  std::atomic<float> Contrast{100.0f}, Brightness{256.0f};
  AInt HiresPreview{1}, PreviewDitherOn{1}, PreviewDitherPositive{0}, PreviewDitherStrength{3}, PreviewDitherType{0};
  // The stored maps (IndexMap, CellError) of a frame hold only for the codebook, the pixels and the weights they
  // were matched with, so every window command that changes one of these records it, under StateLock: a codebook
  // rewrite bumps CodebookEdits (an LBG pass that let the command in between two of its iterations then leaves
  // the user's codebook alone), new pixels or weights mark their frames (MarkFramesEdited). A training run
  // rebuilds what is recorded in its range before its next mutation.
  AInt64 CodebookEdits{0};
  std::atomic<uint64_t> EditedFrames[MaxFrames / 64] = {};
};
extern MatchingSettings MatchingSettingsData;
inline constexpr auto& ColourMode = MatchingSettingsData.ColourMode;
inline constexpr auto& CodebookSize = MatchingSettingsData.CodebookSize;
inline constexpr auto& MutatedEntry = MatchingSettingsData.MutatedEntry;
inline constexpr auto& UseWeighting = MatchingSettingsData.UseWeighting;
inline constexpr auto& ManualCodebook = MatchingSettingsData.ManualCodebook;
inline constexpr auto& ByteOccurrenceMode = MatchingSettingsData.ByteOccurrenceMode;
inline constexpr auto& CursorColumn = MatchingSettingsData.CursorColumn;
inline constexpr auto& CursorRow = MatchingSettingsData.CursorRow;
inline constexpr auto& PickColumn = MatchingSettingsData.PickColumn;
inline constexpr auto& PickRow = MatchingSettingsData.PickRow;
inline constexpr auto& Contrast = MatchingSettingsData.Contrast;
inline constexpr auto& Brightness = MatchingSettingsData.Brightness;
inline constexpr auto& HiresPreview = MatchingSettingsData.HiresPreview;
inline constexpr auto& PreviewDitherOn = MatchingSettingsData.PreviewDitherOn;
inline constexpr auto& PreviewDitherPositive = MatchingSettingsData.PreviewDitherPositive;
inline constexpr auto& PreviewDitherStrength = MatchingSettingsData.PreviewDitherStrength;
inline constexpr auto& PreviewDitherType = MatchingSettingsData.PreviewDitherType;
inline constexpr auto& CodebookEdits = MatchingSettingsData.CodebookEdits;
void MarkFramesEdited(int first, int count);  // clamped to frames 0..255
bool AnyFrameEdited();
// The frames marked since the last call; they are unmarked. Bit f is frame f.
std::bitset<MaxFrames> TakeEditedFrames();
