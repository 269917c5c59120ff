// The map compression schemes, their container and their decoder (see schemes.h).
#include "compression/schemes.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "compression/bit_writer.h"
#include "compression/compression_state.h"
#include "core/checks.h"
#include "core/state.h"
#include "platform/platform_state.h"

namespace {

// 1000 cells need 125 flag bytes; the literals start at 128, so bytes 125 to 127 stay zero.
constexpr int StandardLiteralStart = 128;
static_assert(StandardLiteralStart + CellsPerFrame <= FrameCodeCapacity, "a Standard coding fits its buffer");

int RangeFrames() { return std::clamp(FrameCount.load(), 1, MaxFrames); }

// The code with the highest count among the frame's cells; the lowest code wins ties.
int CommonValue(const int32_t* map) {
  int counts[256] = {};
  // Codes outside 0..255 are not counted, and with nothing counted the result is 0.
  for (int i = 0; i < CellsPerFrame; ++i)
    if (map[i] >= 0 && map[i] < 256) ++counts[map[i]];
  int best = 0;
  for (int v = 1; v < 256; ++v)
    if (counts[v] > counts[best]) best = v;
  return best;
}

// Shared body of Dual and Delta: `cheap(i)` says whether cell i needs no literal; cheapCode is the cell code such
// a cell gets, tileCode the code of the cells of a group that is cheap throughout.
template <typename Cheap>
int CodeGroups(const int32_t* map, int groupSize, int byte0, Cheap cheap, int32_t cheapCode, int32_t tileCode,
               uint8_t* out, int32_t* cellCodes) {
  // Cleared first so that padding bits and the gap before the literals hold no remains of a frame
  // coded earlier in the same buffer.
  std::memset(out, 0, FrameCodeCapacity);
  BitWriter groups = StartBits(out, 2, CellStreamStart(groupSize));
  BitWriter cells = StartBits(out, CellStreamStart(groupSize), FrameCodeCapacity);
  uint8_t literals[CellsPerFrame];
  int literalCount = 0;
  for (int first = 0; first < CellsPerFrame; first += groupSize) {
    bool tile = true;
    for (int i = first; i < first + groupSize; ++i) tile = tile && cheap(i);
    // A 0 bit settles the whole group and the cell stream gets nothing for it; after a 1 bit the
    // cell stream holds one bit for each cell of the group.
    PutBit(groups, tile ? 0 : 1);
    for (int i = first; i < first + groupSize; ++i) {
      if (tile) {
        cellCodes[i] = tileCode;
      } else if (cheap(i)) {
        PutBit(cells, 0);
        cellCodes[i] = cheapCode;
      } else {
        PutBit(cells, 1);
        // Literals are held back because their place in the output depends on how many cell bits
        // the whole frame takes.
        literals[literalCount++] = uint8_t(map[i]);
        cellCodes[i] = CellLiteral;
      }
    }
  }
  // The literals start at the byte after the cell stream's current one, so a cell-bit count that is a multiple of
  // 8 leaves one empty byte between.
  int literalStart = cells.byte + 1;
  // With groups of 4 the cell bits start at byte 34. No cell bits give a literal start of 35, and
  // all 1000 fill 125 bytes and give 34 + 125 + 1 = 160, so the start fits the single byte at
  // out[1].
  PELKORA_ASSERT(literalStart + literalCount <= FrameCodeCapacity);
  out[0] = uint8_t(byte0);
  out[1] = uint8_t(literalStart);
  std::memcpy(out + literalStart, literals, size_t(literalCount));
  return literalStart + literalCount;
}

// Frame `frame` of `frames` maps coded with `method` into out; its cell codes into cellCodes (frames x 1000).
int CodeFrame(int method, int frames, int frame, const int32_t* maps, int32_t* cellCodes, uint8_t* out) {
  const int32_t* map = maps + size_t(frame) * CellsPerFrame;
  int32_t* codes = cellCodes + size_t(frame) * CellsPerFrame;
  int groupSize = SchemeGroupSize(method);
  // Standard is taken out first because its group size is 0, which CellStreamStart would divide
  // by.
  if (method == BrleStandard) return CodeStandardFrame(map, out, codes);
  // A lone frame has no frame before it, so the Delta schemes code it as Dual; DecodeFrame makes
  // the same choice from frameCount.
  if (method == Brle4Dual || method == Brle8Dual || frames == 1) return CodeDualFrame(map, groupSize, out, codes);
  const int32_t* previous = frame > 0 ? map - CellsPerFrame : nullptr;
  return CodeDeltaFrame(map, previous, groupSize, out, codes);
}

// ---- decoding ----

struct FrameDecoder {
  const uint8_t* code;
  int size;  // bytes available from code[0]
  std::string* fault;

