// How a frame spin reads a typed text: leading blanks, an optional sign and digits; anything else reads as 0.
// Plain code, so the windows' frame rules can be tested without a display.
#pragma once
#include <string>

// Numbers too large for the spins are cut at 1,000,000 (either sign).
int ReadSpinNumber(const std::string& text);
