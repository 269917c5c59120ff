// "Char Mcol 4": every codebook entry as a multicolour character in the four fixed greys.
#include "c64/modes.h"

void ProcessMulticolour4() {}
