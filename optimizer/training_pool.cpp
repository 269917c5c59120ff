#include "optimizer/training_pool.h"

#include <cstring>
#include <string>

#include "app/state.h"
#include "app/status.h"
#include "matching/match.h"
#include "matching/preview.h"
#include "optimizer/random.h"

namespace {

// At least twice as many slots as cells in 256 frames, so probes stay short.
constexpr int kSlotBits = 19;
int32_t slots[1 << kSlotBits];  // pool index + 1; 0 marks an empty slot

uint32_t HashBlock(const uint32_t* block, int words) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int w = 0; w < words; ++w) h = (h ^ block[w]) * 0xFF51AFD7ED558CCDull;
  return uint32_t((h ^ (h >> 29)) >> 13);
}

}  // namespace

int RandomPoolBlock() {
  int count = TrainingPoolCount.load();
  return int(RandomUpTo(count > 1 ? uint32_t(count - 1) : 0));
}

std::string BlocksExtractedText(int count) { return "Blocks Extracted:" + std::to_string(count); }

void ExtractTrainingPool(const RunRange& range, const std::atomic<bool>* abort) {
  const int colour = range.colour, words = BlockWordsFor(colour);
  const int cells = range.count * CellsPerFrame;
  int bits = 10;
  while ((1 << bits) < 2 * cells && bits < kSlotBits) ++bits;
  const uint32_t mask = (1u << bits) - 1;
  std::memset(slots, 0, sizeof(int32_t) << bits);

  int count = 0;
  const int width = 650 / range.count - 1;
  for (int f = range.first; f < range.first + range.count; ++f) {
    if (abort && abort->load(std::memory_order_relaxed)) break;
    if (range.count > 10) DrawProgressStep(f - range.first, width);
    for (int r = 0; r < CellRows; ++r) {
      for (int c = 0; c < CellColumns; ++c) {
        uint32_t* block = BlockBuffer;
        GatherCell(colour, f, r, c, block);
        uint32_t slot = HashBlock(block, words) & mask;
        for (;;) {
          int32_t held = slots[slot];
          if (held == 0) {
            std::memcpy(TrainingPool + int64_t(count) * words, block, words * sizeof(uint32_t));
            slots[slot] = ++count;
            break;
          }
          if (std::memcmp(TrainingPool + int64_t(held - 1) * words, block, words * sizeof(uint32_t)) == 0) break;
          slot = (slot + 1) & mask;
        }
      }
    }
    TrainingPoolCount.store(count);
    if (StopRequest.load() == 0) SetStatusField(8, BlocksExtractedText(count));
  }
  TrainingPoolCount.store(count);
  ClearProgressStrip();
}
