// Map compression schemes: round trips through the decoder, the sizes each scheme must reach, the byte layout of
// the container and of each frame coding, the decoder's refusal of damaged streams, and the bit streams' ends.
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compression/bit_writer.h"
#include "compression/compression_state.h"
#include "compression/schemes.h"
#include "core/checks.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"

namespace {

using MapMaker = std::function<int32_t(int frame, int cell, std::mt19937& rng)>;

// A named cell map generator. The maker gets the frame, the cell and a random generator shared by
// the whole fill; the name only appears in failure traces.
struct MapKind {
  const char* name;
  MapMaker make;
};

// Tests pick entries by position (0, 1 and 4), so new kinds belong at the end. Values must stay
// within 0..255 because ExpectedFrameSize uses them as indexes into 256 counters. In "slowly
// changing", going from frame 0 to frame 1 alters just the cells with i % 50 == 0, which is 20 of
// 1000.
const MapKind kMapKinds[] = {
    {"random", [](int, int, std::mt19937& rng) { return int32_t(rng() % 256); }},
    {"long runs", [](int f, int i, std::mt19937&) { return int32_t(((i / 97) * 31 + f) % 256); }},
    {"one common value",
     [](int, int, std::mt19937& rng) { return rng() % 10 == 0 ? int32_t(rng() % 256) : int32_t(200); }},
    {"identical frames", [](int, int i, std::mt19937&) { return int32_t((i * 7 + i / 40) % 256); }},
    {"slowly changing", [](int f, int i, std::mt19937&) { return int32_t((i + (i % 50 < f % 50 ? 1 : 0)) % 256); }},
};

// The generator is seeded once for the whole clip, so random kinds differ from frame to frame, yet
// the same seed and frame count reproduce the same maps.
void FillMaps(const MapKind& kind, int frames, unsigned seed) {
  std::mt19937 rng(seed);
  for (int f = 0; f < frames; ++f)
    for (int i = 0; i < CellsPerFrame; ++i) OptimizedMap[f * CellsPerFrame + i] = kind.make(f, i, rng);
}

void FillFrame(int frame, int32_t value) {
  std::fill(OptimizedMap + frame * CellsPerFrame, OptimizedMap + (frame + 1) * CellsPerFrame, value);
}

// CompressAllFrames takes its input from globals, so the frame count and method must be set first.
// Results are then read from CompressedStream, CompressedSize, FrameCodeSizes and CellCodes.
void Compress(int method, int frames) {
  FrameCount = frames;
  CompressionMethod = method;
  CompressAllFrames();
}

// The size a frame coding must have, counted independently of the coders.
int ExpectedFrameSize(int method, const int32_t* map, const int32_t* previous) {
  // A literal is stored wherever a run starts, and cell 0 starts one in any case. The flags take a
  // fixed 128 bytes although 1000 cells need only 125, so a frame of one value costs 128 + 1 =
  // 129.
  if (method == BrleStandard) {
    int literals = 0;
    for (int i = 0; i < CellsPerFrame; ++i) literals += (i == 0 || map[i] != map[i - 1]) ? 1 : 0;
    return 128 + literals;
  }
  int g = SchemeGroupSize(method);
  bool delta = method == Brle4Delta || method == Brle8Delta;
  int common = 0;
  // Dual schemes spare the most frequent value. The strict comparison below keeps the lower value
  // on a tie, which is the rule the coder must follow too.
  if (!delta) {
    int counts[256] = {};
    for (int i = 0; i < CellsPerFrame; ++i) ++counts[map[i]];
    for (int v = 0; v < 256; ++v)
      if (counts[v] > counts[common]) common = v;
  }
  // A cheap cell needs no literal. In a Delta frame that means equal to the same cell of the
  // previous frame; with no previous frame nothing is cheap and all cells become literals.
  auto cheap = [&](int i) { return delta ? (previous && previous[i] == map[i]) : map[i] == common; };
  int cellBits = 0, literals = 0;
  // A group made up of cheap cells costs nothing beyond its group bit. A mixed group adds g cell
  // bits and one literal for each cell that is not cheap. 1000 divides evenly by 4 and by 8, so
  // the last group does not run past the map.
  for (int first = 0; first < CellsPerFrame; first += g) {
    bool tile = true;
    for (int i = first; i < first + g; ++i) tile = tile && cheap(i);
    if (tile) continue;
    cellBits += g;
    for (int i = first; i < first + g; ++i) literals += cheap(i) ? 0 : 1;
  }
  // Two leading bytes plus one bit per group: 250 groups of 4 fill 32 bytes, giving 34, and 125
  // groups of 8 fill 16 bytes, giving 18.
  int s = g == 4 ? 34 : 18;
  // The cell bits take cellBits / 8 + 1 bytes, not the rounded-up count, so 0 bits still take one
  // byte and 8 bits take two. A frame of 1000 literals in groups of 4 is 34 + 126 + 1000 = 1160.
  return s + cellBits / 8 + 1 + literals;
}

TEST_F(StateTest, EverySchemeRoundTripsAndReachesItsSize) {
  for (const MapKind& kind : kMapKinds) {
    for (int frames : {1, 2, 256}) {
      // Walking the methods as integers relies on the enumerators from BrleStandard to Brle8Delta
      // being consecutive.
      for (int method = BrleStandard; method <= Brle8Delta; ++method) {
        SCOPED_TRACE(std::string(kind.name) + ", frames " + std::to_string(frames) + ", method " +
                     std::to_string(method));
        FillMaps(kind, frames, unsigned(frames * 10 + method));
        Compress(method, frames);

        // Filled with -1, which no map contains, so a cell the decoder fails to write shows up in
        // the comparison.
        std::vector<int32_t> decoded(size_t(frames) * CellsPerFrame, -1);
        std::string fault;
        ASSERT_TRUE(DecodeCompressedStream(method, CompressedStream, CompressedSize, frames, decoded.data(), &fault))
            << fault;
        ASSERT_EQ(0, std::memcmp(decoded.data(), OptimizedMap, decoded.size() * sizeof(int32_t)));
        EXPECT_TRUE(VerifyCompressedStream(&fault)) << fault;

        // A single Delta frame is coded as Dual, so it is sized as Dual.
        int sizeMethod = frames == 1 && method >= Brle4Delta ? method - 2 : method;
        // Only streams of several frames begin with the 512-byte offset table, and only there is
        // each frame followed by one extra byte that FrameCodeSizes leaves out.
        int64_t total = frames == 1 ? 0 : 512;
        for (int f = 0; f < frames; ++f) {
          const int32_t* map = OptimizedMap + f * CellsPerFrame;
          int expected = ExpectedFrameSize(sizeMethod, map, f > 0 ? map - CellsPerFrame : nullptr);
          ASSERT_EQ(expected, FrameCodeSizes[f]) << "frame " << f;
          total += frames == 1 ? expected : expected + 1;
        }
        EXPECT_EQ(total, CompressedSize);
      }
    }
  }
}

TEST_F(StateTest, NoCompressionLeavesTheStreamAndCodesEveryCellAsLiteral) {
  FillMaps(kMapKinds[0], 3, 1);
  // Marker values show that this method writes neither the stream nor its size, while the frame
  // sizes and cell codes are still refreshed.
  CompressedStream[0] = 99;
  CompressedSize = 1234;
  std::fill(CellCodes, CellCodes + 3000, 2);
  Compress(NoCompression, 3);
  EXPECT_EQ(99, CompressedStream[0]);
  EXPECT_EQ(1234, CompressedSize);
  for (int f = 0; f < 3; ++f) EXPECT_EQ(1000, FrameCodeSizes[f]);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(CellLiteral, CellCodes[i]);
}

TEST_F(StateTest, FrameOfOneCodeGivesTheSmallestCodings) {
  FillFrame(0, 77);
  Compress(BrleStandard, 1);
  EXPECT_EQ(129, CompressedSize);
  // Flags run from the high bit down, so the single literal at cell 0 sets 0x80 in the first byte.
  EXPECT_EQ(0x80, CompressedStream[0]);
  for (int b = 1; b < 128; ++b) ASSERT_EQ(0, CompressedStream[b]);
  EXPECT_EQ(77, CompressedStream[128]);
  EXPECT_EQ(CellLiteral, CellCodes[0]);
  EXPECT_EQ(CellRepeat, CellCodes[999]);

  struct Case {
    int method, literalStart;
  };
  // With no literals the stream ends where they would start: 34 + 1 = 35 for groups of 4 and 18 +
  // 1 = 19 for groups of 8. Byte 1 holds that position.
  for (Case c : {Case{Brle4Dual, 35}, Case{Brle8Dual, 19}}) {
    Compress(c.method, 1);
    EXPECT_EQ(c.literalStart, CompressedSize);
    EXPECT_EQ(77, CompressedStream[0]);
    EXPECT_EQ(c.literalStart, CompressedStream[1]);
    for (int b = 2; b < c.literalStart; ++b) ASSERT_EQ(0, CompressedStream[b]) << "byte " << b;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(CellTile, CellCodes[i]);
  }
}

TEST_F(StateTest, EightCellBitsLeaveAnEmptyByteBeforeTheLiterals) {
  FillFrame(0, 5);
  OptimizedMap[0] = 9;  // group 0 mixed: cell bits 1 0 0 0
  OptimizedMap[6] = 8;  // group 1 mixed: cell bits 0 0 1 0
  Compress(Brle4Dual, 1);
  // Two mixed groups make 8 cell bits, which take 8 / 8 + 1 = 2 bytes. Literals therefore start at
  // 34 + 2 = 36, and two of them end the stream at 38.
  ASSERT_EQ(38, CompressedSize);
  EXPECT_EQ(5, CompressedStream[0]);
  EXPECT_EQ(36, CompressedStream[1]);
  EXPECT_EQ(0xC0, CompressedStream[2]);  // group bits 1 1 0 ...
  EXPECT_EQ(0x82, CompressedStream[34]);
  EXPECT_EQ(0, CompressedStream[35]);
  EXPECT_EQ(9, CompressedStream[36]);
  EXPECT_EQ(8, CompressedStream[37]);
  EXPECT_EQ(CellLiteral, CellCodes[0]);
  // A common cell inside a mixed group is a repeat; only cells of a group that is common
  // throughout count as tiles.
  EXPECT_EQ(CellRepeat, CellCodes[1]);
  EXPECT_EQ(CellTile, CellCodes[8]);
}

TEST_F(StateTest, CommonValueTieGoesToTheLowerCode) {
  // The higher code comes first in the map, so a coder that settled ties by first appearance would
  // fail here.
  for (int i = 0; i < 1000; ++i) OptimizedMap[i] = i < 500 ? 7 : 3;
  Compress(Brle8Dual, 1);
  EXPECT_EQ(3, CompressedStream[0]);
}

TEST_F(StateTest, DeltaOverTwoIdenticalFrames) {
  FillMaps(kMapKinds[0], 1, 3);
  std::memcpy(OptimizedMap + 1000, OptimizedMap, 1000 * sizeof(int32_t));
  Compress(Brle4Delta, 2);
  // Frame 0 has nothing to refer to and stores 1000 literals from byte 34 + 126 = 160. Frame 1 is
  // unchanged throughout and shrinks to 34 + 1 = 35.
  EXPECT_EQ(1160, FrameCodeSizes[0]);
  EXPECT_EQ(35, FrameCodeSizes[1]);
  EXPECT_EQ(512 + 1161 + 36, CompressedSize);
  const uint8_t* frame0 = CompressedStream + 512;
  EXPECT_EQ(0, frame0[0]);
  EXPECT_EQ(160, frame0[1]);
  for (int b = 2; b < 34; ++b) ASSERT_EQ(b < 33 ? 0xFF : 0xC0, frame0[b]) << "byte " << b;  // 250 group bits of 1
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(OptimizedMap[i], frame0[160 + i]);
  EXPECT_EQ(0, frame0[1160]);
  const uint8_t* frame1 = frame0 + 1161;
  EXPECT_EQ(0, frame1[0]);
  EXPECT_EQ(35, frame1[1]);
  for (int i = 1000; i < 2000; ++i) ASSERT_EQ(CellUnchanged, CellCodes[i]);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(CellLiteral, CellCodes[i]);
}

TEST_F(StateTest, SingleDeltaFrameKeepsTheCommonValue) {
  for (int method : {Brle4Delta, Brle8Delta}) {
    FillFrame(0, 42);
    // One odd cell makes its group mixed. The common value in byte 0 and the tile code of cell 0
    // show Dual coding, since a Delta frame in a longer clip has 0 in byte 0.
    OptimizedMap[500] = 1;
    Compress(method, 1);
    EXPECT_EQ(42, CompressedStream[0]);
    EXPECT_EQ(CellTile, CellCodes[0]);
    EXPECT_EQ(CellLiteral, CellCodes[500]);
  }
}

TEST_F(StateTest, TwoStandardFramesCarryTheOffsetTable) {
  FillMaps(kMapKinds[1], 2, 4);
  // Stale offsets of a longer earlier compression must not survive.
  std::memset(CompressedStream, 0xAA, 512);
  Compress(BrleStandard, 2);
  int r0 = FrameCodeSizes[0], r1 = FrameCodeSizes[1];
  EXPECT_EQ(512 + (r0 + 1) + (r1 + 1), CompressedSize);
  EXPECT_EQ(0, CompressedStream[0]);
  EXPECT_EQ(0, CompressedStream[256]);
  // Offsets count from the end of the table. Low bytes occupy 0..255 and high bytes 256..511, so
  // frame 1 uses bytes 1 and 257.
  EXPECT_EQ((r0 + 1) & 255, CompressedStream[1]);
  EXPECT_EQ((r0 + 1) >> 8, CompressedStream[257]);
  EXPECT_EQ(0, CompressedStream[2]);
  EXPECT_EQ(0, CompressedStream[511]);
  EXPECT_EQ(0, CompressedStream[512 + r0]);
  EXPECT_EQ(0, CompressedStream[512 + r0 + 1 + r1]);
}

TEST_F(StateTest, LongStreamsWrapTheirOffsetsAndStillDecode) {
  FillMaps(kMapKinds[0], 256, 5);
  Compress(Brle4Dual, 256);
  EXPECT_TRUE(CompressedOffsetsWrap());
  EXPECT_GT(CompressedDataArea(), 65535);
  // Frame 60 lies beyond 65,535 bytes of data: its stored offset is the true one modulo 65,536.
  int64_t offset = 0;
  for (int f = 0; f < 60; ++f) offset += FrameCodeSizes[f] + 1;
  // Without this guard the modulo check below could pass on an offset that never wrapped.
  ASSERT_GT(offset, 65535);
  EXPECT_EQ(offset % 65536, CompressedStream[60] | (CompressedStream[316] << 8));
  std::string fault;
  EXPECT_TRUE(VerifyCompressedStream(&fault)) << fault;

  Compress(Brle4Dual, 2);
  EXPECT_FALSE(CompressedOffsetsWrap());
  Compress(Brle4Dual, 1);
  EXPECT_FALSE(CompressedOffsetsWrap());

  // Standard frames of 1000 literals take 1129 bytes each: with 59 frames the data area passes 65,535 bytes, but
  // the last frame still starts at 65,482, so no stored offset has wrapped; with 60 the last one has.
  for (int f = 0; f < 60; ++f)
    for (int i = 0; i < CellsPerFrame; ++i) OptimizedMap[f * CellsPerFrame + i] = (i + f) % 256;
  // 59 frames fill 59 * 1129 = 66,611 bytes. A 60th frame starts at that position, which is stored
  // as 66,611 - 65,536 = 1,075.
  Compress(BrleStandard, 59);
  ASSERT_GT(CompressedDataArea(), 65535);
  EXPECT_FALSE(CompressedOffsetsWrap());
  Compress(BrleStandard, 60);
  EXPECT_TRUE(CompressedOffsetsWrap());
}

TEST_F(StateTest, DamagedStreamsAreRefusedWithoutReadingPastTheirEnd) {
  FillMaps(kMapKinds[4], 3, 6);
  for (int method = BrleStandard; method <= Brle8Delta; ++method) {
    SCOPED_TRACE(method);
    Compress(method, 3);
    std::string fault;
    ASSERT_TRUE(VerifyCompressedStream(&fault)) << fault;
    std::vector<uint8_t> stream(CompressedStream, CompressedStream + CompressedSize);
    std::vector<int32_t> maps(3000);
    for (int cut : {0, 100, 511, 600, CompressedSize - 1}) {
      std::vector<uint8_t> shortened(stream.begin(), stream.begin() + cut);
      EXPECT_FALSE(DecodeCompressedStream(method, shortened.data(), cut, 3, maps.data(), &fault)) << cut;
    }
    // A single frame cut inside its bit streams, each cut in a buffer of exactly its length.
    FillMaps(kMapKinds[4], 1, 6);
    Compress(method, 1);
    const std::vector<uint8_t> single(CompressedStream, CompressedStream + CompressedSize);
    for (int cut : {1, 2, 20, 40, 127, 150, CompressedSize - 1}) {
      std::vector<uint8_t> shortened(single.begin(), single.begin() + cut);
      EXPECT_FALSE(DecodeCompressedStream(method, shortened.data(), cut, 1, maps.data(), &fault)) << "one frame " << cut;
    }
    FillMaps(kMapKinds[4], 3, 6);
    Compress(method, 3);
    // A changed literal decodes, but not to the map.
    CompressedStream[CompressedSize - 2] ^= 0x5A;
    EXPECT_FALSE(VerifyCompressedStream(&fault));
    EXPECT_FALSE(fault.empty());
    // A wrong offset.
    CompressedStream[CompressedSize - 2] ^= 0x5A;
    CompressedStream[1] ^= 1;
    EXPECT_FALSE(VerifyCompressedStream(&fault));
  }
}

// Turns the contract checks off for a scope, as they are in the program, to see the result a broken contract
// leaves there.
struct ChecksOff {
  ChecksOff() { ContractChecks = false; }
  ~ChecksOff() { ContractChecks = true; }
};

// A reader stops at its end: the bytes before it come back bit by bit, MSB first; every read from there on is 0
// and flags the overrun, though the byte after the end is all ones.
TEST(BitStreams, ReaderStopsAtItsEnd) {
  const uint8_t bytes[] = {0xA5, 0x3C, 0xFF};
  struct Case {
    int size, first;
    std::vector<int> bits;  // every bit up to the end
  };
  const Case cases[] = {
      {2, 0, {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0}},
      {2, 1, {0, 0, 1, 1, 1, 1, 0, 0}},
      {2, 2, {}},
      {1, 2, {}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    BitReader r = StartReading(bytes, c.size, c.first);
    std::vector<int> read;
    for (size_t i = 0; i < c.bits.size(); ++i) read.push_back(GetBit(r));
    EXPECT_EQ(read, c.bits) << c.size << " " << c.first;
    EXPECT_EQ(r.overrun, c.first > c.size) << c.size << " " << c.first;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(GetBit(r), 0) << c.size << " " << c.first << " past the end " << i;
    EXPECT_TRUE(r.overrun) << c.size << " " << c.first;
  }
}

// A writer fills its region, MSB first, and a bit past its end is a broken contract: it aborts where the checks
// are on; where they are off the bit is dropped, the overrun flagged and the byte at the end left alone.
TEST(BitStreams, WriterStopsAtItsEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<int> pattern = {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0};
  EXPECT_DEATH(
      {
        uint8_t bytes[3] = {};
        BitWriter w = StartBits(bytes, 0, 2);
        for (int bit : pattern) PutBit(w, bit);
        PutBit(w, 1);
      },
      "bit_writer.h.*contract failed: w.byte < w.end");
  const ChecksOff off;
  uint8_t bytes[3] = {};
  BitWriter w = StartBits(bytes, 0, 2);
  for (int bit : pattern) PutBit(w, bit);
  EXPECT_FALSE(w.overrun);
  for (int i = 0; i < 9; ++i) PutBit(w, 1);
  EXPECT_TRUE(w.overrun);
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[1], 0x3C);
  EXPECT_EQ(bytes[2], 0x00);
}

}  // namespace
