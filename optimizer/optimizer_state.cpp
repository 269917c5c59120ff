/*
 * Defines the storage that training owns and hands it to the workspace: two pointers for the large
 * arrays, two plain objects for the rest.
 */
#include "optimizer/optimizer_state.h"

uint32_t* TrainingPool;
int64_t* LbgSums;

TrainingArrays TrainingData;
TrainingRunSettings TrainingSettingsData;

namespace {
// The && chain stops at the first join that returns false.
[[maybe_unused]] const bool joined =
    JoinWorkspaceArray({"TrainingPool", (void**)&TrainingPool,
                        sizeof(uint32_t) * MaxTrainingBlocks * ColourBlockWords, 0, 0}) &&
    JoinWorkspaceArray({"LbgSums", (void**)&LbgSums, sizeof(int64_t) * 65536, 0, 0}) &&
    JoinWorkspace<TrainingData>("TrainingData") && JoinWorkspace<TrainingSettingsData>("TrainingSettingsData");
}  // namespace
