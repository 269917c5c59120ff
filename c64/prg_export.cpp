/*
 * Builds C64 program files in the shared PrgImage buffer and writes them out. LoadPlayer has to
 * come first, since it overwrites the start of the buffer; parameter bytes, colours and character
 * sets are then patched in at the player's labels, and FinishCharPrg adds the frame maps and saves
 * the file. The hires export at the end shows the whole path, driven by HiresSettings. Because
 * there is one buffer, an image must be written before another player is loaded.
 */
#include "c64/prg_export.h"

#include <algorithm>
#include <vector>

#include "c64/conversion_state.h"
#include "c64/modes.h"
#include "core/checks.h"
#include "core/state.h"
#include "platform/platform_state.h"

const char* const PrgFilePattern = "prg (*.prg)|*.prg|all files (*.*)|*.*";
const char* const PrgRequesterTitle = "Choose Location to save C64 prg file";

namespace {

// The start message as spaces and the wait after it cut to one video frame: the player clears the screen to
// black, blanks the display at the next pass of its raster line and goes on as after the full wait.
void SkipStartMessage(const PlayerImage* player) {
  const int message = PlayerLabelOffset(player, "StartMessage");
  const int wait = PlayerLabelOffset(player, "StartMessageWait");
  constexpr uint8_t LdyImmediate = 0xA0;
  // The byte after StartMessageWait is overwritten below as the operand of an LDY immediate, so
  // the opcode is checked first; with any other instruction there, the patch would damage the
  // player's code.
  PELKORA_ASSERT(message >= 0 && wait >= 0 && PrgImage[wait] == LdyImmediate);
  if (message < 0 || wait < 0 || PrgImage[wait] != LdyImmediate) return;
  std::fill(PrgImage + message, PrgImage + message + 40, uint8_t(0x20));
  PrgImage[wait + 1] = 1;
}

}  // namespace

// Returns nullptr for an unknown player or one larger than PrgImage, and the buffer is then
// unchanged. Bytes beyond the player's size keep their earlier contents.
const PlayerImage* LoadPlayer(const char* name) {
  const PlayerImage* player = FindPlayer(name);
  if (!player || player->size > sizeof PrgImage) return nullptr;
  std::copy(player->bytes, player->bytes + player->size, PrgImage);
  if (PlayerStartMessage.load() == 0) SkipStartMessage(player);
  return player;
}

int PlayerLabelOffset(const PlayerImage* player, const char* label) {
  const int64_t address = PlayerLabelValue(player, label);
  // The -1 for a missing player or label also falls below the lower bound, so callers need to test
  // only for a negative offset.
  if (address < 0x0801 || address > 0xFFFF) return -1;
  return PrgOffset(int(address));
}

// Only the low eight bits are stored, so 300 would become 44. A missing label leaves the image
// unchanged and returns false.
bool PatchPlayerByte(const PlayerImage* player, const char* label, int value) {
  const int offset = PlayerLabelOffset(player, label);
  if (offset < 0) return false;
  PrgImage[offset] = uint8_t(value & 255);
  return true;
}

// A negative offset is ignored, so a label lookup can be passed in directly; values that would run
// past the end of PrgImage are dropped.
void CopyToPrgImage(int offset, const int32_t* values, int count) {
  if (offset < 0) return;
  for (int i = 0; i < count && offset + i < int(sizeof PrgImage); ++i) PrgImage[offset + i] = uint8_t(values[i] & 255);
}

// Frames lie 1024 bytes apart, whatever CellsPerFrame is. The offset must not be negative: with
// -1, frame 0 would be skipped but frame 1 would land at 1023, so FinishCharPrg checks it first.
void CopyFramesToPrgImage(int offset, int n) {
  for (int f = 0; f < n; ++f) CopyToPrgImage(offset + f * 1024, C64FrameMaps + f * CellsPerFrame, CellsPerFrame);
}

