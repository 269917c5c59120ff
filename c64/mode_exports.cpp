// Raw files and program files of the "Char Mcol", "Char Mcol 4" and "Bitmap mode" pages.
#include "c64/modes.h"

void SaveMcol4Codebook() {}
void SaveMcol4VqStream() {}
void SaveMcol4Prg() {}
void SaveMcolCodebook() {}
void SaveMcolVqStream() {}
void SaveMcolPrg() {}
void SaveBitmapCodebook() {}
void SaveBitmapVqStream() {}
void SaveBitmapPrg() {}
