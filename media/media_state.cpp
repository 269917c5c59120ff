/*
 * Defines the media layer's frame pointer and settings, and registers both with the workspace
 * during static initialisation.
 */
#include "media/media_state.h"

uint32_t* LoadedFrames;
MediaSettings MediaSettingsData;

namespace {
[[maybe_unused]] const bool joined =
    JoinWorkspaceArray({"LoadedFrames", (void**)&LoadedFrames, sizeof(uint32_t) * MaxFrames * FramePixels, 0, 0}) &&
    JoinWorkspace<MediaSettingsData>("MediaSettingsData");
}  // namespace
