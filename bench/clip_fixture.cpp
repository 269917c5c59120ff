/*
 * Loads a clip into the global state, trains a codebook on it and remembers the clip and frame
 * count, so that a repeated request returns at once.
 */
#include "bench/clip_fixture.h"

#include <algorithm>
#include <filesystem>

#include "bench_data.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "media/avi_import.h"
#include "optimizer/lbg.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/training_pool.h"
#include "platform/platform_state.h"

namespace {
std::string loaded;  // "file/frames" of the clip the state holds
}

void TrainBriefly() {
  StateGuard guard(StateLock);
  PrepareProcessedRange();
  RunRange range = RangeFromSettings();
  ExtractTrainingPool(range);
  const int pool = TrainingPoolCount;
  for (int e = 0; e < 256; ++e) {
    // Spreads the seeds evenly over the pool: of 1000 blocks, entry 1 takes block 3 and entry 255
    // block 996. A pool below 256 blocks repeats some.
    const uint32_t* block = TrainingPool + size_t(int64_t(e) * pool / 256) * GreyBlockWords;
    std::copy(block, block + GreyBlockWords, Codebook + e * GreyBlockWords);
  }
  LbgIterations = 8;
  LbgPass(range, 256);
}

bool LoadTrainedClip(const std::string& file, int frames) {
  const std::string key = file + "/" + std::to_string(frames);
  if (loaded == key) return true;
  const std::string path = SharedDataFile(file);
  if (!std::filesystem::exists(path)) return false;
  InitState();
  ResetState();
  FirstFrame = 0;
  FrameCount = frames;
  const int got = LoadAviFile(path);
  if (got <= 0) return false;
  // A shorter clip narrows the range before training, while the key keeps the requested count, so
  // the same request still matches.
  FrameCount = got;
  TrainBriefly();
  loaded = key;
  return true;
}

void ForgetLoadedClip() { loaded.clear(); }