// A set is 256 characters of 8 bytes, 2048 in all. Without interlace the single set goes to
// CharsetA and CharsetB is not touched.
void CopyCharsetsToPlayer(const PlayerImage* player, bool interlaced, const int32_t* a, const int32_t* b,
                          const int32_t* single) {
  if (interlaced) {
    CopyToPrgImage(PlayerLabelOffset(player, "CharsetA"), a, 2048);
    CopyToPrgImage(PlayerLabelOffset(player, "CharsetB"), b, 2048);
  } else {
    CopyToPrgImage(PlayerLabelOffset(player, "CharsetA"), single, 2048);
  }
}

bool WritePrgFile(SaveReport& report, const std::string& name, int length) {
  length = std::clamp(length, 0, int(sizeof PrgImage));
  return WriteRawFile(report, name, std::vector<uint8_t>(PrgImage, PrgImage + length));
}

std::string FrameLimitNote(int written, int total, int limit) {
  if (written >= total) return "";
  return std::to_string(written) + " of " + std::to_string(total) + " frames went into the program file (it holds at most " +
         std::to_string(limit) + ").";
}

SaveRequest PrgRequest() { return {PrgRequesterTitle, PrgFilePattern, {".prg"}}; }

// The length runs from the start of the image to the end of the last 1024-byte frame slot, so
// three frames end 3072 bytes after FrameStore. The frame limit note is set only when the file was
// written.
void FinishCharPrg(SaveReport& report, const std::string& path, const PlayerImage* player, int n, int limit) {
  const int frames = player ? PlayerLabelOffset(player, "FrameStore") : -1;
  if (frames < 0) {
    report.failed.push_back({path + ".prg", ""});
    report.note = "The player program is missing from this build.";
    return;
  }
  CopyFramesToPrgImage(frames, n);
  if (WritePrgFile(report, path + ".prg", frames + n * 1024)) report.note = FrameLimitNote(n, FrameCount, limit);
}

namespace {

// The hires player for the settings, with its parameters and data; frames and file length left to the caller.
const PlayerImage* BuildHiresImage(int frames) {
  const HiresSettingsRecord& s = HiresSettings;
  const bool interlaced = s.Interlace == 1;
  const PlayerImage* player;
  if (s.TwoColour == 1) {
    player = LoadPlayer(interlaced ? "TwoColourPlayerInterlaced" : "TwoColourPlayer");
    if (!player) return nullptr;
    PatchPlayerByte(player, "FrameDelay", s.FrameDelay);
    PatchPlayerByte(player, "ForegroundColour", s.D800);
    PatchPlayerByte(player, "BackgroundColour", s.D021);
  } else {
    player = LoadPlayer("ColourRamPlayer");
    if (!player) return nullptr;
    // Building the next screen takes three interrupts.
    PatchPlayerByte(player, "FrameDelay", std::max(s.FrameDelay, 2));
    // Both colour-RAM variants load the same player, so a zero here is what keeps the uninterlaced
    // one from alternating its character sets.
    if (!interlaced) PatchPlayerByte(player, "ToggleByte", 0);
    CopyToPrgImage(PlayerLabelOffset(player, "ColourTable"), HiresCharColours, 257);
  }
  PatchPlayerByte(player, "FrameCount", frames);
  CopyCharsetsToPlayer(player, interlaced, HiresCharsetA, HiresCharsetB, HiresCharset);
  return player;
}

SaveReport WriteHiresPrg(const std::string& path) {
  SaveReport report;
  const int n = std::min(FrameCount.load(), CharModeFrameLimit);
  // The same n goes into the player's FrameCount byte and sets how many maps are copied, so the
  // two agree. The image is built while the arguments are evaluated, before FinishCharPrg adds the
  // frames.
  FinishCharPrg(report, path, BuildHiresImage(n), n, CharModeFrameLimit);
  return report;
}

}  // namespace

const SaveProcedure HiresPrgSave = {PrgRequest, WriteHiresPrg};

void SaveHiresPrg() { RunConversionSave(HiresPrgSave); }
