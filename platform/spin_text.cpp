/*
 * Reads blanks, sign and digits in one forward pass.
 */
#include "platform/spin_text.h"

#include <algorithm>
#include <cctype>

int ReadSpinNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long long value = 0;
  // Clamping at each digit keeps the next value * 10 + 9 inside long long, however many digits
  // follow.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = std::min(value * 10 + (text[i] - '0'), 1000000LL);
  return int(negative ? -value : value);
}
