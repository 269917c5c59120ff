#include "c64/player_timing.h"

#include <algorithm>

#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/mode_exports.h"
#include "c64/prg_export.h"
#include "core/state.h"

// The colour-RAM and "Char Mcol" players build the next screen over three interrupts, so their delay byte is
// at least 2; an interlaced picture stays at least both of its fields; the bitmap players swap buffers every
// eleventh interrupt. The interlaced players alternate their fields from the first interrupt on; the two-colour
// and "Char Mcol 4" ones show picture 0 one interrupt later than the ones that build the next screen over
// three interrupts (measured on the C64 model at delays 0 to 50). The compressed players hold a picture delay + 1
// video frames, an interlaced one both fields at least, and start their fields as the two-colour player does.
const PlayerTiming PlayerTimings[PlayerVariantCount] = {
    {"TwoColourPlayer", ConvPage::Hires, false, CharModeFrameLimit, 1, 0, 0},
    {"TwoColourPlayerInterlaced", ConvPage::Hires, true, CharModeFrameLimit, 2, 0, 1},
    {"ColourRamPlayer", ConvPage::Hires, false, CharModeFrameLimit, 3, 0, 0},
    {"ColourRamPlayer", ConvPage::Hires, true, CharModeFrameLimit, 3, 0, 0},
    {"McolPlayer", ConvPage::Mcol, false, McolFrameLimit, 3, 0, 0},
    {"McolPlayerInterlaced", ConvPage::Mcol, true, McolFrameLimit, 3, 0, 0},
    {"Mcol4Player", ConvPage::Mcol4, false, Mcol4FrameLimit, 1, 0, 0},
    {"Mcol4PlayerInterlaced", ConvPage::Mcol4, true, Mcol4InterlacedFrameLimit, 2, 0, 1},
    {"BitmapPlayerMulticolour", ConvPage::Bitmap, false, BitmapFrameLimit, 11, 11, 0},
    {"BitmapPlayerHires", ConvPage::Bitmap, false, BitmapFrameLimit, 11, 11, 0},
    {"CompressedTwoColourPlayer", ConvPage::Hires, false, MaxFrames, 1, 0, 0},
    {"CompressedTwoColourPlayerInterlaced", ConvPage::Hires, true, MaxFrames, 2, 0, 1},
    {"CompressedColourRamPlayer", ConvPage::Hires, false, MaxFrames, 1, 0, 0},
    {"CompressedColourRamPlayerInterlaced", ConvPage::Hires, true, MaxFrames, 2, 0, 1},
    {"CompressedMcolPlayer", ConvPage::Mcol, false, MaxFrames, 1, 0, 0},
    {"CompressedMcolPlayerInterlaced", ConvPage::Mcol, true, MaxFrames, 2, 0, 1},
    {"CompressedMcol4Player", ConvPage::Mcol4, false, MaxFrames, 1, 0, 0},
    {"CompressedMcol4PlayerInterlaced", ConvPage::Mcol4, true, MaxFrames, 2, 0, 1},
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

PlayerVariant CompressedVariantOf(ConvPage page) {
  const PlayerVariant plain = PlayerVariantOf(page);
  return plain < VariantBitmapMulticolour ? PlayerVariant(VariantCompressedTwoColour + plain) : plain;
}

PlayerVariant ShownAs(PlayerVariant variant) {
  return variant >= VariantCompressedTwoColour ? PlayerVariant(variant - VariantCompressedTwoColour) : variant;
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

int64_t PreviewVideoFrames(const PlayerTiming& timing, int delay, int frameCount) {
  const int64_t loop = LoopVideoFrames(timing, delay, frameCount);
  return timing.fields && loop % 2 ? 2 * loop : loop;
}

PlayedFrame PlayedFrameAt(const PlayerTiming& timing, int delay, int frameCount, int64_t videoFrame) {
  const int64_t k = std::max<int64_t>(videoFrame, 0);
  const int hold = PictureHold(timing, delay);
  const int picture = int(k % LoopVideoFrames(timing, delay, frameCount) / hold);
  return {picture, timing.fields ? int((k + hold + timing.fieldLead) % 2) : 0};
}
