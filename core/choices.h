// The settings that choose one of a few ways, named. Each enumerator's value is the integer the option had
// before it was named: the windows, the batch report and the conversion status line show those numbers, so a
// value never changes here once given.
#pragma once

// The dither of a conversion page ("Negative Dither", "Positive Dither", "Block Diffusion", "Centred"). The
// ordered kinds take the matrix offset from a pixel or add it to the pixel, or (centred) add an offset spread
// evenly around zero, which keeps the mean brightness of a flat area; block diffusion spreads each pixel's
// error over its neighbours inside the block.
enum class Dither : int { Negative = 0, Positive = 1, BlockDiffusion = 2, Centred = 3 };

// The colour distance of a conversion page's fits (its YuvMode field, "YUV Mode" / "Lab Mode"): RGB, YUV, or
// CIE Lab, the eye's own scale, on which brightness and hue steps weigh as they look (a neutral grey is
// nearest a grey of the palette).
enum class ColourDistance : int { Rgb = 0, Yuv = 1, Lab = 2 };

// The acceptance rule of training (AcceptanceMode). Only late acceptance has a rule of its own; every other
// value counts steps. The start-up value is StartUp, which counts steps like StepCounting ("Standard Hill
// Climb" is step counting with boundary 1).
enum class Acceptance : int { StartUp = 1, LateAcceptance = 2, StepCounting = 3 };

// The block mutation of training (MutationMode): a cut piece pasted over a random entry, averaged into one, or
// averaged into the entry nearest to it.
enum class Mutation : int { Off = 0, Blind = 1, Closest = 2 };

// The pages of the conversion window, in the order of its tabs (ConvMode holds the page processed last).
enum class ConvPage : int { Mcol4 = 0, Mcol = 1, Hires = 2, Bitmap = 3 };
constexpr int ConvPageCount = 4;

// How a picture or clip frame of another size than 320 x 200 becomes a frame: its top-left 320 x 200 pixels
// (what every import did before there was a choice), scaled whole into the frame with black bars ("Fit"), or
// scaled to cover the frame and cut to its centre ("Fill").
enum class PictureScale : int { TopLeft = 0, Fit = 1, Fill = 2 };
