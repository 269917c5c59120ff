#include "c64/hold_cells.h"

#include <algorithm>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"

int64_t HoldCells(int32_t* maps, int first, int count, int percent) {
  StateGuard guard(StateLock);
  const int colour = ColourMode.load() ? 1 : 0, weighted = UseWeighting.load();
  const int words = BlockWordsFor(colour);
  percent = std::clamp(percent, 0, 100);
  int64_t total = 0;
  for (int f = 0; f < count; ++f) {
    int32_t* map = maps + int64_t(f) * CellsPerFrame;
    for (int i = 0; i < CellsPerFrame; ++i) {
      const int cell = (first + f) * CellsPerFrame + i;
      const int64_t best = CellError[cell];
      const int32_t previous = f > 0 ? map[i - CellsPerFrame] : map[i];
      if (percent == 0 || previous == map[i]) {
        total += best;
        continue;
      }
      const int64_t bound = std::min<int64_t>(best + best * percent / 100, INT32_MAX - 1);
      const int32_t held = CellScoreWithin(colour, weighted, cell, Codebook + int64_t(previous) * words, bound);
      if (held <= bound) {
        map[i] = previous;
        total += held;
      } else {
        total += best;
      }
    }
  }
  return total;
}
