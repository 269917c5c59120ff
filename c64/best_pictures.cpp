/*
 * Writes a constant table into the page records, one setting at a time.
 */
#include "c64/best_pictures.h"

#include "c64/conversion.h"

void SelectBestPictureSettings() {
  for (const BestPictureSetting& b : BestPictureSettings) SetConversionSetting(b.page, b.field, b.value);
}
