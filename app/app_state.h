// The settings only the main window's controls use: the weight brush (level and cell) and whether the codebook
// cursor steps on after a manual copy. A record of the workspace (core/state.h).
#pragma once
#include "core/state.h"

struct AppSettings {
  AInt WeightLevel{1}, WeightColumn{0}, WeightRow{0};
  AInt AutoIncrement{1};
};
extern AppSettings AppSettingsData;
inline constexpr auto& WeightLevel = AppSettingsData.WeightLevel;
inline constexpr auto& WeightColumn = AppSettingsData.WeightColumn;
inline constexpr auto& WeightRow = AppSettingsData.WeightRow;
inline constexpr auto& AutoIncrement = AppSettingsData.AutoIncrement;
