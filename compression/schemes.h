// Map compression: the five bit-flag schemes that code one frame's 1000 character codes, the container that joins
// the coded frames of the processed range into one stream, and the decoder of that stream.
//
// CompressFrames() codes the maps it is given into the arrays it is given; CompressAllFrames() is that over the
// shared arrays: OptimizedMap (frames 0 .. FrameCount-1) with CompressionMethod into CompressedStream,
// CompressedSize, FrameCodeSizes and CellCodes. DecodeCompressedStream() turns a stream back into maps;
// VerifyStream() checks a stream against the maps it was coded from, VerifyCompressedStream() the current stream
// against OptimizedMap before it is saved.
//
// Stream layout. One frame: its coding alone. Several frames: a 512-byte offset table (low bytes of each frame's
// offset in the data area at 0..255, high bytes at 256..511), then every frame's coding followed by one zero byte.
// Offsets are 16 bits; beyond 65,535 bytes of data they wrap (true offset modulo 65,536).
//
// Frame codings (bits MSB first, literal bytes behind the bit streams):
//   Standard   bytes 0..124: one flag per cell (1 literal, 0 repeat of the previous cell); literals from byte 128.
//   Dual G     byte 0 the common value b, byte 1 L; group bits from byte 2 (0: all G cells are b), cell bits from
//              S = 34 (G 4) or 18 (G 8) (0: b, 1: literal); literals from L = S + cellbits/8 + 1.
//   Delta G    as Dual with "unchanged from the previous frame" in place of b and byte 0 = 0; a single frame is
//              coded as Dual.
#pragma once
#include <cstdint>
#include <span>
#include <string>

enum CompressionScheme : int {
  NoCompression = 0,
  BrleStandard = 1,
  Brle4Dual = 2,
  Brle8Dual = 3,
  Brle4Delta = 4,
  Brle8Delta = 5,
};
constexpr int CompressionSchemeCount = 6;

// CellCodes values: how a cell was coded.
enum CellCode : int32_t { CellLiteral = 0, CellRepeat = 1, CellTile = 2, CellUnchanged = 3 };

constexpr int StreamHeaderBytes = 512;
constexpr int FrameCodeCapacity = 1200;

// Group size of a Dual or Delta scheme (0 for the others) and the first byte of its cell-bit stream.
int SchemeGroupSize(int method);
int CellStreamStart(int groupSize);

// Codes one frame of 1000 codes into out (FrameCodeCapacity bytes, cleared here) and its 1000 cell codes;
// returns R, the coding's length in bytes. previous is the frame before (Delta only; nullptr: none).
int CodeStandardFrame(const int32_t* map, uint8_t* out, int32_t* cellCodes);
int CodeDualFrame(const int32_t* map, int groupSize, uint8_t* out, int32_t* cellCodes);
int CodeDeltaFrame(const int32_t* map, const int32_t* previous, int groupSize, uint8_t* out, int32_t* cellCodes);

// Where coding writes: the stream, each frame's coding length (at least `frames`), the cells' codes (frames x
// 1000) and the scratch of one frame's coding (FrameCodeCapacity bytes).
struct CompressionTarget {
  std::span<uint8_t> stream;
  std::span<int32_t> frameSizes, cellCodes;
  std::span<uint8_t> frameCode;
};
// Codes `frames` maps (frames x 1000 codes) with `method` (see the header comment) and returns the stream's
// length. "No compression" writes no stream and returns -1; its frames count 1000 bytes, every cell a literal.
int CompressFrames(int method, int frames, std::span<const int32_t> maps, const CompressionTarget& target);
// Codes every frame of the range with CompressionMethod; "No compression" leaves CompressedSize as it was.
void CompressAllFrames();

// The data-area length of the current stream (0 for a single frame or "No compression") and whether its stored
// offsets have wrapped, so that those of later frames are ambiguous.
int64_t CompressedDataArea();
bool CompressedOffsetsWrap();

// Decodes a stream of frameCount frames coded with method 1..5 into maps (frameCount x 1000). False, with the
// reason in fault, when the stream is malformed or its length does not match.
bool DecodeCompressedStream(int method, const uint8_t* stream, int size, int frameCount, int32_t* maps,
                            std::string* fault);

// Decodes a stream of `frames` frames coded with `method` and compares it with the maps; false, with the reason in
// fault, on the first difference or a malformed stream.
bool VerifyStream(int method, std::span<const uint8_t> stream, int frames, std::span<const int32_t> maps,
                  std::string* fault);
// Decodes CompressedStream[0 .. CompressedSize-1] and compares it with OptimizedMap of the range.
bool VerifyCompressedStream(std::string* fault);
