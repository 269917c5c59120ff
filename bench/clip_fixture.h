// Benchmark support: the real clips of the shared data folder, loaded and trained briefly (256 entries from
// pool-spread seeds and a few LBG iterations) as a user's first run leaves them (the folder: bench_data.h).
//
//   if (!LoadTrainedClip("film1906_mjpeg.avi", 44)) return SkipForMissingData(state, "film1906_mjpeg.avi");
#pragma once
#include <string>

// Trains 256 entries briefly over the frame range as it stands.
void TrainBriefly();
// Loads the clip's first `frames` frames (fewer when it is shorter) and trains them; false when the clip is not
// there. The state stays loaded for the next call with the same clip and frames, until ForgetLoadedClip().
bool LoadTrainedClip(const std::string& file, int frames = 256);
// Benchmarks that fill the state otherwise call this, so the next LoadTrainedClip loads again.
void ForgetLoadedClip();
