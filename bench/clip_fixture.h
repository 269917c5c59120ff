// Benchmark support: the real clips of the shared data folder, loaded and trained briefly (256 entries from
// pool-spread seeds and a few LBG iterations) as a user's first run leaves them. The folder is the one beside
// the source tree, or the one PELKORA_SHARED_DATA in the environment names (a checkout elsewhere).
//
//   if (!LoadTrainedClip("film1906_mjpeg.avi", 44)) state.SkipWithError("clip not available");
#pragma once
#include <string>

// The path of a file in the shared data folder.
std::string SharedDataPath(const std::string& file);
// Trains 256 entries briefly over the frame range as it stands.
void TrainBriefly();
// Loads the clip's first `frames` frames (fewer when it is shorter) and trains them; false when the clip is not
// there. The state stays loaded for the next call with the same clip and frames, until ForgetLoadedClip().
bool LoadTrainedClip(const std::string& file, int frames = 256);
// Benchmarks that fill the state otherwise call this, so the next LoadTrainedClip loads again.
void ForgetLoadedClip();