  bool Fail(const char* reason) const {
    if (fault) *fault = reason;
    return false;
  }
};

// Returns the coding's length in *length.
bool DecodeStandardFrame(const FrameDecoder& d, int32_t* map, int* length) {
  // This one check covers all 1000 flag bits, which end at byte 124, so the loop only needs to
  // guard the literals.
  if (d.size < StandardLiteralStart) return d.Fail("frame shorter than its flag bytes");
  BitReader flags = StartReading(d.code, d.size, 0);
  int literal = StandardLiteralStart;
  for (int i = 0; i < CellsPerFrame; ++i) {
    if (GetBit(flags)) {
      if (literal >= d.size) return d.Fail("literal beyond the end of the stream");
      map[i] = d.code[literal++];
    } else {
      if (i == 0) return d.Fail("first cell repeats a cell before it");
      map[i] = map[i - 1];
    }
  }
  *length = literal;
  return true;
}

// previous: the frame before for Delta (nullptr: frame 0, every cell must be a literal); Dual uses byte 0.
bool DecodeGroupFrame(const FrameDecoder& d, int groupSize, bool delta, const int32_t* previous, int32_t* map,
                      int* length) {
  int cellStart = CellStreamStart(groupSize);
  if (d.size < 2) return d.Fail("frame shorter than its header");
  int common = d.code[0];
  int literal = d.code[1];
  BitReader groups = StartReading(d.code, d.size, 2);
  BitReader cells = StartReading(d.code, d.size, cellStart);
  auto reference = [&](int i, int32_t* out) {
    if (!delta) {
      *out = common;
      return true;
    }
    if (!previous) return false;
    *out = previous[i];
    return true;
  };
  int literalsRead = 0;
  for (int first = 0; first < CellsPerFrame; first += groupSize) {
    int groupBit = GetBit(groups);
    for (int i = first; i < first + groupSize; ++i) {
      // The order of the test matters: a cell bit is consumed only when the group bit is 1, in
      // step with CodeGroups.
      if (groupBit && GetBit(cells)) {
        if (literal + literalsRead >= d.size) return d.Fail("literal beyond the end of the stream");
        map[i] = d.code[literal + literalsRead++];
      } else if (!reference(i, &map[i])) {
        return d.Fail("unchanged cell in the first frame");
      }
    }
  }
  // Overruns are checked once, after the loop, so the content of map counts only when the result
  // is true.
  if (groups.overrun || cells.overrun) return d.Fail("bit streams beyond the end of the stream");
  // Having read as many bits as were written, the reader stands on the byte where the writer
  // ended, so the stored start must be the next one.
  if (literal != cells.byte + 1) return d.Fail("literal position does not follow the cell bits");
  *length = literal + literalsRead;
  return true;
}

bool DecodeFrame(int method, int frameCount, const FrameDecoder& d, const int32_t* previous, int32_t* map,
                 int* length) {
  if (method == BrleStandard) return DecodeStandardFrame(d, map, length);
  bool delta = (method == Brle4Delta || method == Brle8Delta) && frameCount > 1;
  return DecodeGroupFrame(d, SchemeGroupSize(method), delta, previous, map, length);
}

}  // namespace

int SchemeGroupSize(int method) {
  static constexpr int sizes[CompressionSchemeCount] = {0, 0, 4, 8, 4, 8};
  return method >= 0 && method < CompressionSchemeCount ? sizes[method] : 0;
}

// Two header bytes, then one bit a group rounded up to whole bytes: groups of 4 give 250 bits, 32
// bytes and a start of 34; groups of 8 give 125 bits, 16 bytes and a start of 18.
int CellStreamStart(int groupSize) { return 2 + (CellsPerFrame / groupSize + 7) / 8; }

