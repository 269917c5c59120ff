#include "c64/player_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/mode_exports.h"
#include "c64/prg_export.h"
#include "core/state.h"
#include "core/status.h"
#include "media/media_state.h"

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
  // A delay of d means d + 1 video frames, raised to the player's minimum: with a minimum of 3,
  // delay 0 holds 3 frames and delay 4 holds 5.
  return timing.fixedHold > 0 ? timing.fixedHold : std::max(delay + 1, timing.minimumHold);
}

int PlayedPictureCount(const PlayerTiming& timing, int frameCount) {
  // At least one picture is counted even with no frames, so the loop length that PlayedFrameAt
  // divides by is never zero.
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

namespace {

// Video frames a second on a PAL C64, in thousandths.
constexpr int64_t VideoMillihertz = 50'000;

// "25", "16.67", "29.97": a rate in thousandths, to two decimals without trailing zeros.
std::string RateText(int64_t millihertz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", double(millihertz) / 1000);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

int DelayNearestRate(ConvPage page, int millihertz) {
  const int current = ConversionSetting(page, ConvField::FrameDelay);
  const PlayerTiming& timing = PlayerTimings[PlayerVariantOf(page)];
  int low = 0, high = 0;
  if (millihertz <= 0 || timing.fixedHold > 0 || !ConversionFieldRange(page, ConvField::FrameDelay, &low, &high))
    return current;
  // The rate at hold h is 50000 / h thousandths; |50000 / a - r| < |50000 / b - r| compared in whole numbers. Of
  // the delays below the player's least hold, which all play alike, the one that names the hold is taken.
  int best = low;
  for (int delay = low + 1; delay <= high; ++delay) {
    const int64_t a = PictureHold(timing, delay), b = PictureHold(timing, best);
    if (std::llabs(VideoMillihertz - millihertz * a) * b < std::llabs(VideoMillihertz - millihertz * b) * a ||
        (a == b && delay + 1 <= a))
      best = delay;
  }
  return best;
}

std::string SetDelayFromClip(ConvPage page) {
  const int millihertz = ClipRateMillihertz.load();
  if (ConversionSetting(page, ConvField::FrameDelay) < 0) return {};
  const int delay = SetConversionSetting(page, ConvField::FrameDelay, DelayNearestRate(page, millihertz));
  const PlayerTiming& timing = PlayerTimings[PlayerVariantOf(page)];
  const std::string shown = RateText(VideoMillihertz / PictureHold(timing, delay)) + " pictures a second";
  if (millihertz <= 0) return "no clip frame rate to follow: delay " + std::to_string(delay) + ", " + shown;
  return "delay " + std::to_string(delay) + " from the clip's " + RateText(millihertz) + " frames a second: " + shown;
}

void StartPagesFromClip() {
  const int millihertz = ClipRateMillihertz.load();
  if (!DelayFromClip.load() || millihertz <= 0) return;
  std::string text = "From clip, " + RateText(millihertz) + " frames a second:";
  const char* names[] = {"Char Mcol 4", "Char Mcol", "Char Hires"};
  for (ConvPage page : {ConvPage::Mcol4, ConvPage::Mcol, ConvPage::Hires}) {
    const int delay = SetConversionSetting(page, ConvField::FrameDelay, DelayNearestRate(page, millihertz));
    const int64_t shown = VideoMillihertz / PictureHold(PlayerTimings[PlayerVariantOf(page)], delay);
    text += std::string(page == ConvPage::Mcol4 ? " " : ", ") + names[int(page)] + " delay " + std::to_string(delay) +
            " (" + RateText(shown) + " pictures a second)";
  }
  SetConversionStatusLine(text);
}
