#include "optimizer/seeding.h"

#include <algorithm>
#include <cstring>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/step_progress.h"
#include "matching/workers.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/training_pool.h"

namespace {

// Draws per entry after the first; the draw that leaves the smallest summed distance is taken.
constexpr int kDraws = 8;

// Distance of each pool block to its nearest chosen entry.
int32_t nearest[MaxTrainingBlocks];

struct PassParameters {
  const uint32_t* draws[kDraws];
  int words, count, phases;
} pass;
// Per phase and draw: the summed distance if that draw were taken.
int64_t phaseTotals[MaxPhases][kDraws];

void Slice(const PassParameters& p, int phase, int& from, int& to) {
  from = int(int64_t(p.count) * phase / p.phases);
  to = int(int64_t(p.count) * (phase + 1) / p.phases);
}

void ScorePhase(int phase) {
  const PassParameters p = pass;
  int from, to;
  Slice(p, phase, from, to);
  int64_t totals[kDraws] = {};
  for (int b = from; b < to; ++b) {
    const uint32_t* block = TrainingPool + int64_t(b) * p.words;
    for (int k = 0; k < kDraws; ++k)
      totals[k] += std::min<int64_t>(nearest[b], BlockDistanceWords(block, p.draws[k], p.words));
  }
  std::copy(totals, totals + kDraws, phaseTotals[phase]);
}

void TakePhase(int phase) {
  const PassParameters p = pass;
  int from, to;
  Slice(p, phase, from, to);
  for (int b = from; b < to; ++b) {
    const int32_t d = int32_t(BlockDistanceWords(TrainingPool + int64_t(b) * p.words, p.draws[0], p.words));
    nearest[b] = std::min(nearest[b], d);
  }
}

// The block for entry e >= 1: kDraws D-weighted draws, the one with the smallest resulting sum (the first of
// equal ones); a uniform block once every pool block is taken.
int ChooseBlock(int count, int words) {
  int drawn[kDraws];
  for (int k = 0; k < kDraws; ++k) {
    drawn[k] = RandomWeightedIndex(nearest, count);
    if (drawn[k] < 0) return RandomPoolBlock();
    pass.draws[k] = TrainingPool + int64_t(drawn[k]) * words;
  }
  RunPhases(ScorePhase);
  int best = 0;
  int64_t bestTotal = INT64_MAX;
  for (int k = 0; k < kDraws; ++k) {
    int64_t sum = 0;
    for (int p = 0; p < pass.phases; ++p) sum += phaseTotals[p][k];
    if (sum < bestTotal) bestTotal = sum, best = k;
  }
  return drawn[best];
}

}  // namespace

void SeedKMeansPlusPlus(int colour, int codebookSize) {
  StateLock.AssertHeld();
  const int words = BlockWordsFor(colour), count = std::max(TrainingPoolCount.load(), 1);
  std::fill_n(nearest, count, INT32_MAX);
  pass.words = words;
  pass.count = count;
  pass.phases = PassPhases();
  for (int e = 0; e < codebookSize; ++e) {
    const int b = e == 0 ? RandomPoolBlock() : ChooseBlock(count, words);
    uint32_t* entry = Codebook + e * words;
    std::memcpy(entry, TrainingPool + int64_t(b) * words, words * sizeof(uint32_t));
    NoteStepCodebookChanged();
    if (e + 1 < codebookSize) {
      pass.draws[0] = entry;
      RunPhases(TakePhase);
    }
    ShowStepProgress(e + 1, codebookSize);
  }
}
