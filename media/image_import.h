// Picture import ("Open Image"): one still picture into the frame at FirstFrame. BMP, PNG and JPEG are decoded.
// A picture of another size than 320 x 200 goes in as ImportScale says: its top-left 320 x 200 pixels (the
// start value), scaled whole into the frame with black bars ("Fit"), or scaled to cover it and cut to its
// centre ("Fill"; platform/picture_scaling.h).
//
// Unscaled, a picture smaller than 320 x 200 is drawn over what the load image showed before (the previous
// picture), so the rest of the frame keeps that content. A file that cannot be read or decoded changes no frame and status
// field 8 says "Could not load:" with its name.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "core/state.h"

// The load image: every picture and clip frame is drawn onto it at (0, 0), so a small one leaves the previous
// content around it. Written under StateLock.
extern uint32_t LoadImage[FramePixels];

// Grey words of consecutive RGB words, four pixels a word (PackGreyWordsSingle is one).
using GreyPacker = void (*)(const uint32_t* rgb, uint32_t* grey, int words);

// Draws the width x height pixels (0x00RRGGBB, rows `stride` words apart, at most 320 x 200) onto the load image
// and stores that in frame f: RGB words in the loaded and source planes, and in the work plane either the same
// words (colour) or the unadjusted grey words `pack` makes (grayscale). Pictures and clip frames round their
// lumas differently, hence the parameter. Caller holds StateLock.
void StoreFrame(const uint32_t* pixels, int width, int height, int stride, int f, GreyPacker pack);

// The requester's filter list.
extern const char* const ImageFilter;

// "Open Image": asks for a picture, loads it, and sets SourceLoaded (also when the requester was cancelled).
void OpenImage();
// Loads the picture at `path` into frame FirstFrame, then prepares the current frame and redraws the preview
// and the weights. False when the file could not be decoded (no frame changed). `damaged` (when given) says
// whether the file ended early or its decoder complained, so part of the picture is made up; `fileSize` (when
// given) receives the picture's size in the file; `tooLarge` (when given) says why a picture to be scaled is
// too large to decode. Takes StateLock.
bool LoadImageFile(const std::string& path, bool* damaged = nullptr, std::pair<int, int>* fileSize = nullptr,
                   std::string* tooLarge = nullptr);
