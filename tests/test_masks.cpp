// Weight masks: file names, single and multiple loads and saves, failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "media/masks.h"
#include "media/media_state.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"

namespace {

// Checks saving and loading of weight masks: a file holds one byte per cell, 1000 per frame, while
// BlockWeights holds 32-bit values. The fixture gives a test its own scratch directory and cleared
// status fields. Tests set the shared frame globals to pick the frames a call touches, then
// compare the weights, the files on disk and status field 8.
class MaskTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir = MakeScratchDirectory("pelkora-masks");
    ClearStatusFields();
  }
  void TearDown() override {
    // A requester installed by a test may capture that test's locals by reference, and they are
    // gone by now, so it must not stay installed.
    InstallRequester(nullptr);
    RemoveTree(dir);
  }
  std::vector<uint8_t> Pattern(size_t n, int seed) {
    std::vector<uint8_t> bytes(n);
    // The pattern repeats every 251 bytes, which does not divide 1000, so data shifted by a whole
    // frame is noticed: with seed 5, byte 0 is 5 and byte 1000 is 228.
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t((i * 7 + seed) % 251);
    return bytes;
  }
  int32_t Weight(int frame, int cell) { return BlockWeights[frame * CellsPerFrame + cell]; }
  std::string dir;
};

TEST_F(MaskTest, FreshProgramSavesThousandOnesAndTheSuffixIsAlwaysAppended) {
  for (const std::string& chosen : {dir + "/weights", dir + "/weights.msk"}) {
    ASSERT_TRUE(SaveSingleMaskFile(chosen));
    std::vector<uint8_t> bytes = ReadBytes(chosen + ".msk");
    EXPECT_EQ(bytes, std::vector<uint8_t>(1000, 1));
    EXPECT_EQ(StatusField(8), "Saved:" + chosen + ".msk");
  }
  EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"weights.msk", "weights.msk.msk"}));
  struct stat info;
  ASSERT_EQ(stat((dir + "/weights.msk").c_str(), &info), 0);
  // Depends on the umask of the run: 022 leaves the group read bit set, 077 would fail here.
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "an export is readable like any created file, umask permitting";
}

TEST_F(MaskTest, ShortSingleMaskChangesOnlyTheFirstCellsOfTheCurrentFrame) {
  CurrentFrame = 4;
  std::vector<uint8_t> bytes = Pattern(500, 3);
  bytes[0] = 200;  // stored unchanged, no range test
  ASSERT_TRUE(WriteBytes(dir + "/half", bytes));
  ASSERT_TRUE(LoadSingleMaskFile(dir + "/half"));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Weight(4, i), i < 500 ? bytes[i] : 1) << i;
  for (int f : {3, 5})
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Weight(f, i), 1);
  EXPECT_EQ(StatusField(8), "Loaded:" + dir + "/half");
}

TEST_F(MaskTest, LongSingleMaskReadsOnlyOneFrame) {
  ASSERT_TRUE(WriteBytes(dir + "/long", Pattern(2500, 1)));
  ASSERT_TRUE(LoadSingleMaskFile(dir + "/long"));
  EXPECT_EQ(Weight(0, 999), Pattern(2500, 1)[999]);
  // Byte 1000 of the file is 224, so a 1 here shows that reading stopped at the frame's end.
  EXPECT_EQ(Weight(1, 0), 1);
}

TEST_F(MaskTest, MultipleMaskLengthComesFromTheFileNotTheFrameAmount) {
  FirstFrame = 10;  // "Start Frame" 11
  // One frame is asked for, but the 3000 bytes must fill frames 10 to 12 and leave 9 and 13 alone.
  FrameCount = 1;
  std::vector<uint8_t> bytes = Pattern(3000, 5);
  ASSERT_TRUE(WriteBytes(dir + "/three", bytes));
  ASSERT_TRUE(LoadMultipleMaskFile(dir + "/three"));
  for (int k = 0; k < 3000; ++k) ASSERT_EQ(Weight(10 + k / 1000, k % 1000), bytes[k]);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Weight(9, i), 1);
    ASSERT_EQ(Weight(13, i), 1);
  }
}

