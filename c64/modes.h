// The conversion modes and their exports, as the conversion window's pages call them. Each procedure takes no
// arguments: it reads its page's settings record and the shared C64 arrays, and leaves its results in the shared
// arrays and its own arrays (app/state.h). Save procedures open their own file requesters and report what they
// wrote, or what failed, on the conversion window's status line (app/status.h).
#pragma once

// "Char Mcol 4"
void ProcessMulticolour4();
void SaveMcol4Codebook();
void SaveMcol4VqStream();
void SaveMcol4Prg();

// "Char Mcol"
void ProcessMulticolourChar();
void SaveMcolCodebook();
void SaveMcolVqStream();
void SaveMcolPrg();

// "Char Hires"
void ProcessHires();
void SaveHiresCharsets();
void SaveLutFile();
void SaveHiresPrg();

// "Bitmap mode"
void ProcessBitmap();
void SaveBitmapCodebook();
void SaveBitmapVqStream();
void SaveBitmapPrg();
