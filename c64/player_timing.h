// How each C64 player times its pictures: the one table that the conversion window's "Play", the preview
// export and the player tests read.
//
// A variant is the program file "Save C64 Prg" writes for a page and its settings (the colour-RAM player
// counts twice: it alternates its character sets only when interlaced). Every player runs its frame step once
// per PAL video frame (50 a second): a picture stays PictureHold() video frames, the program file holds at most
// frameLimit pictures, and after the last one the player wraps to picture 0. Interlaced variants show their two
// fields alternately, one per video frame, independent of the picture changes.
//
//   const PlayerTiming& t = PlayerTimings[PlayerVariantOf(ConvPage::Hires)];
//   PlayedFrame shown = PlayedFrameAt(t, ConversionSetting(ConvPage::Hires, ConvField::FrameDelay), FrameCount, k);
//
// Video frame k = 0 is the first frame of picture 0 in the steady state (after the start message and, for the
// bitmap players, the black start).
#pragma once
#include <cstdint>

#include "core/choices.h"

enum PlayerVariant {
  VariantTwoColour, VariantTwoColourInterlaced, VariantColourRam, VariantColourRamInterlaced, VariantMcol,
  VariantMcolInterlaced, VariantMcol4, VariantMcol4Interlaced, VariantBitmapMulticolour, VariantBitmapHires,
  PlayerVariantCount
};

struct PlayerTiming {
  const char* name;    // the player image ("TwoColourPlayer", ...); the colour-RAM variants share one
  ConvPage page;
  bool fields;         // two fields alternating every video frame
  int frameLimit;      // pictures the program file holds
  int minimumHold;     // video frames a picture stays at least, whatever the delay
  int fixedHold;       // > 0: every picture stays this long; the page has no delay setting
};

extern const PlayerTiming PlayerTimings[PlayerVariantCount];

// The variant "Save C64 Prg" of the page would write with the page's settings as they are now.
PlayerVariant PlayerVariantOf(ConvPage page);
// Video frames each picture stays at the page's delay setting (ignored where the hold is fixed).
int PictureHold(const PlayerTiming& timing, int delay);
// Pictures played: the processed frames up to the frame limit.
int PlayedPictureCount(const PlayerTiming& timing, int frameCount);
// Video frames until the player wraps to picture 0.
int64_t LoopVideoFrames(const PlayerTiming& timing, int delay, int frameCount);

struct PlayedFrame {
  int picture;  // processed frame shown
  int field;    // 0 or 1 on interlaced variants (0 first), else 0
  bool operator==(const PlayedFrame&) const = default;
};
PlayedFrame PlayedFrameAt(const PlayerTiming& timing, int delay, int frameCount, int64_t videoFrame);
