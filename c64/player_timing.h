// How each C64 player times its pictures: the one table that the conversion window's "Play", the preview
// export and the player tests read.
//
// A variant is the program file "Save C64 Prg" or the compressed save writes for a page and its settings (the
// colour-RAM player counts twice: it alternates its character sets only when interlaced). A compressed variant
// shows the pictures and fields of its uncompressed twin; its program file holds as many pictures as its
// stream fits (frameLimit is only the most a clip has: pass the frames the save wrote), and the delay is the
// one the save wrote, which may be more than the page's. Every player runs its frame step once
// per PAL video frame (50 a second): a picture stays PictureHold() video frames, the program file holds at most
// frameLimit pictures, and after the last one the player wraps to picture 0. Interlaced variants show their two
// fields alternately, one per video frame, independent of the picture changes: the player starts alternating
// when its start message ends, PictureHold() + fieldLead video frames before picture 0 first shows, so picture
// 0 starts on field 1 at some delays, and a loop of an odd number of video frames starts each pass on the other
// field than the pass before. PreviewVideoFrames() counts the video frames after which the player shows the same
// again: one loop, or two where one loop is odd.
//
//   const PlayerTiming& t = PlayerTimings[PlayerVariantOf(ConvPage::Hires)];
//   PlayedFrame shown = PlayedFrameAt(t, ConversionSetting(ConvPage::Hires, ConvField::FrameDelay), FrameCount, k);
//
// Video frame k = 0 is the first frame of picture 0 (after the start message and, for the bitmap players, the
// black start); the first pass already plays as every later one.
#pragma once
#include <cstdint>
#include <string>

#include "core/choices.h"

enum PlayerVariant {
  VariantTwoColour, VariantTwoColourInterlaced, VariantColourRam, VariantColourRamInterlaced, VariantMcol,
  VariantMcolInterlaced, VariantMcol4, VariantMcol4Interlaced, VariantBitmapMulticolour, VariantBitmapHires,
  // The compressed program files (c64/compressed_prg.h) of the character modes, in the order above.
  VariantCompressedTwoColour, VariantCompressedTwoColourInterlaced, VariantCompressedColourRam,
  VariantCompressedColourRamInterlaced, VariantCompressedMcol, VariantCompressedMcolInterlaced, VariantCompressedMcol4,
  VariantCompressedMcol4Interlaced, PlayerVariantCount
};

struct PlayerTiming {
  const char* name;    // the player image ("TwoColourPlayer", ...); the colour-RAM variants share one
  ConvPage page;
  bool fields;         // two fields alternating every video frame
  int frameLimit;      // pictures the program file holds at most
  int minimumHold;     // video frames a picture stays at least, whatever the delay
  int fixedHold;       // > 0: every picture stays this long; the page has no delay setting
  int fieldLead;       // interlaced: the fields alternate PictureHold + fieldLead video frames before picture 0
};

extern const PlayerTiming PlayerTimings[PlayerVariantCount];

// The variant "Save C64 Prg" of the page would write with the page's settings as they are now, and the one the
// compressed save would (the bitmap page has none: its own variant).
PlayerVariant PlayerVariantOf(ConvPage page);
PlayerVariant CompressedVariantOf(ConvPage page);
// The uncompressed variant whose player shows the same pictures in the same fields: the variant itself, or a
// compressed variant's twin.
PlayerVariant ShownAs(PlayerVariant variant);
// Video frames each picture stays at the page's delay setting (ignored where the hold is fixed).
int PictureHold(const PlayerTiming& timing, int delay);
// Pictures played: the processed frames up to the frame limit.
int PlayedPictureCount(const PlayerTiming& timing, int frameCount);
// Video frames until the player wraps to picture 0.
int64_t LoopVideoFrames(const PlayerTiming& timing, int delay, int frameCount);
// Video frames until the player shows picture 0 in the field it first showed it in: LoopVideoFrames, twice that
// when the variant is interlaced and one loop is odd.
int64_t PreviewVideoFrames(const PlayerTiming& timing, int delay, int frameCount);

// A program file as it plays: its variant, the delay written and the pictures it holds.
struct PreviewPlayer {
  PlayerVariant variant;
  int delay, frames;
};

struct PlayedFrame {
  int picture;  // processed frame shown
  int field;    // 0 or 1 on interlaced variants (the character set or field the player shows), else 0
  bool operator==(const PlayedFrame&) const = default;
};
PlayedFrame PlayedFrameAt(const PlayerTiming& timing, int delay, int frameCount, int64_t videoFrame);

// "From clip" (--delay auto): the delay at which the page's player, with the page's settings as they are now,
// shows pictures at the rate nearest `millihertz` (thousandths of a frame a second), within the page's delay
// range; of two equally near, the smaller delay. A page that holds its pictures a fixed time keeps its delay, and
// so does any page for a rate of 0 (pictures, or a clip that states none).
int DelayNearestRate(ConvPage page, int millihertz);
// Sets the page's delay from the rate of the clip loaded last (ClipRateMillihertz) and says what came of it:
// "delay 1 from the clip's 25 frames a second: 25 pictures a second" (empty for a page without a delay).
std::string SetDelayFromClip(ConvPage page);
// "From clip" chosen (DelayFromClip) and a clip's rate known: every character page starts at the delay nearest
// it, and the conversion status line says which. Called when the conversion window opens, after OpenConversion
// reset the pages; nothing happens otherwise.
void StartPagesFromClip();
