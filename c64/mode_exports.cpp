// Raw files and program files of the "Char Mcol", "Char Mcol 4" and "Bitmap mode" pages.
#include "c64/mode_exports.h"

#include <algorithm>
#include <string>

#include "c64/conversion_state.h"
#include "c64/modes.h"
#include "c64/prg_export.h"
#include "c64/raw_export.h"
#include "core/state.h"
#include "platform/platform_state.h"

namespace {

const char* const CodebookTitle = "Choose Location to save C64 codebook";
const char* const InterlacedCodebookTitle = "Choose Location to save C64 interlaced codebook";

}  // namespace

// ---- "Char Mcol 4" ----

namespace {

// Uses the same interlace test and suffix as WriteMcol4Codebook; change them together, or the
// names requested no longer match the files written.
SaveRequest Mcol4CodebookRequest() {
  return {InterlacedCodebookTitle, RawFilePattern, CharsetSuffixes(Mcol4Settings.Interlace == 1, ".nonlace.raw")};
}

SaveReport WriteMcol4Codebook(const std::string& path) {
  SaveReport report;
  WriteCharsetFiles(report, path, Mcol4Settings.Interlace == 1, Mcol4CharsetA, Mcol4CharsetB, Mcol4Charset,
                    ".nonlace.raw");
  return report;
}

SaveReport WriteMcol4Prg(const std::string& path) {
  SaveReport report;
  const bool interlaced = Mcol4Settings.Interlace == 1;
  // The two players hold different numbers of frames: of 100 processed frames, 40 are exported
  // interlaced and 42 otherwise.
  const int limit = interlaced ? Mcol4InterlacedFrameLimit : Mcol4FrameLimit;
  const int n = std::min(FrameCount.load(), limit);
  const PlayerImage* player = LoadPlayer(interlaced ? "Mcol4PlayerInterlaced" : "Mcol4Player");
  // Patching needs a loaded player, but FinishCharPrg is called either way, so it also receives
  // the null pointer.
  if (player) {
    PatchPlayerByte(player, "FrameDelay", Mcol4Settings.FrameDelay);
    PatchPlayerByte(player, "FrameCount", n);
    CopyCharsetsToPlayer(player, interlaced, Mcol4CharsetA, Mcol4CharsetB, Mcol4Charset);
  }
  FinishCharPrg(report, path, player, n, limit);
  return report;
}

// ---- "Char Mcol" ----

SaveRequest McolCodebookRequest() {
  std::vector<std::string> suffixes = CharsetSuffixes(McolSettings.Interlace == 1, ".char.raw");
  suffixes.push_back(".d800.raw");
  return {CodebookTitle, RawFilePattern, suffixes};
}

SaveReport WriteMcolCodebook(const std::string& path) {
  SaveReport report;
  // McolCharsetA is passed twice because it holds either the even columns or the whole
  // non-interlaced charset, depending on the setting used by the conversion.
  WriteCharsetFiles(report, path, McolSettings.Interlace == 1, McolCharsetA, McolCharsetB, McolCharsetA, ".char.raw");
  // 259 values are one colour for each of 256 characters, followed by D022, D023 and D021.
  WriteRawFile(report, path + ".d800.raw", LowBytes(McolCharColours, 259));
  return report;
}

SaveReport WriteMcolPrg(const std::string& path) {
  SaveReport report;
  const bool interlaced = McolSettings.Interlace == 1;
  const int n = std::min(FrameCount.load(), McolFrameLimit);
  const PlayerImage* player = LoadPlayer(interlaced ? "McolPlayerInterlaced" : "McolPlayer");
  if (player) {
    PatchPlayerByte(player, "FrameDelay", McolSettings.FrameDelay);
    PatchPlayerByte(player, "FrameCount", n);
    // The table is copied with its last three values, so the registers travel with the character
    // colours and need no patch of their own.
    CopyToPrgImage(PlayerLabelOffset(player, "ColourTable"), McolCharColours, 259);
    CopyCharsetsToPlayer(player, interlaced, McolCharsetA, McolCharsetB, McolCharsetA);
  }
  FinishCharPrg(report, path, player, n, McolFrameLimit);
  return report;
}

// ---- "Bitmap mode" ----

SaveRequest BitmapCodebookRequest() {
  std::vector<std::string> suffixes = {".char.raw", ".coldat.raw"};
  // The colour RAM file belongs to multicolour only; this condition must stay equal to the one in
  // WriteBitmapCodebook.
  if (BitmapSettings.Hires == 0) suffixes.push_back(".d800.raw");
  return {CodebookTitle, RawFilePattern, suffixes};
}

SaveReport WriteBitmapCodebook(const std::string& path) {
  SaveReport report;
  WriteRawFile(report, path + ".char.raw", LowBytes(BitmapCells, 2048));
  WriteRawFile(report, path + ".coldat.raw", LowBytes(BitmapScreen, 256));
  if (BitmapSettings.Hires == 0) WriteRawFile(report, path + ".d800.raw", LowBytes(BitmapColourRam, 257));
  return report;
}

SaveReport WriteBitmapPrg(const std::string& path) {
  SaveReport report;
  const bool hires = BitmapSettings.Hires == 1;
  const int n = std::min(FrameCount.load(), BitmapFrameLimit);
  const PlayerImage* player = LoadPlayer(hires ? "BitmapPlayerHires" : "BitmapPlayerMulticolour");
  // Slot n lies just behind the last frame, since frames fill slots 0 to n - 1. The lookup goes
  // through the multicolour player's table for hires as well, so both layouts share the same
  // slots.
  const int end = BitmapFrameSlot(n);
  // Leaves before any patching or copying, because without a player or an end slot there is no
  // valid image to write; the .prg is reported as failed instead.
  if (!player || end < 0) {
    report.failed.push_back({path + ".prg", ""});
    report.note = "The player program is missing from this build.";
    return report;
  }
  PatchPlayerByte(player, "FrameCount", n);
  CopyToPrgImage(PlayerLabelOffset(player, "EntryBitmaps"), BitmapCells, 2048);
  CopyToPrgImage(PlayerLabelOffset(player, "EntryScreen"), BitmapScreen, 256);
  // Hires has no per-entry colour RAM, so only the multicolour player is given this table.
  if (!hires) CopyToPrgImage(PlayerLabelOffset(player, "EntryColours"), BitmapColourRam, 257);
  // Each frame goes to the address its slot names, so frames need not be adjacent in the image.
  // Frame 2, for instance, is read from 2 * CellsPerFrame in the maps and written at the offset of
  // slot 2.
  for (int f = 0; f < n; ++f) CopyToPrgImage(PrgOffset(BitmapFrameSlot(f)), C64FrameMaps + f * CellsPerFrame, CellsPerFrame);
  // The frame limit note is set only after a successful write, so a failed save does not speak of
  // frames left out.
  if (WritePrgFile(report, path + ".prg", PrgOffset(end))) report.note = FrameLimitNote(n, FrameCount, BitmapFrameLimit);
  return report;
}

}  // namespace

