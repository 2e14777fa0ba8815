#pragma once

#include <string>

namespace CollectItem {

/// A new random (version 4) GUID in its 36-character text form: 32 lower-case
/// hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens. Drawn from
/// the engine's global generator, so a seeded run repeats its GUIDs.
std::string NewGuid();

}  // namespace CollectItem
