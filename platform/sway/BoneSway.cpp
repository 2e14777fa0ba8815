/*
 * Drives a run of node transforms from a SwayChain: SetNodes measures the rest poses, and
 * FixedUpdate steps the chain from the base's current pose and writes the results back. Nothing
 * moves until SetNodes has found a base.
 */
#include "platform/sway/BoneSway.h"

#include <utility>

#include "core/engine/Time.h"

namespace sway {

void BoneSway::SetNodes(std::vector<core::Ref<core::Transform>> nodes) {
  nodes_ = std::move(nodes);
  base_ = nodes_.empty() || !nodes_.front() ? nullptr : nodes_.front()->Parent();
  std::vector<Pose> rest;
  rest.reserve(nodes_.size());
  core::Vec3 scale = base_ ? base_->LossyScale() : core::Vec3::One();
  for (const auto& node : nodes_) {
    // Stopping here may leave the chain shorter than nodes_, so FixedUpdate counts by poses.
    if (!node) break;
    rest.push_back({core::Vec3::Scale(scale, node->LocalPosition()), node->LocalRotation()});
    // The chain has no scale, so each offset is stored already multiplied by its parent's.
    scale = node->LossyScale();
  }
  chain_.Reset(std::move(rest), BasePose());
}

Pose BoneSway::BasePose() const {
  if (const core::Transform* base = base_.TryGet()) return {base->Position(), base->Rotation()};
  return {};
}

void BoneSway::FixedUpdate() {
  if (!base_ || chain_.NodeCount() == 0) return;
  chain_.Step(BasePose(), core::Time::DeltaTime());
  const auto& poses = chain_.Poses();
  for (size_t i = 0; i < poses.size(); ++i) {
    core::Transform* node = nodes_[i].TryGet();
    if (!node) break;
    node->SetPositionAndRotation(poses[i].position, poses[i].rotation);
  }
}

void BoneSway::OnCloned(const core::CloneMap& map) {
  for (auto& node : nodes_) node = map.Remap(node);
  base_ = map.Remap(base_);
}

}  // namespace sway
