#pragma once

#include <filesystem>

namespace core {

/// The user's data directory: $XDG_DATA_HOME when it is an absolute path,
/// otherwise ~/.local/share ($HOME, or the password database when HOME is
/// unset). Empty when no home directory can be found.
std::filesystem::path UserDataDirectory();

/// The user's configuration directory: $XDG_CONFIG_HOME when absolute,
/// otherwise ~/.config. Empty when no home directory can be found.
std::filesystem::path UserConfigDirectory();

}  // namespace core
