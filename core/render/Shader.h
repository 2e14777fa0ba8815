#pragma once

#include <string_view>

#include "core/math/Vec3.h"
#include "core/render/Color.h"

namespace core {

/// Shader parameters shared by every material (globals), kept apart from the
/// materials' own parameters. Cleared by Engine::Reset. Main thread only.
class Shader {
 public:
  static void SetGlobalFloat(std::string_view name, float value);
  /// 0 when never set.
  static float GetGlobalFloat(std::string_view name);
  static void SetGlobalColor(std::string_view name, Color value);
  /// White when never set.
  static Color GetGlobalColor(std::string_view name);
  static void SetGlobalVector(std::string_view name, Vec3 value);
  /// Zero when never set.
  static Vec3 GetGlobalVector(std::string_view name);
  static bool HasGlobal(std::string_view name);
  static void ClearGlobals();
};

}  // namespace core
