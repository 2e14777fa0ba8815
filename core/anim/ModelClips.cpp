/*
 * Turns the animations stored in a model file into playable clips. A track becomes a position,
 * rotation or scale curve addressed by its node's path, and a rejected track is dropped without
 * losing the rest of its clip.
 */
#include "core/anim/ModelClips.h"

#include <stdexcept>

#include "core/render/ModelInstance.h"

namespace core {

std::vector<std::shared_ptr<AnimationClip>> ModelAnimationClips(const ModelFile& model, bool loop) {
  std::vector<std::shared_ptr<AnimationClip>> clips;
  for (const ModelAnimation& a : model.animations) {
    auto clip = std::make_shared<AnimationClip>(a.name);
    for (const ModelTrack& t : a.tracks) {
      // Checked before the index reaches ModelNodePath: with 3 nodes, only 0 to 2 pass.
      if (t.node < 0 || static_cast<size_t>(t.node) >= model.nodes.size()) continue;
      const auto interp = t.interpolation == TrackInterpolation::Step ? TransformCurve::Interpolation::Step
                                                                      : TransformCurve::Interpolation::Linear;
      const std::string path = ModelNodePath(model, t.node);
      try {
        switch (t.path) {
          case TrackPath::Translation:
            clip->AddPositionCurve(path, t.times, t.vectors, interp);
            break;
          case TrackPath::Rotation:
            clip->AddRotationCurve(path, t.times, t.rotations, interp);
            break;
          case TrackPath::Scale:
            clip->AddScaleCurve(path, t.times, t.vectors, interp);
            break;
        }
      } catch (const std::invalid_argument&) {
        // A malformed track is left out; the rest of the clip still plays.
      }
    }
    // The length comes from the animation itself, so skipped tracks do not change the value passed
    // here.
    clip->SetLength(a.length);
    clip->SetWrapMode(loop ? WrapMode::Loop : WrapMode::Once);
    clips.push_back(std::move(clip));
  }
  return clips;
}

}  // namespace core