int CodeStandardFrame(const int32_t* map, uint8_t* out, int32_t* cellCodes) {
  std::memset(out, 0, FrameCodeCapacity);
  BitWriter flags = StartBits(out, 0, StandardLiteralStart);
  int literal = StandardLiteralStart;
  for (int i = 0; i < CellsPerFrame; ++i) {
    // The first cell is stored as a literal because nothing precedes it. Codes 5, 5, 7 give the
    // flags 1, 0, 1 and the literals 5 and 7 at bytes 128 and 129.
    bool repeat = i > 0 && map[i] == map[i - 1];
    PutBit(flags, repeat ? 0 : 1);
    if (repeat) {
      cellCodes[i] = CellRepeat;
    } else {
      out[literal++] = uint8_t(map[i]);
      cellCodes[i] = CellLiteral;
    }
  }
  return literal;
}

int CodeDualFrame(const int32_t* map, int groupSize, uint8_t* out, int32_t* cellCodes) {
  int common = CommonValue(map);
  return CodeGroups(map, groupSize, common, [&](int i) { return map[i] == common; }, CellRepeat, CellTile, out,
                    cellCodes);
}

// Without a previous frame no cell is cheap, so frame 0 takes the full size: with groups of 4,
// 1000 literals from byte 160 make 1160 bytes. Byte 0 carries no code here and is written as 0.
int CodeDeltaFrame(const int32_t* map, const int32_t* previous, int groupSize, uint8_t* out, int32_t* cellCodes) {
  return CodeGroups(map, groupSize, 0, [&](int i) { return previous && map[i] == previous[i]; }, CellUnchanged,
                    CellUnchanged, out, cellCodes);
}

int CompressFrames(int method, int frames, std::span<const int32_t> maps, const CompressionTarget& t) {
  PELKORA_ASSERT(frames >= 1 && frames <= MaxFrames && maps.size() >= size_t(frames) * CellsPerFrame);
  PELKORA_ASSERT(t.frameSizes.size() >= size_t(frames) && t.cellCodes.size() >= size_t(frames) * CellsPerFrame);
  PELKORA_ASSERT(t.frameCode.size() >= size_t(FrameCodeCapacity));
  // No scheme means no stream: the sizes and cell codes describe the plain maps, t.stream is left
  // alone and -1 tells the caller that there is no size.
  if (method <= NoCompression || method >= CompressionSchemeCount) {
    for (int f = 0; f < frames; ++f) t.frameSizes[f] = CellsPerFrame;
    std::fill_n(t.cellCodes.begin(), size_t(frames) * CellsPerFrame, CellLiteral);
    return -1;
  }
  uint8_t* const code = t.frameCode.data();
  auto codeFrame = [&](int f) { return CodeFrame(method, frames, f, maps.data(), t.cellCodes.data(), code); };
  // A single frame is the stream itself, without offset table or closing zero byte.
  if (frames == 1) {
    int r = codeFrame(0);
    PELKORA_ASSERT(t.stream.size() >= size_t(r));
    t.frameSizes[0] = r;
    std::memcpy(t.stream.data(), code, size_t(r));
    return r;
  }
  // Frames beyond the range get zero offsets rather than stale ones from an earlier, longer compression.
  PELKORA_ASSERT(t.stream.size() >= size_t(StreamHeaderBytes));
  std::fill_n(t.stream.begin(), StreamHeaderBytes, uint8_t(0));
  int a = 0;
  for (int f = 0; f < frames; ++f) {
    // Offsets count from the end of the header, with the high bytes 256 places after the low ones.
    // Only 16 bits are kept: a = 66000 is stored as 464, low byte 208 and high byte 1.
    t.stream[f] = uint8_t(a & 255);
    t.stream[256 + f] = uint8_t((a >> 8) & 255);
    int r = codeFrame(f);
    t.frameSizes[f] = r;
    PELKORA_ASSERT(t.stream.size() >= size_t(StreamHeaderBytes + a + r + 1));
    std::memcpy(t.stream.data() + StreamHeaderBytes + a, code, size_t(r));
    // The zero byte counts in the offsets but not in frameSizes: a frame of 300 bytes moves the
    // next one on by 301.
    t.stream[StreamHeaderBytes + a + r] = 0;
    a += r + 1;
  }
  return StreamHeaderBytes + a;
}

