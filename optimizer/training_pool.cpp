#include "optimizer/training_pool.h"

#include <cstring>
#include <string>

#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/match.h"
#include "matching/preview.h"
#include "matching/workers.h"
#include "media/media_state.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"

namespace {

// At least twice as many slots as cells in 256 frames, so probes stay short.
constexpr int kSlotBits = 19;
int32_t slots[1 << kSlotBits];  // pool index + 1; 0 marks an empty slot

uint32_t cellHashes[MaxFrames * CellsPerFrame];  // of the cells of the range, in the cell order

uint32_t HashBlock(const uint32_t* block, int words) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int w = 0; w < words; ++w) h = (h ^ block[w]) * 0xFF51AFD7ED558CCDull;
  return uint32_t((h ^ (h >> 29)) >> 13);
}

// The hashes of every cell of the range, taken on the pool's phases (a slice of the cells each); the pool is
// then filled in cell order on the calling thread, which keeps its order.
void HashCells(const RunRange& range) {
  const int64_t from = int64_t(range.first) * CellsPerFrame, cells = int64_t(range.count) * CellsPerFrame;
  const int phases = PassPhases(), words = BlockWordsFor(range.colour);
  auto hash = [&](int phase) {
    alignas(16) uint32_t block[ColourBlockWords];
    for (int64_t i = from + cells * phase / phases; i < from + cells * (phase + 1) / phases; ++i) {
      const int within = int(i % CellsPerFrame);
      GatherCell(range.colour, int(i / CellsPerFrame), within / CellColumns, within % CellColumns, block);
      cellHashes[i] = HashBlock(block, words);
    }
  };
  RunPhasesWith(hash, cells);
}

}  // namespace

int RandomPoolBlock() {
  int count = TrainingPoolCount.load();
  return int(RandomUpTo(count > 1 ? uint32_t(count - 1) : 0));
}

std::string BlocksExtractedText(int count) { return "Blocks Extracted:" + std::to_string(count); }

void ExtractTrainingPool(const RunRange& range, const std::atomic<bool>* abort) {
  StateLock.AssertHeld();
  const int colour = range.colour, words = BlockWordsFor(colour);
  const int cells = range.count * CellsPerFrame;
  int bits = 10;
  while ((1 << bits) < 2 * cells && bits < kSlotBits) ++bits;
  const uint32_t mask = (1u << bits) - 1;
  std::memset(slots, 0, sizeof(int32_t) << bits);
  HashCells(range);

  int count = 0;
  const int width = ProgressStripWidth / range.count - 1;
  for (int f = range.first; f < range.first + range.count; ++f) {
    if (abort && abort->load(std::memory_order_relaxed)) break;
    if (range.count > 10) DrawProgressStep(f - range.first, width);
    for (int r = 0; r < CellRows; ++r) {
      for (int c = 0; c < CellColumns; ++c) {
        uint32_t* block = BlockBuffer;
        GatherCell(colour, f, r, c, block);
        uint32_t slot = cellHashes[f * CellsPerFrame + r * CellColumns + c] & mask;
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
    if (StopRequest.load() == 0) SetStatusField(StatusMessages, BlocksExtractedText(count));
  }
  TrainingPoolCount.store(count);
  ClearProgressStrip();
}
