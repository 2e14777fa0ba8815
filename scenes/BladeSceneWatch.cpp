/*
 * Gathers the blade scene's tallies from two sides: events count cuts as they happen, while
 * LateUpdate collects sequences by looking at the blade. Ended and ObjectsLeft are worked out
 * afresh at each call.
 */
#include "scenes/BladeSceneWatch.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/log/Log.h"
#include "cutting/Cutter.h"
#include "slicing/Slicer.h"

namespace scenes {

// Needs blade to be set already and a Cutter on the same object.
void BladeSceneWatch::Start() {
  blade->OnCutted.Subscribe([this](core::SceneObject& hit) {
    ++requested;
    core::Log::Info(fmt::format("blade: cut requested on \"{}\"", hit.Name()));
  });
  MeshCutter::Cutter& cutter = blade->sceneObject().RequireComponent<MeshCutter::Cutter>();
  cutter.OnCutted.Subscribe(
      [this](const MeshCutter::CutResultObjects& objects, const std::shared_ptr<const MeshCutter::CutterPlane>&) {
        ++done;
        pieces += static_cast<int>(objects.size());
        core::Log::Info(fmt::format("blade: cut done, \"{}\" and \"{}\"",
                                    objects[0]->transform().Parent()->sceneObject().Name(),
                                    objects[1]->transform().Parent()->sceneObject().Name()));
      });
  cutter.OnFailed.Subscribe([this](core::SceneObject& target) {
    ++failed;
    core::Log::Info(fmt::format("blade: cut of \"{}\" failed", target.Name()));
  });
}

void BladeSceneWatch::LateUpdate() {
  if (!blade) return;
  // The blade's list is read again every frame, so the search by pointer keeps each sequence
  // listed once. The stored shared_ptr keeps it alive for Ended even if the blade lets go of it.
  for (const auto& s : blade->Sequencers())
    if (std::find(sequences.begin(), sequences.end(), s) == sequences.end()) {
      sequences.push_back(s);
      core::Log::Info(fmt::format("blade: sequence {} started", sequences.size()));
    }
}

int BladeSceneWatch::Ended() const {
  int ended = 0;
  for (const auto& s : sequences) ended += s->HasEnded();
  return ended;
}

int BladeSceneWatch::ObjectsLeft() const {
  int left = static_cast<int>(core::FindObjectsOfType<MeshCutter::Demo::Slicer>(true).size());
  // Effects are counted through the kept sequences, so one that outlives its pieces still holds
  // back Ok.
  for (const auto& s : sequences)
    for (const auto& effect : s->Effects()) left += effect ? 1 : 0;
  return left;
}

}  // namespace scenes
