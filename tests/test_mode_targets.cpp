// The four modes convert what they are given: into arrays of the caller's own they write what the page's
// Process writes into the shared arrays, they report the registers or background a search chose, and they
// leave the shared arrays alone.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "c64/bitmap.h"
#include "c64/conversion_state.h"
#include "c64/hires.h"
#include "c64/mcol.h"
#include "c64/mcol4.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"
#include "mode_fixtures.h"
#include "support/state_fixture.h"

namespace {

class ModeTargetsTest : public StateTest {};

constexpr int kEntries = 12;
constexpr uint32_t kUntouched = 0x5A5A5A;

// Arrays of the test's own, shaped like the shared ones.
struct Arrays {
  std::vector<uint32_t> prepared = std::vector<uint32_t>(MaxEntries * 64), result = prepared;
  std::vector<int32_t> a = std::vector<int32_t>(2048), b = a, c = a, colours = std::vector<int32_t>(512);
};

// Every shared array a mode may write, in the order of Arrays.
std::vector<std::span<uint32_t>> SharedBlocks() { return {C64PreparedBlocks, C64ResultBlocks}; }
std::vector<std::span<int32_t>> SharedBytes(const std::string& mode) {
  if (mode == "hires") return {HiresCharset, HiresCharsetA, HiresCharsetB, HiresCharColours};
  if (mode == "mcol4") return {Mcol4Charset, Mcol4CharsetA, Mcol4CharsetB};
  if (mode == "mcol") return {McolCharsetA, McolCharsetB, McolCharColours};
  return {BitmapCells, BitmapScreen, BitmapColourRam};
}

struct Snapshot {
  std::vector<std::vector<uint32_t>> blocks;
  std::vector<std::vector<int32_t>> bytes;
  bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const std::vector<std::span<uint32_t>>& blocks, const std::vector<std::span<int32_t>>& bytes) {
  Snapshot s;
  for (auto b : blocks) s.blocks.emplace_back(b.begin(), b.end());
  for (auto b : bytes) s.bytes.emplace_back(b.begin(), b.end());
  return s;
}

TEST_F(ModeTargetsTest, EveryModeWritesTheCallersArraysAndLeavesTheSharedOnes) {
  struct Case {
    std::string mode;
    std::function<void()> settings;
    void (*process)();
    // Converts into the test's arrays; returns what a search chose (registers packed, background), or -1.
    std::function<int(Arrays&, std::span<const int64_t>)> convert;
    std::function<int()> shownChoice;  // where the page's Process leaves that choice
  };
  const Case cases[] = {
      {"hires", [] { HiresSettings.TwoColour = 0, HiresSettings.Interlace = 1, HiresSettings.XFlicker = 1; },
       ProcessHires,
       [](Arrays& x, std::span<const int64_t>) {
         ConvertHires(HiresSettings, kEntries, C64SourceBlocks, {x.prepared, x.result, x.a, x.b, x.c, x.colours});
         return -1;
       },
       [] { return -1; }},
      {"mcol4", [] { Mcol4Settings.Interlace = 1, Mcol4Settings.YFlicker = 1; }, ProcessMulticolour4,
       [](Arrays& x, std::span<const int64_t>) {
         ConvertMcol4(Mcol4Settings, ColourMode, kEntries, C64SourceBlocks, {x.result, x.a, x.b, x.c});
         return -1;
       },
       [] { return -1; }},
      {"mcol", [] { McolSettings.DitherKind = Dither::BlockDiffusion; }, ProcessMulticolourChar,
       [](Arrays& x, std::span<const int64_t> uses) {
         const McolRegisters r = ConvertMcol(McolSettings, {kEntries, C64SourceBlocks, uses, nullptr},
                                             {x.prepared, x.result, x.a, x.b, x.colours});
         return r.d022 * 256 + r.d023 * 16 + r.d021;
       },
       [] { return McolSettings.D022 * 256 + McolSettings.D023 * 16 + McolSettings.D021; }},
      {"bitmap", [] { BitmapSettings.DitherKind = Dither::Positive; }, ProcessBitmap,
       [](Arrays& x, std::span<const int64_t> uses) {
         return ConvertBitmap(BitmapSettings, {kEntries, C64SourceBlocks, uses, nullptr},
                              {x.prepared, x.result, x.a, x.b, x.colours});
       },
       [] { return BitmapSearchedD021; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ResetState();
    FillRandomCodebook(kEntries, 3);
    FillRandomMaps(2, kEntries, 4);
    McolProgressStrip = BitmapProgressStrip = nullptr;
    c.settings();
    const auto blocks = SharedBlocks();
    const auto bytes = SharedBytes(c.mode);
    c.process();
    const Snapshot processed = Take(blocks, bytes);
    const int shown = c.shownChoice();

    for (auto b : blocks) std::fill(b.begin(), b.end(), kUntouched);
    for (auto b : bytes) std::fill(b.begin(), b.end(), int32_t(kUntouched));
    const Snapshot untouched = Take(blocks, bytes);
    int64_t uses[MaxEntries];
    CountEntryUses(uses);
    Arrays own;
    const int chosen = c.convert(own, uses);

    EXPECT_EQ(Take(blocks, bytes), untouched) << "a shared array was written";
    EXPECT_EQ(chosen, shown);
    // The test's arrays in the order of the shared ones; a mode's target leaves the arrays it has not alone.
    std::vector<std::span<uint32_t>> ownBlocks = {own.prepared, own.result};
    std::vector<std::span<int32_t>> ownBytes;
    if (c.mode == "hires") ownBytes = {own.a, own.b, own.c, own.colours};
    else if (c.mode == "mcol4") ownBytes = {own.a, own.b, own.c};
    else ownBytes = {own.a, own.b, own.colours};
    Snapshot converted = Take(ownBlocks, ownBytes);
    if (c.mode == "mcol4") converted.blocks[0] = processed.blocks[0];  // this mode writes no prepared blocks
    for (size_t i = 0; i < bytes.size(); ++i) converted.bytes[i].resize(processed.bytes[i].size());
    EXPECT_EQ(converted, processed);
  }
}

}  // namespace
