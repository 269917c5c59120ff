// "Save C64 codebook", "Save C64 VQStream" and "Save C64 Prg" of the "Char Mcol", "Char Mcol 4" and
// "Bitmap mode" pages (procedures declared in c64/modes.h). Each reads the results of its page's last Process
// and the page's settings as they stand, writes its files through c64/raw_export.h and c64/prg_export.h, and
// reports the files written or failed (and frames left out by the player's limit) on the status line.
#pragma once

// Frames a program file of each player holds.
constexpr int McolFrameLimit = 44;
constexpr int Mcol4InterlacedFrameLimit = 40;
constexpr int Mcol4FrameLimit = 42;
constexpr int BitmapFrameLimit = 33;

// C64 start address of bitmap frame slot f (0..BitmapFrameLimit), read from the bitmap player's slot table;
// slot n marks the end of a file of n frames. -1 when the player is missing.
int BitmapFrameSlot(int f);
