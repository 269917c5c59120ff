#include "c64/player_timing.h"

#include <algorithm>

#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/mode_exports.h"
#include "c64/prg_export.h"
#include "core/state.h"

// The colour-RAM and "Char Mcol" players build the next screen over three interrupts, so their delay byte is
// at least 2; an interlaced picture stays at least both of its fields; the bitmap players swap buffers every
// eleventh interrupt.
const PlayerTiming PlayerTimings[PlayerVariantCount] = {
    {"TwoColourPlayer", ConvPage::Hires, false, CharModeFrameLimit, 1, 0},
    {"TwoColourPlayerInterlaced", ConvPage::Hires, true, CharModeFrameLimit, 2, 0},
    {"ColourRamPlayer", ConvPage::Hires, false, CharModeFrameLimit, 3, 0},
    {"ColourRamPlayer", ConvPage::Hires, true, CharModeFrameLimit, 3, 0},
    {"McolPlayer", ConvPage::Mcol, false, McolFrameLimit, 3, 0},
    {"McolPlayerInterlaced", ConvPage::Mcol, true, McolFrameLimit, 3, 0},
    {"Mcol4Player", ConvPage::Mcol4, false, Mcol4FrameLimit, 1, 0},
    {"Mcol4PlayerInterlaced", ConvPage::Mcol4, true, Mcol4InterlacedFrameLimit, 2, 0},
    {"BitmapPlayerMulticolour", ConvPage::Bitmap, false, BitmapFrameLimit, 11, 11},
    {"BitmapPlayerHires", ConvPage::Bitmap, false, BitmapFrameLimit, 11, 11},
};

PlayerVariant PlayerVariantOf(ConvPage page) {
  switch (page) {
    case ConvPage::Mcol4: return Mcol4Settings.Interlace ? VariantMcol4Interlaced : VariantMcol4;
    case ConvPage::Mcol: return McolSettings.Interlace ? VariantMcolInterlaced : VariantMcol;
    case ConvPage::Bitmap: return BitmapSettings.Hires ? VariantBitmapHires : VariantBitmapMulticolour;
    case ConvPage::Hires: break;
  }
  if (HiresSettings.TwoColour) return HiresSettings.Interlace ? VariantTwoColourInterlaced : VariantTwoColour;
  return HiresSettings.Interlace ? VariantColourRamInterlaced : VariantColourRam;
}

int PictureHold(const PlayerTiming& timing, int delay) {
  return timing.fixedHold > 0 ? timing.fixedHold : std::max(delay + 1, timing.minimumHold);
}

int PlayedPictureCount(const PlayerTiming& timing, int frameCount) {
  return std::clamp(frameCount, 1, timing.frameLimit);
}

int64_t LoopVideoFrames(const PlayerTiming& timing, int delay, int frameCount) {
  return int64_t(PlayedPictureCount(timing, frameCount)) * PictureHold(timing, delay);
}

PlayedFrame PlayedFrameAt(const PlayerTiming& timing, int delay, int frameCount, int64_t videoFrame) {
  const int64_t k = std::max<int64_t>(videoFrame, 0);
  const int picture = int(k % LoopVideoFrames(timing, delay, frameCount) / PictureHold(timing, delay));
  return {picture, timing.fields ? int(k % 2) : 0};
}
