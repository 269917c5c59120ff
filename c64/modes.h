// The conversion modes and their exports, as the conversion window's pages call them. Each procedure takes no
// arguments: it reads its page's settings record and the shared C64 arrays, and leaves its results in the shared arrays
// and its own arrays (c64/conversion_state.h). Each save button is a SaveProcedure (c64/raw_export.h): the requester it
// opens and the core that writes the files for a path and returns the report. The Save... procedures open the requester
// and show the report on the conversion window's status line (core/status.h).
#pragma once

struct SaveProcedure;
extern const SaveProcedure Mcol4CodebookSave, Mcol4PrgSave, McolCodebookSave, McolPrgSave, HiresCharsetsSave,
    HiresPrgSave, BitmapCodebookSave, BitmapPrgSave;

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
