// A player's start on the C64 model, watched video frame by video frame: the start message, then frames with
// nothing visible, then the pictures, each for its full time.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "c64model/c64.h"

// One video frame as the beam drew it, with the VIC registers it was drawn with.
struct ShownFrame {
  c64model::Picture picture;
  uint8_t vic[0x40];
  int Field() const { return (vic[0x18] >> 1) & 1; }  // interlaced modes: 1 when the second character set shows
};

struct CleanStart {
  int hold;         // video frames each picture stays
  int pictures;     // pictures in the file
  bool interlaced;  // every picture must show in both fields
  bool message = true;  // false: a file written with the start message skipped (PlayerStartMessage 0)
};

// True when the frame shows picture `picture` (0-based) as it should look.
using PictureCheck = std::function<bool(const ShownFrame& frame, int picture)>;

// Starts the program file as SYS 2064 does and expects, frame by frame: the start message (150 frames at least),
// then frames with nothing visible, then picture 0 for `hold` frames, picture 1 for `hold` frames and so on, once
// round all the pictures and back to picture 0; the border black throughout. Without the message the frames with
// nothing visible come at once and the first picture well before the message's 150 frames would have ended.
// Each frame is compared as the beam drew it, so a torn picture fails too. The model's character ROM gets a
// solid glyph for every code but the space, so that the message, and any screen drawn with it, is visible.
void ExpectCleanStart(std::span<const uint8_t> prg, const CleanStart& expected, const PictureCheck& looksRight);
