#include "optimizer/seeding.h"

#include <algorithm>
#include <cstring>

#include "app/state.h"
#include "matching/match.h"
#include "matching/workers.h"
#include "optimizer/random.h"
#include "optimizer/training_pool.h"

namespace {

// Distance of each pool block to its nearest chosen entry.
int32_t nearest[MaxTrainingBlocks];

struct UpdateParameters {
  const uint32_t* entry;
  int words, count, phases;
} update;

void UpdatePhase(int phase) {
  const UpdateParameters p = update;
  const int from = int(int64_t(p.count) * phase / p.phases), to = int(int64_t(p.count) * (phase + 1) / p.phases);
  for (int b = from; b < to; ++b) {
    const int32_t d = int32_t(BlockDistanceWords(TrainingPool + int64_t(b) * p.words, p.entry, p.words));
    nearest[b] = std::min(nearest[b], d);
  }
}

// The pool block at which the running sum of the distances passes `target`.
int BlockAtWeight(int count, uint64_t target) {
  uint64_t sum = 0;
  for (int b = 0; b < count; ++b) {
    sum += uint64_t(nearest[b]);
    if (sum > target) return b;
  }
  return count - 1;
}

}  // namespace

void SeedKMeansPlusPlus(int colour, int codebookSize) {
  const int words = BlockWordsFor(colour), count = std::max(TrainingPoolCount.load(), 1);
  std::fill_n(nearest, count, INT32_MAX);
  for (int e = 0; e < codebookSize; ++e) {
    uint64_t total = 0;
    if (e > 0)
      for (int b = 0; b < count; ++b) total += uint64_t(nearest[b]);
    const int b = total > 0 ? BlockAtWeight(count, RandomBelow(total)) : RandomPoolBlock();
    uint32_t* entry = Codebook + e * words;
    std::memcpy(entry, TrainingPool + int64_t(b) * words, words * sizeof(uint32_t));
    if (e + 1 < codebookSize) {
      update = {entry, words, count, PassPhases()};
      RunPhases(UpdatePhase);
    }
  }
}
