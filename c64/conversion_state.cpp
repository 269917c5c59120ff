/*
 * Defines the conversion's global records and joins them to the workspace at program start.
 */
#include "c64/conversion_state.h"

int32_t* C64FrameMaps;
ConversionArrays ConversionData;
ConversionStartSettings ConversionStart;
ProgramFileSettingsRecord ProgramFileSettingsData;

namespace {
[[maybe_unused]] const bool joined =
    JoinWorkspaceArray({"C64FrameMaps", (void**)&C64FrameMaps, sizeof(int32_t) * MaxFrames * CellsPerFrame, 0, 0}) &&
    JoinWorkspace<ConversionData>("ConversionData") && JoinWorkspace<ConversionStart>("ConversionStart") &&
    JoinWorkspace<ProgramFileSettingsData>("ProgramFileSettingsData");
}  // namespace

// ConvFrame and BitmapSearchedD021 lie outside Pages, so they keep their values here.
void ResetConversionSettings() { ConversionData.Pages = {}; }