TEST_F(MaskTest, MultipleMaskFromTheLastFrameStaysInsideTheWeights) {
  FirstFrame = 255;
  ASSERT_TRUE(WriteBytes(dir + "/huge", Pattern(300000, 2)));
  ASSERT_TRUE(LoadMultipleMaskFile(dir + "/huge"));
  EXPECT_EQ(Weight(255 + 255, 999), Pattern(300000, 2)[255999]);
  // Loading stops after 256 frames, 255 to 510. One frame more would have put byte 256000 of the
  // file, 113, here.
  EXPECT_EQ(Weight(511, 0), 0);
}

TEST_F(MaskTest, MultipleSaveThenLoadRestoresTheRange) {
  FirstFrame = 20;
  FrameCount = 7;
  for (int f = 20; f < 27; ++f)
    for (int i = 0; i < 1000; ++i) BlockWeights[f * 1000 + i] = (f * 31 + i) % 4 + (i == 5 ? 256 + 2 : 0);
  std::vector<int32_t> saved(BlockWeights + 20000, BlockWeights + 27000);
  ASSERT_TRUE(SaveMultipleMaskFile(dir + "/run"));
  EXPECT_EQ(ReadBytes(dir + "/run.msk").size(), 7000u);
  for (int i = 20000; i < 27000; ++i) BlockWeights[i] = 0;
  ASSERT_TRUE(LoadMultipleMaskFile(dir + "/run.msk"));
  for (int i = 0; i < 7000; ++i) ASSERT_EQ(BlockWeights[20000 + i], saved[i] & 255) << i;
}

TEST_F(MaskTest, RequestersFollowMultipleMasksAndCancelDoesNothing) {
  std::vector<RequesterCall> calls;
  // Empty means cancelled. The requester captures this by reference, so assigning a path later
  // changes its reply.
  std::optional<std::string> answer;
  InstallRequester([&](const RequesterCall& call) {
    calls.push_back(call);
    return answer;
  });
  LoadMask();
  SaveMask();
  MultipleMasks = 1;
  LoadMask();
  SaveMask();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].title, "Choose a mask");
  EXPECT_EQ(calls[0].filter, "MSK (*.msk)|*.msk|MSK (*.msk)|*.msk|All files (*.*)|*.*");
  EXPECT_EQ(calls[1].title, "Choose Location to save mask");
  EXPECT_EQ(calls[1].filter, "MSK (*.msk)|*.msk|all files (*.*)|*.*");
  EXPECT_TRUE(calls[1].save);
  EXPECT_EQ(calls[2].title, "Choose a multiple mask");
  EXPECT_EQ(calls[3].title, "Choose Location to save multiple mask");
  EXPECT_TRUE(ListDirectory(dir).empty());
  EXPECT_EQ(StatusField(8), "");

  FrameCount = 2;
  answer = dir + "/m";
  SaveMask();
  EXPECT_EQ(ReadBytes(dir + "/m.msk").size(), 2000u);
}

TEST_F(MaskTest, UnreadableAndUnwritableFilesSaySoAndChangeNothing) {
  for (const std::string& path : {dir + "/missing.msk", dir}) {
    EXPECT_FALSE(LoadSingleMaskFile(path));
    EXPECT_FALSE(LoadMultipleMaskFile(path));
    // Both loads set the same field, so this sees the message of the multiple load.
    EXPECT_EQ(StatusField(8), "Could not load:" + path);
  }
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(BlockWeights[i], 1);

  EXPECT_FALSE(SaveSingleMaskFile(dir + "/no/such/dir/m"));
  EXPECT_EQ(StatusField(8), "Could not save:" + dir + "/no/such/dir/m.msk (No such file or directory)");
  // A directory where the file should go: the save fails and the directory is left alone.
  ASSERT_EQ(mkdir((dir + "/taken.msk").c_str(), 0755), 0);
  EXPECT_FALSE(SaveSingleMaskFile(dir + "/taken"));
  // An exact listing also rules out a partial file left under another name.
  EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"taken.msk"});
}

}  // namespace
