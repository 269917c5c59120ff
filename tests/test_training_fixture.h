// Small training fixtures: frames with few distinct cell patterns plus a little noise (so pools have
// duplicates and matches have ties), random weights, snapshots of the run's maps and codebook.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/state.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/rescore.h"
#include "media/media_state.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "platform/platform_state.h"

namespace training_fixture {

// RGB pixels of a cell drawn from `patterns` flat tones and gradients, with noise of `noise` levels.
inline void FillSourceFrames(int first, int count, uint32_t seed, int patterns = 12, int noise = 3) {
  std::mt19937 rng(seed);
  for (int f = first; f < first + count; ++f) {
    for (int r = 0; r < CellRows; ++r) {
      for (int c = 0; c < CellColumns; ++c) {
        int pattern = int(rng() % patterns);
        int base = 16 + pattern * 17, slope = pattern % 4;
        bool noisy = rng() % 3 == 0;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            int n = noisy ? int(rng() % (noise + 1)) : 0;
            int v = (base + slope * (x + y) + n) & 255;
            SourceFrames[int64_t(f) * FramePixels + (r * 8 + y) * FrameWidth + c * 8 + x] =
                RgbWord(v, (v * 3 + pattern) & 255, (255 - v) & 255);
          }
        }
      }
    }
  }
}

// FillSourceFrames' pixels as a picture import leaves them: in LoadedFrames as well as SourceFrames.
inline void FillLoadedFrames(int first, int count, uint32_t seed, int patterns = 12, int noise = 3) {
  FillSourceFrames(first, count, seed, patterns, noise);
  const int64_t from = int64_t(first) * FramePixels;
  std::memcpy(LoadedFrames + from, SourceFrames + from, sizeof(uint32_t) * count * FramePixels);
}

// WorkFrames in the packing of `colour`, made directly from FillSourceFrames' pixels (luma for grayscale).
inline void FillWorkFrames(int first, int count, int colour, uint32_t seed, int patterns = 12, int noise = 3) {
  FillSourceFrames(first, count, seed, patterns, noise);
  for (int f = first; f < first + count; ++f) {
    const uint32_t* src = SourceFrames + int64_t(f) * FramePixels;
    if (colour) {
      std::memcpy(WorkFrames + int64_t(f) * FramePixels, src, sizeof(uint32_t) * FramePixels);
      continue;
    }
    for (int i = 0; i < GreyFrameWords; ++i) {
      uint32_t w = 0;
      for (int k = 0; k < 4; ++k) w = (w << 8) | uint32_t(LumaOf(src[i * 4 + k]));
      WorkFrames[int64_t(f) * GreyFrameWords + i] = w;
    }
  }
}

inline void FillWeights(int first, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int i = first * CellsPerFrame; i < (first + count) * CellsPerFrame; ++i) BlockWeights[i] = int(rng() % 4);
}

struct Snapshot {
  std::vector<uint32_t> codebook;
  std::vector<int32_t> index, error;
  bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(const RunRange& range) {
  Snapshot s;
  s.codebook.assign(Codebook, Codebook + MaxEntries * ColourBlockWords);
  int64_t from = int64_t(range.first) * CellsPerFrame, to = from + int64_t(range.count) * CellsPerFrame;
  s.index.assign(IndexMap + from, IndexMap + to);
  s.error.assign(CellError + from, CellError + to);
  return s;
}

inline void Restore(const RunRange& range, const Snapshot& s) {
  std::memcpy(Codebook, s.codebook.data(), s.codebook.size() * sizeof(uint32_t));
  int64_t from = int64_t(range.first) * CellsPerFrame;
  std::memcpy(IndexMap + from, s.index.data(), s.index.size() * sizeof(int32_t));
  std::memcpy(CellError + from, s.error.data(), s.error.size() * sizeof(int32_t));
}

inline int64_t CellErrorSum(const RunRange& range) {
  int64_t sum = 0;
  for (int64_t i = int64_t(range.first) * CellsPerFrame; i < int64_t(range.first + range.count) * CellsPerFrame; ++i)
    sum += CellError[i];
  return sum;
}

// Two frames of many patterns with noise (`seed`), random weights when `weighted`, and entries 0 .. size - 1 of
// the codebook cut from cells of them (repeats included, so some entries are doubled and some cells tie); the
// range of the two frames, for the searches that take a codebook as they find it.
inline RunRange SmallPool(int colour, int weighted, int size, uint32_t seed) {
  ResetState();
  FillWorkFrames(0, 2, colour, seed, 40, 9);
  if (weighted) FillWeights(0, 2, 5);
  const int words = BlockWordsFor(colour);
  for (int e = 0; e < size; ++e) GatherCell(colour, e % 2, (e * 7) % CellRows, (e * 13) % 5, Codebook + e * words);
  return RunRange{0, 2, colour};
}

// A small seeded run: frames 0 .. frames - 1 filled by FillLoadedFrames(pixels, patterns, noise), trained in the
// packing of `colour` on `entries` entries with `lbgIterations` LBG iterations.
struct RunSetup {
  int frames = 2;
  uint32_t pixels = 0;
  int patterns = 12, noise = 3;
  int colour = 0;
  int entries = 24;
  int lbgIterations = 2;
  uint32_t draws = 0;  // the seed of the run's generator
};

// Starts `run` from the start-up state: the frames and settings above, then `settings` (may be empty) for any
// other setting, the generator seeded and BeginRun(). Returns the run's range.
inline RunRange BeginSeededRun(const RunSetup& run, const std::function<void()>& settings = {}) {
  ResetState();
  FillLoadedFrames(0, run.frames, run.pixels, run.patterns, run.noise);
  ColourMode = run.colour;
  FrameCount = run.frames;
  CodebookSize = run.entries;
  LbgIterations = run.lbgIterations;
  if (settings) settings();
  SeedRandom(run.draws);
  BeginRun();
  return CurrentRunRange();
}

// Three seeded runs of `iterations` over two frames (24 entries, median LBG), `method` on in the first two and off
// in the third: the same seed gives the same codebook, each run ends with maps matched to its codebook, and the
// method left a lower error than the same run without it.
inline void ExpectSearchRepeatsAndLowers(AInt& method, int64_t iterations) {
  for (int colour : {0, 1}) {
    std::vector<uint32_t> codebooks[2];
    int64_t errors[3];
    for (int run = 0; run < 3; ++run) {
      BeginSeededRun({.frames = 2, .pixels = 31, .patterns = 40, .noise = 9, .colour = colour, .entries = 24,
                      .lbgIterations = 3, .draws = 77},
                     [&] {
                       LbgUpdate = 1;
                       method = run < 2 ? 1 : 0;
                     });
      RunIterations(iterations);
      EndRun();
      errors[run] = CellErrorSum(CurrentRunRange());
      EXPECT_EQ(MatchAllFrames(), errors[run]) << colour << run;
      if (run < 2) codebooks[run].assign(Codebook, Codebook + MaxEntries * ColourBlockWords);
    }
    EXPECT_EQ(codebooks[0], codebooks[1]) << colour;
    EXPECT_EQ(errors[0], errors[1]) << colour;
    EXPECT_LT(errors[0], errors[2]) << colour;
  }
}

}  // namespace training_fixture
