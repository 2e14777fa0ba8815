/*
 * Builds a parent-to-child chain of objects under a root and gives the list to a sway component on
 * this object. The chain is completed before SetNodes receives it, and cloning redirects the list
 * to the copied nodes.
 */
#include "kits/stack/SwayBoneView.h"

#include <fmt/format.h>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "platform/sway/BoneSway.h"

namespace Inventory {

void SwayBoneView::Initialize(core::Transform& root, int nodeCount, float edgeLength, float simulatorAmount,
                              float musclesRapidity) {
  Bones.clear();
  core::Transform* parent = &root;
  for (int i = 0; i < nodeCount; ++i) {
    core::SceneObject& node = core::CreateObject(fmt::format("Node{0}", i));
    node.transform().SetParent(parent, /*keepWorld=*/true);
    // Set after parenting, because the offset is relative to the parent: with edgeLength 0.2 under
    // an unrotated, unscaled root, Node2 sits 0.6 above it.
    node.transform().SetLocalPosition({0.0f, edgeLength, 0.0f});
    Bones.emplace_back(node.transform());
    parent = &node.transform();
  }
  auto& sway = sceneObject().AddComponent<sway::BoneSway>();
  sway.SetSimulatorAmount(simulatorAmount);
  sway.SetMusclesRapidity(musclesRapidity);
  sway.SetNodes(Bones);
}

void SwayBoneView::OnCloned(const core::CloneMap& map) {
  for (auto& bone : Bones) bone = map.Remap(bone);
}

}  // namespace Inventory
