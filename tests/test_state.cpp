#include <gtest/gtest.h>

#include "c64/conversion_state.h"
#include "compression/byte_usage.h"
#include "compression/codebook_optimization.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "optimizer/optimizer_state.h"
#include "support/state_fixture.h"

using StartState = StateTest;

TEST_F(StartState, ArraysAndSettingsStartAtTheirDefaults) {
  for (int i = 0; i < 256 * 64; ++i) ASSERT_EQ(Codebook[i], 0u);
  for (int i = 0; i < 256 * 1000; ++i) ASSERT_EQ(BlockWeights[i], 1);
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
  for (Yuv c : {Yuv{0, 16, 128, 128}, Yuv{1, 235, 128, 128}, Yuv{2, 75, 115, 150}, Yuv{11, 74, 128, 128},
                Yuv{15, 144, 128, 128}}) {
    EXPECT_EQ(C64PaletteY[c.colour], c.y) << c.colour;
    EXPECT_EQ(C64PaletteU[c.colour], c.u) << c.colour;
    EXPECT_EQ(C64PaletteV[c.colour], c.v) << c.colour;
  }
  EXPECT_EQ(LumaOf(0xFFFFFF), 219);
  EXPECT_EQ(LumaOf(0), 0);
}

TEST_F(StartState, ResetRestoresWrittenArrays) {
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
  EXPECT_EQ(BitmapSearchedD021, -1);
  EXPECT_EQ(HiresSettings.D021, 15);
  EXPECT_EQ(OptimizedBitmapScreen[7], 0);
  EXPECT_EQ(ByteUsageFrame, 1);
  EXPECT_EQ(StatusField(StatusMessages), "");
  EXPECT_EQ(WorkerDone[2], 0);
  EXPECT_FALSE(AnyFrameEdited());
}
