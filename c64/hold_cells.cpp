#include "c64/hold_cells.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"

int64_t HoldCells(int32_t* maps, int first, int count, int percent) {
  StateGuard guard(StateLock);
  const int colour = ColourMode.load() ? 1 : 0, weighted = UseWeighting.load();
  const int words = BlockWordsFor(colour);
  percent = std::clamp(percent, 0, 100);
  // The first frame with the same best entries as frame f (f itself when none before has them).
  std::vector<int> same(size_t(std::max(count, 0)));
  std::unordered_map<std::string, int> seen;
  for (int f = 0; f < count; ++f) {
    const char* bytes = reinterpret_cast<const char*>(maps + int64_t(f) * CellsPerFrame);
    same[size_t(f)] = seen.emplace(std::string(bytes, sizeof(int32_t) * CellsPerFrame), f).first->second;
  }
  int64_t total = 0;
  for (int f = 0; f < count; ++f) {
    int32_t* map = maps + int64_t(f) * CellsPerFrame;
    const int32_t* earlier = same[size_t(f)] < f ? maps + int64_t(same[size_t(f)]) * CellsPerFrame : nullptr;
    for (int i = 0; i < CellsPerFrame; ++i) {
      const int cell = (first + f) * CellsPerFrame + i;
      const int64_t best = CellError[cell];
      if (percent == 0) {
        total += best;
        continue;
      }
      const int64_t bound = std::min<int64_t>(best + best * percent / 100, INT32_MAX - 1);
      // The code the cell takes: the one the earlier frame with the same best entries took, while it stays
      // within the bound, else the previous frame's while that does, else its best entry.
      auto tryHold = [&](int32_t code) {
        if (code == map[i]) {
          total += best;
          return true;
        }
        const int32_t held = CellScoreWithin(colour, weighted, cell, Codebook + int64_t(code) * words, bound);
        if (held > bound) return false;
        map[i] = code;
        total += held;
        return true;
      };
      if (earlier && tryHold(earlier[i])) continue;
      if (f > 0 && tryHold(map[i - CellsPerFrame])) continue;
      total += best;
    }
  }
  return total;
}
