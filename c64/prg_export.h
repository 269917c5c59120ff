// The C64 program-file container shared by every mode: a player image (c64/player_images.h) copied into
// PrgImage, its parameter bytes patched at the addresses of its labels, data blocks and frames copied to their
// C64 addresses, and PrgImage[0 .. length-1] written as path + ".prg".
//
// PrgImage offset i holds the byte for C64 address $07FF + i (offsets 0 and 1 are the load address $0801). It
// is never cleared: bytes an export does not write keep what an earlier export left there. Use:
//   const PlayerImage* p = LoadPlayer("TwoColourPlayer");
//   PatchPlayerByte(p, "FrameDelay", delay); CopyToPrgImage(PlayerLabelOffset(p, "CharsetA"), set, 2048);
//   CopyFramesToPrgImage(PlayerLabelOffset(p, "FrameStore"), n); WritePrgFile(report, path + ".prg", length);
#pragma once
#include <optional>
#include <string>

#include "c64/player_images.h"
#include "c64/raw_export.h"

extern const char* const PrgFilePattern;
extern const char* const PrgRequesterTitle;
// The program-file requester of every page (".prg" is appended to the chosen path).
SaveRequest PrgRequest();
// Frames a hires or multicolour character program file holds ($2000 .. $CFFF).
constexpr int CharModeFrameLimit = 44;

constexpr int PrgOffset(int c64Address) { return c64Address - 0x07FF; }
// Copies the named player into PrgImage[0 .. size-1]; nullptr (nothing copied) when no such player was built.
// With PlayerStartMessage 0 the copy skips the start message (c64/conversion_state.h).
const PlayerImage* LoadPlayer(const char* name);
// PrgImage offset of a player's label; -1 when the label is missing.
int PlayerLabelOffset(const PlayerImage* player, const char* label);
// Stores the low byte of value at the label's offset; false when the label is missing.
bool PatchPlayerByte(const PlayerImage* player, const char* label, int value);
// Copies the low bytes of `count` values to PrgImage from `offset`.
void CopyToPrgImage(int offset, const int32_t* values, int count);
// Frames 0..n-1 of C64FrameMaps: the 1000 map bytes of frame f from offset + f*1024 (the 24 bytes after each
// frame are left as they are).
void CopyFramesToPrgImage(int offset, int n);
// Copies the character sets into the player: interlaced, set a to "CharsetA" and set b to "CharsetB"; otherwise
// the one set to "CharsetA". 2048 bytes each.
void CopyCharsetsToPlayer(const PlayerImage* player, bool interlaced, const int32_t* a, const int32_t* b,
                          const int32_t* single);
// Writes PrgImage[0 .. length-1] to `name` and records the outcome in the report.
bool WritePrgFile(SaveReport& report, const std::string& name, int length);
// When a frame limit cut the clip: "44 of 50 frames went into the program file (it holds at most 44)."; else "".
std::string FrameLimitNote(int written, int total, int limit);
// The end of every character-mode program export: frames 0..n-1 copied to the player's "FrameStore" at 1024
// bytes a frame, the file written up to the last frame as path + ".prg" and the report's note set to the frame
// limit note. A null player or one without "FrameStore" is reported as missing from the build.
void FinishCharPrg(SaveReport& report, const std::string& path, const PlayerImage* player, int n, int limit);
