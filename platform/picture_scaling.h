// Scaling a decoded picture or clip frame into the 320 x 200 frame, with libswscale: area averaging where the
// picture shrinks, Lanczos where it grows, each colour channel on its own (RGB in, RGB out, no YUV step).
//
//   Picture frame;
//   if (ScalePicture(decoded, PictureScale::Fit, frame)) StorePicture(frame, ...);
//
// "Fit" scales the whole picture into the frame, keeping its aspect ratio, centred on black; "Fill" scales it to
// cover the frame and keeps the centre. Both give a 320 x 200 picture; a picture of that size comes back as it
// is. "Top-left" returns the picture unchanged: the import then uses its top-left part.
#pragma once
#include "core/choices.h"
#include "platform/images.h"

// The part of the frame the scaled picture covers (Fit: inside the bars) and the part of the picture that is
// scaled into it (Fill: the centre), in pixels.
struct ScalePlacement {
  int x = 0, y = 0, width = 0, height = 0;                    // in the frame
  int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;  // in the picture
};
// Where a width x height picture goes in the frame under `mode` (Top-left: its top-left part, unscaled).
ScalePlacement PlacementOf(int width, int height, PictureScale mode);

// False when the picture is empty or libswscale refuses it (`out` is then untouched).
bool ScalePicture(const Picture& in, PictureScale mode, Picture& out);
