/*
 * Checks the start values of the shared state and that ResetState() brings them back after they
 * were overwritten. The first two tests read arrays, settings and palette tables as the fixture
 * leaves them. The next two write a few chosen values, reset and look at the same places again.
 * The last one walks the tables of TheWorkspace instead, so a record or array listed there is
 * checked without being named in a test.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "c64/conversion_state.h"
#include "compression/byte_usage.h"
#include "compression/codebook_optimization.h"
#include "compression/compression_state.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "media/media_state.h"
#include "optimizer/optimizer_state.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"

using StartState = StateTest;

TEST_F(StartState, ArraysAndSettingsStartAtTheirDefaults) {
  // ASSERT stops at the first wrong element, where EXPECT could report thousands of failures.
  for (int i = 0; i < 256 * 64; ++i) ASSERT_EQ(Codebook[i], 0u);
  for (int i = 0; i < 256 * 1000; ++i) ASSERT_EQ(BlockWeights[i], 1);
  // The ones must end exactly at index 255999; the array goes on past them with zeros.
  EXPECT_EQ(BlockWeights[256 * 1000], 0);
  EXPECT_EQ(ColourMode, 0);
  EXPECT_EQ(CodebookSize, 256);
  EXPECT_EQ(UpdateInterval, 25000);
  EXPECT_FLOAT_EQ(Contrast, 100.0f);
  EXPECT_FLOAT_EQ(Brightness, 256.0f);
  EXPECT_EQ(HiresSettings.D021, 15);
  EXPECT_EQ(McolSettings.FullQuantize, 1);
}

TEST_F(StartState, ConstantTables) {
  EXPECT_EQ(GreyColour(1), 0u);  // white maps to black in the grey palette
  EXPECT_EQ(GreyColour(11), RgbWord(68, 68, 68));
  struct Yuv { int colour, y, u, v; };
  // Greys have U and V at the neutral 128; of these rows only colour 2 moves away from it.
  for (Yuv c : {Yuv{0, 16, 128, 128}, Yuv{1, 235, 128, 128}, Yuv{2, 75, 115, 150}, Yuv{11, 74, 128, 128},
                Yuv{15, 144, 128, 128}}) {
    EXPECT_EQ(C64PaletteY[c.colour], c.y) << c.colour;
    EXPECT_EQ(C64PaletteU[c.colour], c.u) << c.colour;
    EXPECT_EQ(C64PaletteV[c.colour], c.v) << c.colour;
  }
  // LumaOf runs from 0, without the offset of 16 in the palette's Y: white is 235 there and 235 -
  // 16 = 219 here.
  EXPECT_EQ(LumaOf(0xFFFFFF), 219);
  EXPECT_EQ(LumaOf(0), 0);
}

TEST_F(StartState, ResetRestoresWrittenArrays) {
  // Each value written differs from its start value, so an array the reset skips fails below.
  WorkFrames[12345] = 7;
  IndexMap[999] = 3;
  BlockWeights[5] = 3;
  Codebook[0] = 1;
  ColourMode = 1;
  ResetState();
  EXPECT_EQ(WorkFrames[12345], 0u);
  EXPECT_EQ(IndexMap[999], 0);
  EXPECT_EQ(BlockWeights[5], 1);
  EXPECT_EQ(Codebook[0], 0u);
  EXPECT_EQ(ColourMode, 0);
}

// The records other files keep beside the shared model restart with it.
TEST_F(StartState, ResetRestoresEverySubsystemRecord) {
  BitmapSearchedD021 = 4;
  HiresSettings.D021 = 3;
  OptimizedBitmapScreen[7] = 9;
  ByteUsageFrame = 12;
  SetStatusField(StatusMessages, "Loaded:x");
  WorkerDone[2] = 1;
  MarkFramesEdited(3, 1);
  ResetState();
  // Start values such as -1, 15 and 1 show that the reset does more than clear memory to zero.
  EXPECT_EQ(BitmapSearchedD021, -1);
  EXPECT_EQ(HiresSettings.D021, 15);
  EXPECT_EQ(OptimizedBitmapScreen[7], 0);
  EXPECT_EQ(ByteUsageFrame, 1);
  EXPECT_EQ(StatusField(StatusMessages), "");
  EXPECT_EQ(WorkerDone[2], 0);
  EXPECT_FALSE(AnyFrameEdited());
}

// Every record of the workspace comes back to the start values of its initializers, and every large array to
// its start contents, however it was left. The records the owners' state headers define must all be in it.
TEST_F(StartState, ResetBuildsTheWholeWorkspaceAnew) {
  struct Owned {
    const char* name;
    const void* address;
  };
  // Records are matched by address; the name only serves the failure messages. A new record of
  // this kind has to be added here by hand.
  const Owned owned[] = {{"CodebookData", &CodebookData},
                         {"FrameRangeData", &FrameRangeData},
                         {"MatchingSettingsData", &MatchingSettingsData},
                         {"MatchingData", &MatchingData},
                         {"PoolData", &PoolData},
                         {"MediaSettingsData", &MediaSettingsData},
                         {"TrainingData", &TrainingData},
                         {"TrainingSettingsData", &TrainingSettingsData},
                         {"ConversionData", &ConversionData},
                         {"ProgramFileSettingsData", &ProgramFileSettingsData},
                         {"CompressionData", &CompressionData},
                         {"AppSettingsData", &AppSettingsData}};
  for (const Owned& o : owned) {
    bool joined = false;
    for (int i = 0; i < TheWorkspace.recordCount; ++i) {
      const WorkspaceRecord& r = TheWorkspace.records[i];
      if (r.address == o.address) {
        joined = true;
        EXPECT_NE(r.fresh, nullptr) << o.name << " holds only numbers, so it compares byte for byte";
      }
    }
    EXPECT_TRUE(joined) << o.name << " is not part of the workspace";
  }

  for (int i = 0; i < TheWorkspace.recordCount; ++i) {
    const WorkspaceRecord& r = TheWorkspace.records[i];
    // Records without `fresh` are left alone, since raw bytes written over members that are not
    // plain numbers could break them.
    if (r.fresh) std::memset(r.address, 0xA5, r.bytes);
  }
  for (int i = 0; i < TheWorkspace.arrayCount; ++i) {
    const WorkspaceArray& a = TheWorkspace.arrays[i];
    // `pointer` is the address of the array's pointer variable, so it is followed once here and
    // again after the reset.
    auto* words = static_cast<int32_t*>(*a.pointer);
    words[0] = words[a.bytes / 4 - 1] = 0x5A5A5A5A;
    // Marks both sides of the border between the filled part and the zeros, so a fill one word
    // short or long shows. This needs startWords to be below bytes / 4.
    if (a.startWords) words[a.startWords - 1] = words[a.startWords] = 0x5A5A5A5A;
  }
  ResetState();

  for (int i = 0; i < TheWorkspace.recordCount; ++i) {
    const WorkspaceRecord& r = TheWorkspace.records[i];
    if (!r.fresh) continue;
    // The buffer starts zeroed and memcmp sees padding too, so bytes that `fresh` leaves unwritten
    // must be 0 in the record as well.
    std::vector<std::byte> start(r.bytes);
    r.fresh(start.data());
    EXPECT_EQ(std::memcmp(start.data(), r.address, r.bytes), 0) << r.name << " kept a value from before the reset";
  }
  for (int i = 0; i < TheWorkspace.arrayCount; ++i) {
    const WorkspaceArray& a = TheWorkspace.arrays[i];
    const auto* words = static_cast<const int32_t*>(*a.pointer);
    const int32_t first = a.startWords ? a.startValue : 0;
    EXPECT_EQ(words[0], first) << a.name;
    EXPECT_EQ(words[a.bytes / 4 - 1], 0) << a.name;
    if (a.startWords) {
      EXPECT_EQ(words[a.startWords - 1], a.startValue) << a.name;
      EXPECT_EQ(words[a.startWords], 0) << a.name;
    }
  }
}
