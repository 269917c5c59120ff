/*
 * Defines the settings record and joins it to the workspace from a namespace-scope initializer.
 */
#include "app/app_state.h"

AppSettings AppSettingsData;

namespace {
[[maybe_unused]] const bool joined = JoinWorkspace<AppSettingsData>("AppSettingsData");
}  // namespace
