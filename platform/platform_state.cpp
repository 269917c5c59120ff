/*
 * Defines the frame range record and passes it to JoinWorkspace during static initialisation.
 */
#include "platform/platform_state.h"

FrameRangeSettings FrameRangeData;

namespace {
[[maybe_unused]] const bool joined = JoinWorkspace<FrameRangeData>("FrameRangeData");
}  // namespace
