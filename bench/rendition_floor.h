// Lower bounds of the rendition error (c64/rendition_error.h): how close any C64 picture can come, in each
// mode, to the pictures the measure compares the player's with, whatever the converter does.
//
// The measure blurs both pictures over 5 x 5 pixels in sRGB values (0..255, the edge pixels repeated), so every
// blurred pixel of a shown picture is a weighted mean of the palette colours of its window, with weights
// w_c = k_c / 25 (each window pixel weighs (a / 5)(b / 5), a, b in 1..3). The bounds follow from that:
//  - palette: the blurred pixel lies in the convex hull of the 16 colours. Brightness is linear in RGB and the
//    hull spans Y 0 (black) .. 255 (white), so that floor is 0; the colour floor is the least CIE Lab distance
//    from the blurred source pixel to the hull, found by branch and bound over the hull's faces (the nearest
//    point of the hull lies on a face when the pixel is outside it), each face split until the bound meets the
//    best point found (each piece's Lab linearised at its centre, the remainder bounded by the range of the
//    Jacobian over the piece's bounding box). It holds in every mode.
//  - greys ("Char Mcol 4", black, the two greys and light grey): mixes are the greys (v, v, v), v 0..149.
//  - two colours ("Char Hires" in two-colour): every pixel is one of the pair, so the blurred pixel is
//    A + k / 25 (B - A), k 0..25; the floor is the least, over the 120 pairs (and the 16 single colours) taken
//    once for the whole range, of the mean distance to those 26 points. Exact for the measure but for the
//    float rounding of the blur.
//  - a colour per character ("Char Hires"): the pixels whose window stays inside their 8 x 8 cell (16 of 64,
//    more at the screen's edges) mix the background and that cell's colour only, A + k / 25 (F - A); the floor
//    takes, over the backgrounds A (one for the range), the sum over cells of the best F for each, the other
//    pixels counted at the palette floor (0 in brightness). The character set's patterns are not bounded: a
//    cell may show any pattern.
// The two hires floors hold without interlace: interlaced hires also shows the average of the two colours, a
// mix in steps of 1 / 50 (its floor is the palette's).
// "Char Mcol" and "Bitmap mode" are bounded by the palette floor only: their four colours a cell (Mcol: colour
// RAM 0..7 has black and white; Bitmap: three free colours) give a brightness floor of 0 by the same argument.
//
//   const RenditionFloors f = MeasureRenditionFloors(RenditionReference::Original);   // after a Process
#pragma once

#include "c64/rendition_error.h"

struct RenditionFloor {
  double brightness = 0, colour = 0;
};

struct RenditionFloors {
  RenditionFloor palette, greys, twoColour, colourPerCell;
  int frames = 0;
};

// The floors of the processed frames' pictures as MeasureRenditionError(page, reference) compares them (the
// source canvas: the codebook's picture of each frame; or the original frames). Takes a few seconds a frame;
// the state lock is not held.
RenditionFloors MeasureRenditionFloors(RenditionReference reference);
