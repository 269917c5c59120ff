// The 6502 players, assembled from c64/players/*.asm by 64tass at build time and embedded with their labels.
// An export copies a player's bytes into PrgImage and patches parameter bytes at addresses looked up by label
// name, so no address is copied by hand.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlayerLabel {
  const char* name;
  uint32_t value;
};

struct PlayerImage {
  const char* name;           // file name of the source without ".asm"
  const unsigned char* bytes; // the assembled file: two-byte load address, then the code and data
  std::size_t size;
  const PlayerLabel* labels;
  int labelCount;
};

extern const PlayerImage PlayerImages[];
extern const int PlayerImageCount;

// The player assembled from c64/players/NAME.asm, or nullptr.
const PlayerImage* FindPlayer(const char* name);
// The value of a label of a player; -1 if the player or the label does not exist.
int64_t PlayerLabelValue(const PlayerImage* player, const char* label);
