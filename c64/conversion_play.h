// "Play" in the conversion window: the processed page's result canvas animated at the player's timing
// (c64/player_timing.h), from the converted data in memory; and the pictures every preview export writes.
//
// The window calls StartConversionPlay() on "Play" and ConversionPlayTick(ms) from a timer with the
// milliseconds since the start; the canvas then shows the video frame due at that time (50 a second), so a
// late timer skips frames instead of slowing down. Any setting change, "Process", frame stepping and reopening
// the window stop playing (the canvases return to ConvFrame).
#pragma once
#include <cstdint>
#include <optional>

#include "c64/conversion.h"
#include "c64/player_timing.h"

// The processed frame as the result canvas shows it (interlaced pages: the picture both fields make together).
void RenderResultPicture(int frame, uint32_t* pixels);
// The processed frame as the variant's player shows it in one field: for single-field variants the result
// canvas picture; interlaced, field 0 with character set A and field 1 with set B (the multicolour modes
// scrolled one pixel right, the uncovered column in the background colour).
void RenderPlayedPicture(PlayerVariant variant, int frame, int field, uint32_t* pixels);
// The processed frame as the GIF preview holds it: the picture both of the variant's fields make together. On
// the interlaced multicolour variants every pixel column is taken from the field whose pairs start there (even
// columns from field 0, odd ones from the scrolled field 1), so the flicker reductions, which move pairs and rows
// between the sets, show where the player puts them; the result canvas picture for every other variant, and the
// same picture where no flicker reduction is on.
void RenderBothFields(PlayerVariant variant, int frame, uint32_t* pixels);

// The page whose converted data still matches its settings; none when there is nothing to play or export.
std::optional<ConvPage> PlayablePage();
// What "Play" and the preview exports show for the page: the compressed program file when that is the program
// the page last wrote since its Process (c64/compressed_prg.h: its delay, which may be above the page's, and
// the frames that went in), else the "Save C64 Prg" player at the page's delay with every processed frame.
PreviewPlayer ShownPlayer(ConvPage page);
// False when there is nothing to play. ConversionPlaying() and StopConversionPlay() are in c64/conversion.h.
bool StartConversionPlay();
// Shows the video frame due `elapsedMs` after the start on the result (and source) canvas.
void ConversionPlayTick(int64_t elapsedMs);
// The frame "Play" shows now (numbered as ConvFrame); -1 while nothing plays.
int ConversionPlayedPicture();
