#pragma once

#include <array>

#include "core/engine/Object.h"
#include "kits/stack/FieldHeading.h"
#include "kits/stack/StackControllerBase.h"
#include "kits/stack/SwayBoneView.h"

namespace StackCore {

/// A stack that rides on a swaying chain of nodes hanging from _root: every
/// pick-up replaces the chain ("Bone" with nodes "Node0"...) by one with a node
/// per item; a deploy leaves the chain as it is. Each physics step every item
/// is pulled toward its node by its age in seconds (all the way from one
/// second on).
class StackController : public StackControllerBase {
 public:
  float _itemHeight = 0.0f;       // distance between two nodes of the chain
  float _simulatorAmount = 0.0f;  // sway strength, 0 to 1
  float _musclesRapidity = 0.0f;  // muscle rapidity, 0 to 1

  static constexpr std::array<FieldHeading, 6> kFieldHeadings{{
      {"_root", "スタックする基準のオブジェクト"},
      {"_capacity", "アイテムの所持上限個数"},
      {"_itemHeight", "アイテムの高さ"},
      {"_simulatorAmount", "シミュレーションの適用レベル"},
      {"_musclesRapidity", "筋肉の反映速度"},
      {"_deployInterval", "デプロイの間隔"},
  }};
  static std::span<const FieldHeading> FieldHeadings() { return kFieldHeadings; }

  StackController() = default;
  StackController(const StackController& other);

  /// The current chain, or null before the first pick-up.
  Inventory::SwayBoneView* Bone() const { return _bone.TryGet(); }

  void FixedUpdate() override;

 protected:
  bool OnDetect(StackItem& item) override;

 private:
  core::Ref<Inventory::SwayBoneView> _bone;
};

}  // namespace StackCore
