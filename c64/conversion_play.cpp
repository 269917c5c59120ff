/*
 * Draws processed frames as the C64 player shows them and animates the result canvas in the
 * player's time. StartConversionPlay() sets the playing state kept behind c64/conversion.h; each
 * tick turns elapsed milliseconds into a picture and field, and draws only when that pair differs
 * from the one remembered in `play`. Pixels come from the frame maps, a mode's character set and
 * its colours, or from C64ResultBlocks for variants with no field drawing of their own.
 */
#include "c64/conversion_play.h"

#include <vector>

#include "c64/compressed_prg.h"
#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "core/state.h"
#include "platform/platform_state.h"

namespace {

// Colours of a character mode's field: the background, D022 and D023 (multicolour), and the 1-bits / 11-pairs
// colour: the cell's colour-RAM value when cellColours is given, else `cell`.
struct FieldColours {
  int background, d022, d023, cell;
  const int32_t* cellColours;
};

void RenderCharacterField(const int32_t* charset, const FieldColours& c, bool multicolour, int scroll, int frame,
                          uint32_t* pixels) {
  const int32_t* map = C64FrameMaps + frame * CellsPerFrame;
  for (int y = 0; y < FrameHeight; ++y)
    for (int x = 0; x < FrameWidth; ++x) {
      // With scroll 1, x = 0 gives shown = -1 and keeps the background, and x = 8 shows pixel 7 of
      // the first cell.
      const int shown = x - scroll;
      int colour = c.background;
      if (shown >= 0) {
        const int code = map[(y / 8) * CellColumns + shown / 8] & 255;
        // Colours are looked up by character code, so cells sharing a code share a colour.
        // Multicolour keeps three bits because bit 3 of C64 colour RAM selects the multicolour
        // mode itself.
        const int cell = c.cellColours ? c.cellColours[code] & (multicolour ? 7 : 15) : c.cell;
        const int bits = charset[code * 8 + y % 8] & 255;
        if (multicolour) {
          // One pair covers two pixels, leftmost in the top bits: shown % 8 = 5 is pair 2, so the
          // shift is 2 and bits 3 and 2 are taken.
          const int pair = (bits >> (6 - 2 * ((shown % 8) / 2))) & 3;
          const int colours[4] = {c.background, c.d022, c.d023, cell};
          colour = colours[pair];
        } else if (bits & (128 >> (shown % 8))) {
          colour = cell;
        }
      }
      pixels[y * FrameWidth + x] = C64Colour(colour);
    }
}

// Mcol4's fixed registers: D021 15, D022 11, D023 12, colour RAM 8 (multicolour, colour 0).
constexpr FieldColours kMcol4Colours = {15, 11, 12, 0, nullptr};

struct Play {
  PlayedFrame shownFrame = {-1, -1};
} play;
[[maybe_unused]] const bool playJoined = JoinWorkspace<play>("conversion play");

}  // namespace

void RenderResultPicture(int frame, uint32_t* pixels) { RenderConvFrame(C64ResultBlocks, frame, pixels); }

void RenderPlayedPicture(PlayerVariant variant, int frame, int field, uint32_t* pixels) {
  const bool b = field == 1;
  variant = ShownAs(variant);
  const HiresSettingsRecord& hires = HiresSettings;
  switch (variant) {
    case VariantTwoColourInterlaced:
      return RenderCharacterField(b ? HiresCharsetB : HiresCharsetA, {hires.D021, 0, 0, hires.D800, nullptr}, false,
                                  0, frame, pixels);
    case VariantColourRamInterlaced:
      // Entry 256, behind the 256 colours per character, holds the background.
      return RenderCharacterField(b ? HiresCharsetB : HiresCharsetA, {HiresCharColours[256], 0, 0, 0, HiresCharColours},
                                  false, 0, frame, pixels);
    case VariantMcolInterlaced: {
      // The colour table ends with D022, D023 and D021.
      const FieldColours colours = {McolCharColours[258], McolCharColours[256], McolCharColours[257], 0,
                                    McolCharColours};
      return RenderCharacterField(b ? McolCharsetB : McolCharsetA, colours, true, b, frame, pixels);
    }
    case VariantMcol4Interlaced:
      return RenderCharacterField(b ? Mcol4CharsetB : Mcol4CharsetA, kMcol4Colours, true, b, frame, pixels);
    default: return RenderResultPicture(frame, pixels);
  }
}

void RenderBothFields(PlayerVariant variant, int frame, uint32_t* pixels) {
  variant = ShownAs(variant);
  if (variant != VariantMcolInterlaced && variant != VariantMcol4Interlaced) return RenderResultPicture(frame, pixels);
  std::vector<uint32_t> scrolled(FramePixels);
  RenderPlayedPicture(variant, frame, 0, pixels);
  RenderPlayedPicture(variant, frame, 1, scrolled.data());
  // FrameWidth is even, so an odd index is an odd column in every row.
  for (int p = 1; p < FramePixels; p += 2) pixels[p] = scrolled[size_t(p)];
}

std::optional<ConvPage> PlayablePage() {
  if (Processed == 1 && SaveButtonEnabled(ConvMode)) return ConvMode;
  return std::nullopt;
}

PreviewPlayer ShownPlayer(ConvPage page) {
  if (const std::optional<PreviewPlayer> written = WrittenCompressedProgram(page)) return *written;
  return {PlayerVariantOf(page), ConversionSetting(page, ConvField::FrameDelay), FrameCount.load()};
}

bool StartConversionPlay() {
  if (!PlayablePage()) return false;
  MarkConversionPlaying();
  // No due frame equals {-1, -1}, so the tick below draws at once. The playing mark must already
  // be set, or that tick would stop the play.
  play.shownFrame = {-1, -1};
  ConversionPlayTick(0);
  return true;
}

int ConversionPlayedPicture() { return ConversionPlaying() ? play.shownFrame.picture : -1; }

void ConversionPlayTick(int64_t elapsedMs) {
  const std::optional<ConvPage> page = PlayablePage();
  if (!ConversionPlaying() || !page) return StopConversionPlay();
  const PreviewPlayer shown = ShownPlayer(*page);
  const PlayerVariant variant = shown.variant;
  // Multiplying first keeps the integer division useful: 19 ms gives video frame 0, 20 ms gives 1
  // and 1000 ms gives 50.
  const PlayedFrame due = PlayedFrameAt(PlayerTimings[variant], shown.delay, shown.frames, elapsedMs * 50 / 1000);
  if (due == play.shownFrame) return;
  std::vector<uint32_t> pixels(FramePixels);
  RenderPlayedPicture(variant, due.picture, due.field, pixels.data());
  ConvResultFrameCanvas.Assign(pixels.data());
  // When just the field alternates, the source picture is unchanged and is not drawn again.
  if (due.picture != play.shownFrame.picture) {
    RenderConvFrame(C64SourceBlocks, due.picture, pixels.data());
    ConvSourceFrameCanvas.Assign(pixels.data());
  }
  play.shownFrame = due;
}
