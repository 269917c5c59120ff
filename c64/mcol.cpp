// "Char Mcol": multicolour characters with the three shared register colours.
#include "c64/modes.h"

void ProcessMulticolourChar() {}
