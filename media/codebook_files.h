// Codebook pictures and VQ pictures: "Open Codebook", "Save Codebook", "Save VQ Image", "Save VQ Image Stream".
//
// A codebook picture is 128 x 128 pixels, entry e as the 8 x 8 block at column e mod 16, row e div 16; all 256
// entries are written and read whatever CodebookSize is, grey entries as grey pixels (R = G = B = luma). Pictures
// pass through the codebook image, which keeps its content between commands: a smaller picture leaves the rest
// of it as it was. A VQ picture is a 320 x 200 BMP of a frame rebuilt from the codebook.
//
// The three saves do nothing unless a picture or clip was chosen (SourceLoaded) and the optimizer is idle. The
// path variants take the name chosen in the requester and append the fixed suffixes. Every failure leaves the
// codebook or the old file as it was and says so in status field 8.
#pragma once
#include <string>
#include <utility>

extern const char* const CodebookOpenFilter;
extern const char* const BmpSaveFilter;

void OpenCodebook();
void SaveCodebook();
void SaveVqImage();
void SaveVqImageStream();

// SourceLoaded is 1 and the optimizer is neither running nor stopping.
bool ExportsAllowed();

std::string CodebookFileName(const std::string& chosenName);              // name + ".codebook.bmp"
std::string VqImageFileName(const std::string& chosenName);               // name + ".bmp"
std::string VqStreamFileName(const std::string& chosenName, int frame);   // name + "." + (frame + 1) + ".bmp"

// Reads the picture through the codebook image into all 256 entries, then prepares the current frame and
// redraws the preview. False (codebook unchanged) when the file cannot be decoded. `size`, when given, receives
// the picture's width and height (a picture of another size than the grid fills it from its top-left corner),
// `damaged` whether its file ended early or its decoder complained.
bool LoadCodebookFile(const std::string& path, std::pair<int, int>* size = nullptr, bool* damaged = nullptr);
// False when exports are not allowed or the file cannot be written.
bool SaveCodebookFile(const std::string& chosenName);
// The current frame rebuilt from its preview match.
bool SaveVqImageFile(const std::string& chosenName);
// Prepares and matches the processed range, then writes one picture per frame; returns the number written.
int SaveVqImageStreamFiles(const std::string& chosenName);
