/*
 * Defines the records of the matching passes and joins them to the workspace.
 */
#include "matching/pass_state.h"

MatchingArrays MatchingData;
WorkerPoolSums PoolData;

namespace {
[[maybe_unused]] const bool joined =
    JoinWorkspace<MatchingData>("MatchingData") && JoinWorkspace<PoolData>("PoolData");
}  // namespace
