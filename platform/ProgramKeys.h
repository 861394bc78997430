#pragma once

#include <string_view>

// Where Tessaro keeps its settings in the registry of the current user, for
// the window that reads and writes them and for the set-up program that
// removes them.
namespace tessaro::platform {

// The program key: holds the version stamp of the layout below it.
inline constexpr std::string_view kProgramKey = "\\Software\\HarrowbyWorks\\Tessaro";
// Every setting of the window and of its dialogs.
inline constexpr std::string_view kSettingsKey = "\\Software\\HarrowbyWorks\\Tessaro\\Settings";
// The saved key: the lengths, and the masked key file name.
inline constexpr std::string_view kKeysKey = "\\Software\\HarrowbyWorks\\Tessaro\\Keys";

// The earlier version's program key, and its maker key above it.
inline constexpr std::string_view kEarlierProgramKey = "\\Software\\Harrowby\\Tessaro";
inline constexpr std::string_view kEarlierMakerKey = "\\Software\\Harrowby";

} // namespace tessaro::platform
