/*
 * Defines the storage that compression works in and registers both large maps and the record of
 * smaller arrays with the workspace.
 */
#include "compression/compression_state.h"

int32_t* OptimizedMap;
int32_t* CellCodes;
CompressionArrays CompressionData;

namespace {
[[maybe_unused]] const bool joined =
    JoinWorkspaceArray({"OptimizedMap", (void**)&OptimizedMap, sizeof(int32_t) * MaxFrames * CellsPerFrame, 0, 0}) &&
    JoinWorkspaceArray({"CellCodes", (void**)&CellCodes, sizeof(int32_t) * MaxFrames * CellsPerFrame, 0, 0}) &&
    JoinWorkspace<CompressionData>("CompressionData");
}  // namespace
