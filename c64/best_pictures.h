// The best picture settings: for each conversion page, the settings whose pictures come closest to their
// source, the least rendition error (c64/rendition_error.h) as BM_RenditionError... (its "best" rows) measures
// it on the pictures and clips of ../shared/data (figures in README.md). The defaults stay the defaults; the
// window opens with these while BestPictures is on (c64/conversion_state.h), and the batch's --best selects
// them for its mode.
//
//   SelectBestPictureSettings();   // every page record
#pragma once
#include "c64/conversion.h"

struct BestPictureSetting {
  ConvPage page;
  ConvField field;
  int value;
};

// Interlace is left out: the measure sees the two fields blended, not the flicker a C64 shows at 25 Hz.
inline constexpr BestPictureSetting BestPictureSettings[] = {
    {ConvPage::Mcol4, ConvField::DitherKind, int(Dither::Positive)},
    {ConvPage::Mcol4, ConvField::DitherStrength, 1},
    {ConvPage::Mcol, ConvField::DitherKind, int(Dither::BlockDiffusion)},
    {ConvPage::Mcol, ConvField::DitherStrength, 2},
    {ConvPage::Mcol, ConvField::FullQuantize, 0},
    {ConvPage::Hires, ConvField::TwoColour, 0},
    {ConvPage::Hires, ConvField::DitherKind, int(Dither::BlockDiffusion)},
    {ConvPage::Hires, ConvField::DitherStrength, 2},
    {ConvPage::Hires, ConvField::Predither, 0},
    {ConvPage::Hires, ConvField::FindColours, 1},
    {ConvPage::Bitmap, ConvField::DitherKind, int(Dither::BlockDiffusion)},
    {ConvPage::Bitmap, ConvField::DitherStrength, 2},
};

// The best picture settings into the page records (the fields they do not name keep their values).
void SelectBestPictureSettings();
