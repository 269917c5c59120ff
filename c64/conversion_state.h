// The state the C64 conversion owns: the settings record of each page (reset when the window opens), the
// blocks and character data of each mode, the program image and the conversion's frame maps. Records of the
// workspace (core/state.h).
#pragma once
#include <atomic>
#include <cstdint>

#include "core/choices.h"
#include "core/state.h"

extern int32_t* C64FrameMaps;  // 256 x 1000; an anonymous mapping (zero-filled, reset by dropping pages)

struct Mcol4SettingsRecord {
  int Interlace = 0, XFlicker = 0, YFlicker = 0, DitherOn = 1, DitherStrength = 2;
  Dither DitherKind = Dither::Negative;
  int FrameDelay = 3, HoldCells = 0;
};
struct McolSettingsRecord {
  int Interlace = 0, XFlicker = 0, YFlicker = 0, DitherOn = 1, DitherStrength = 2;
  Dither DitherKind = Dither::Negative;
  int FrameDelay = 3, ManualRegisters = 0, D022 = 0, D023 = 0, D021 = 0, FullQuantize = 1, YuvMode = 1, HoldCells = 0;
};
struct HiresSettingsRecord {
  int Interlace = 0, XFlicker = 0, YFlicker = 0, DitherOn = 1, DitherStrength = 2;
  Dither DitherKind = Dither::Negative;
  int FrameDelay = 3, TwoColour = 1, D021 = 15, D800 = 0, ForceD021 = 0, ForcedD021 = 0, Predither = 1, YuvMode = 1,
      HoldCells = 0, FindColours = 0;
};
struct BitmapSettingsRecord {
  int Hires = 0, DitherOn = 1, DitherStrength = 2;
  Dither DitherKind = Dither::Negative;
  int ForceD021 = 0, ForcedD021 = 0, YuvMode = 1;
};
struct ConversionArrays {
  uint32_t C64SourceBlocks[MaxEntries * 64];
  uint32_t C64PreparedBlocks[MaxEntries * 64];
  uint32_t C64ResultBlocks[MaxEntries * 64];
  uint8_t PrgImage[65536];
  int32_t HiresCharset[2048], HiresCharsetA[2048], HiresCharsetB[2048];
  int32_t HiresCharColours[512];
  int32_t McolCharsetA[2048], McolCharsetB[2048];
  int32_t McolCharColours[512];
  int32_t Mcol4CharsetA[2048], Mcol4CharsetB[2048], Mcol4Charset[2048];
  int32_t BitmapCells[2048];
  int32_t BitmapScreen[256];
  int32_t BitmapColourRam[257];
  // What the window resets on each opening (ResetConversionSettings).
  struct PageSettings {
    Mcol4SettingsRecord Mcol4Settings;
    McolSettingsRecord McolSettings;
    HiresSettingsRecord HiresSettings;
    BitmapSettingsRecord BitmapSettings;
    ConvPage ConvMode = ConvPage::Mcol4;
    int Processed = 0;
    // 1 from a Process until a save of the processed page writes its files: the conversion exists only here.
    int ConversionUnsaved = 0;
  } Pages;
  int ConvFrame = 0;
  // After an automatic background search: the winner, which the window shows in its "Force D021 value" spin
  // without changing the ForcedD021 setting. A hires or forced Process leaves it; operating the spin, the
  // window's next "Process" of the page (which makes the shown colour the setting) or opening the window sets it
  // back to -1.
  int BitmapSearchedD021 = -1;
};
extern ConversionArrays ConversionData;
inline constexpr auto& C64SourceBlocks = ConversionData.C64SourceBlocks;
inline constexpr auto& C64PreparedBlocks = ConversionData.C64PreparedBlocks;
inline constexpr auto& C64ResultBlocks = ConversionData.C64ResultBlocks;
inline constexpr auto& PrgImage = ConversionData.PrgImage;
inline constexpr auto& HiresCharset = ConversionData.HiresCharset;
inline constexpr auto& HiresCharsetA = ConversionData.HiresCharsetA;
inline constexpr auto& HiresCharsetB = ConversionData.HiresCharsetB;
inline constexpr auto& HiresCharColours = ConversionData.HiresCharColours;
inline constexpr auto& McolCharsetA = ConversionData.McolCharsetA;
inline constexpr auto& McolCharsetB = ConversionData.McolCharsetB;
inline constexpr auto& McolCharColours = ConversionData.McolCharColours;
inline constexpr auto& Mcol4CharsetA = ConversionData.Mcol4CharsetA;
inline constexpr auto& Mcol4CharsetB = ConversionData.Mcol4CharsetB;
inline constexpr auto& Mcol4Charset = ConversionData.Mcol4Charset;
inline constexpr auto& BitmapCells = ConversionData.BitmapCells;
inline constexpr auto& BitmapScreen = ConversionData.BitmapScreen;
inline constexpr auto& BitmapColourRam = ConversionData.BitmapColourRam;
inline constexpr auto& Mcol4Settings = ConversionData.Pages.Mcol4Settings;
inline constexpr auto& McolSettings = ConversionData.Pages.McolSettings;
inline constexpr auto& HiresSettings = ConversionData.Pages.HiresSettings;
inline constexpr auto& BitmapSettings = ConversionData.Pages.BitmapSettings;
inline constexpr auto& ConvMode = ConversionData.Pages.ConvMode;
inline constexpr auto& Processed = ConversionData.Pages.Processed;
inline constexpr auto& ConversionUnsaved = ConversionData.Pages.ConversionUnsaved;
inline constexpr auto& ConvFrame = ConversionData.ConvFrame;
inline constexpr auto& BitmapSearchedD021 = ConversionData.BitmapSearchedD021;
// The four page records, ConvMode, Processed and ConversionUnsaved at their start-up values.
void ResetConversionSettings();

// How the window's pages start when it opens: with BestPictures on ("Best Settings" in the main window,
// --best in the batch), every page starts from its best picture settings (c64/best_pictures.h) instead of
// the defaults.
struct ConversionStartSettings {
  AInt BestPictures{0};
};
extern ConversionStartSettings ConversionStart;
inline constexpr auto& BestPictures = ConversionStart.BestPictures;

// What every program file holds whatever the page: with StartMessage 0 the player skips its start message
// and the wait after it (the screen still goes black at once and stays blanked until the first picture).
// Not reset with the pages: it is the run's setting, not the page's.
struct ProgramFileSettingsRecord {
  AInt StartMessage{1};
};
extern ProgramFileSettingsRecord ProgramFileSettingsData;
inline constexpr auto& PlayerStartMessage = ProgramFileSettingsData.StartMessage;