// Each save pairs the function that describes the request with the one that writes the files; the
// three program saves share PrgRequest.
const SaveProcedure Mcol4CodebookSave = {Mcol4CodebookRequest, WriteMcol4Codebook};
const SaveProcedure Mcol4PrgSave = {PrgRequest, WriteMcol4Prg};
const SaveProcedure McolCodebookSave = {McolCodebookRequest, WriteMcolCodebook};
const SaveProcedure McolPrgSave = {PrgRequest, WriteMcolPrg};
const SaveProcedure BitmapCodebookSave = {BitmapCodebookRequest, WriteBitmapCodebook};
const SaveProcedure BitmapPrgSave = {PrgRequest, WriteBitmapPrg};

void SaveMcol4Codebook() { RunConversionSave(Mcol4CodebookSave); }
// The stream does not depend on the page's mode, so all three pages hand over to the same
// SaveLutFile.
void SaveMcol4VqStream() { SaveLutFile(); }
void SaveMcol4Prg() { RunConversionSave(Mcol4PrgSave); }
void SaveMcolCodebook() { RunConversionSave(McolCodebookSave); }
void SaveMcolVqStream() { SaveLutFile(); }
void SaveMcolPrg() { RunConversionSave(McolPrgSave); }
void SaveBitmapCodebook() { RunConversionSave(BitmapCodebookSave); }
void SaveBitmapVqStream() { SaveLutFile(); }
void SaveBitmapPrg() { RunConversionSave(BitmapPrgSave); }

int BitmapFrameSlot(int f) {
  const PlayerImage* player = FindPlayer("BitmapPlayerMulticolour");
  const int table = PlayerLabelOffset(player, "FrameSlotTable");
  // The order of the tests matters: player->size may be read only once a negative table offset has
  // been ruled out. f may equal BitmapFrameLimit, because a full file of 33 frames still needs
  // slot 33 as its end mark.
  if (table < 0 || f < 0 || f > BitmapFrameLimit || table + f >= int(player->size)) return -1;
  // The table stores only the high byte of each address, so slots begin on 256-byte boundaries: an
  // entry of 0x40 gives 0x4000.
  return player->bytes[table + f] << 8;
}