void CompressAllFrames() {
  const int size = CompressFrames(CompressionMethod, RangeFrames(), {OptimizedMap, size_t(MaxFrames) * CellsPerFrame},
                                  {CompressedStream, FrameCodeSizes, {CellCodes, size_t(MaxFrames) * CellsPerFrame},
                                   FrameCode});
  if (size >= 0) CompressedSize = size;
}

int64_t CompressedDataArea() {
  if (CompressionMethod <= NoCompression || CompressionMethod >= CompressionSchemeCount || RangeFrames() == 1)
    return 0;
  return CompressedSize - StreamHeaderBytes;
}

// The last frame has the largest offset; the data area may pass 65,535 bytes before any offset does.
bool CompressedOffsetsWrap() {
  int64_t area = CompressedDataArea();
  // The last frame and its zero byte are taken off to get its offset: an area of 65600 with a last
  // frame of 299 bytes gives 65300, which still fits.
  return area > 0 && area - (FrameCodeSizes[RangeFrames() - 1] + 1) > 65535;
}

bool DecodeCompressedStream(int method, const uint8_t* stream, int size, int frameCount, int32_t* maps,
                            std::string* fault) {
  auto fail = [&](const char* reason) {
    if (fault) *fault = reason;
    return false;
  };
  if (method <= NoCompression || method >= CompressionSchemeCount) return fail("not a compression scheme");
  if (frameCount < 1 || frameCount > MaxFrames || size < 0) return fail("frame count out of range");
  if (frameCount == 1) {
    int length = 0;
    if (!DecodeFrame(method, 1, FrameDecoder{stream, size, fault}, nullptr, maps, &length)) return false;
    return length == size ? true : fail("stream longer than its frame");
  }
  if (size < StreamHeaderBytes) return fail("stream shorter than its offset table");
  int64_t a = 0;
  for (int f = 0; f < frameCount; ++f) {
    int stored = stream[f] | (stream[256 + f] << 8);
    // Each frame is found by the lengths decoded so far and the stored offset is only compared in
    // its low 16 bits, so a stream whose offsets wrapped still decodes here.
    if (stored != int(a & 0xFFFF)) return fail("offset table does not match the frames");
    int64_t start = StreamHeaderBytes + a;
    if (start >= size) return fail("frame beyond the end of the stream");
    int32_t* map = maps + size_t(f) * CellsPerFrame;
    // The reference is the map just decoded, not a source map, so the frames must be decoded in
    // ascending order.
    const int32_t* previous = f > 0 ? map - CellsPerFrame : nullptr;
    int length = 0;
    if (!DecodeFrame(method, frameCount, FrameDecoder{stream + start, int(size - start), fault}, previous, map,
                     &length))
      return false;
    if (start + length >= size || stream[start + length] != 0) return fail("missing zero byte after a frame");
    a += length + 1;
  }
  return StreamHeaderBytes + a == size ? true : fail("stream longer than its frames");
}

bool VerifyStream(int method, std::span<const uint8_t> stream, int frames, std::span<const int32_t> maps,
                  std::string* fault) {
  PELKORA_ASSERT(frames >= 1 && frames <= MaxFrames && maps.size() >= size_t(frames) * CellsPerFrame);
  std::vector<int32_t> decoded(size_t(frames) * CellsPerFrame);
  if (!DecodeCompressedStream(method, stream.data(), int(stream.size()), frames, decoded.data(), fault)) return false;
  // Full 32-bit values are compared, so a map code outside 0..255, which the coders cut to its low
  // byte, is reported as a difference: 256 comes back as 0.
  for (size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] != maps[i]) {
      if (fault) *fault = "decoded frame " + std::to_string(i / CellsPerFrame + 1) + " differs from the map";
      return false;
    }
  }
  return true;
}

bool VerifyCompressedStream(std::string* fault) {
  // CompressedStream and CompressedSize must come from a run with the current CompressionMethod;
  // with NoCompression the decoder refuses and the result is false.
  return VerifyStream(CompressionMethod, {CompressedStream, size_t(CompressedSize)}, RangeFrames(),
                      {OptimizedMap, size_t(MaxFrames) * CellsPerFrame}, fault);
}
