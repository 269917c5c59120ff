// "Bitmap mode": every codebook entry as one hires or multicolour bitmap cell.
#include "c64/modes.h"

void ProcessBitmap() {}
