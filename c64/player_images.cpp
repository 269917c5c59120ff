/*
 * Finds embedded players and their labels by a linear search for the exact, case-sensitive name;
 * the first match wins.
 */
#include "c64/player_images.h"

#include <cstring>

const PlayerImage* FindPlayer(const char* name) {
  for (int i = 0; i < PlayerImageCount; ++i)
    if (std::strcmp(PlayerImages[i].name, name) == 0) return &PlayerImages[i];
  return nullptr;
}

// The 64-bit result keeps -1 distinct from every uint32_t label value.
int64_t PlayerLabelValue(const PlayerImage* player, const char* label) {
  if (!player) return -1;
  for (int i = 0; i < player->labelCount; ++i)
    if (std::strcmp(player->labels[i].name, label) == 0) return player->labels[i].value;
  return -1;
}
