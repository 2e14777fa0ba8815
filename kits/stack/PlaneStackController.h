#pragma once

#include <array>

#include "kits/stack/FieldHeading.h"
#include "kits/stack/StackControllerBase.h"

namespace StackCore {

/// A rigid column on _root: item i stands at the sum of the heights of items
/// 0 to i above the root (world up), turned like this object. Each physics step
/// every item is pulled toward its place by its age in seconds.
class PlaneStackController : public StackControllerBase {
 public:
  static constexpr std::array<FieldHeading, 3> kFieldHeadings{{
      {"_root", "スタックする基準のオブジェクト"},
      {"_capacity", "アイテムの所持上限個数"},
      {"_deployInterval", "デプロイの間隔"},
  }};
  static std::span<const FieldHeading> FieldHeadings() { return kFieldHeadings; }

  void FixedUpdate() override;
};

}  // namespace StackCore
