// The state compression owns: the optimized character set and maps, the compressed stream and the byte
// counts. Records of the workspace (core/state.h).
#pragma once
#include <cstdint>

#include "core/state.h"

// ---- large arrays: anonymous mappings (zero-filled, reset by dropping pages) ----
extern int32_t* OptimizedMap;  // 256 x 1000
extern int32_t* CellCodes;     // 256 x 1000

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

