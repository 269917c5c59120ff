// Weight masks: the cell weights (BlockWeights) of one frame or of a run of frames as a raw ".msk" file, one
// byte per cell, 1000 bytes per frame, no header.
//
// "Load Mask" / "Save Mask" pick the single or multiple variant by MultipleMasks and redraw the weight canvas.
// The path variants are the same operations without requesters. Loads store bytes unchanged (0..255); a short
// file fills only the first cells. A file that cannot be read or written leaves the weights (or the old file) as
// they were and status field 8 says so.
#pragma once
#include <string>

extern const char* const MaskOpenFilter;
extern const char* const MaskSaveFilter;

void LoadMask();
void SaveMask();

// The file a save under the chosen name writes: the name with ".msk" appended, whatever it ends with.
std::string MaskFileName(const std::string& chosenName);
// Up to 1000 bytes into the cells of CurrentFrame; false when the file cannot be read.
bool LoadSingleMaskFile(const std::string& path);
// Up to 256,000 bytes into the cells from FirstFrame on (the file's length decides how many frames).
bool LoadMultipleMaskFile(const std::string& path);
// The 1000 weights of CurrentFrame into MaskFileName(chosenName).
bool SaveSingleMaskFile(const std::string& chosenName);
// The weights of FirstFrame .. FirstFrame + FrameCount - 1 into MaskFileName(chosenName).
bool SaveMultipleMaskFile(const std::string& chosenName);
