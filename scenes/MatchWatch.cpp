/*
 * Records how far one match run gets: the hit, the appearance of the two halves and the moment
 * they wear the dead material. The log sink only raises a flag; AfterFrame turns it into a frame
 * number and finds the rest by object name in the scene. Each milestone keeps the first frame it
 * was seen, and the material is compared only once both halves exist. Describe formats whatever
 * has been reached so far.
 */
#include "scenes/MatchWatch.h"

#include <fmt/format.h>

#include "core/engine/Engine.h"
#include "core/log/Log.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "match/MainCode.h"

namespace scenes {

const char* const kBuiltinScript =
    "# the built-in match: drag the enemy into the player's pipe, then the player back at it\n"
    "0f mode touch\n"
    "60f drag 0.5s 725 1034 540 1034 355 1034\n"
    "240f drag 0.5s 355 1034 540 1034 725 1034\n";

namespace {

// The dead material the match gives the halves at this stage, or null.
std::shared_ptr<core::Material> DeadMaterial() {
  core::SceneObject* object = core::Find("MainCode");
  const MainCode* mainCode = object ? object->GetComponent<MainCode>() : nullptr;
  if (!mainCode) return nullptr;
  // A stage without a dead material gives null just as a missing MainCode does, and AfterFrame
  // then counts the halves as dressed at once.
  if (mainCode->data_stage == 0 || mainCode->data_stage == 4) return mainCode->materialBlueDie;
  if (mainCode->data_stage == 7) return mainCode->materialBlueSuitDie;
  return nullptr;
}

}  // namespace

// The sink holds this object's address, so the destructor must remove it, and copying is deleted.
MatchWatch::MatchWatch()
    : logSink_(core::Log::AddSink([this](core::LogLevel, std::string_view text) {
        if (text == "Cut Start") cutStartSeen_ = true;
      })) {}

MatchWatch::~MatchWatch() { core::Log::RemoveSink(logSink_); }

void MatchWatch::AfterFrame(int frame) {
  if (cutStartSeen_ && !progress_.hitFrame) progress_.hitFrame = frame;
  // The body is re-read until the halves have been recorded, so the last count found before then
  // is the one that stays.
  if (!progress_.halvesFrame) {
    if (core::SceneObject* human = core::Find("enemy Root/human"))
      if (auto* body = human->GetComponent<core::SkinnedMeshRenderer>(); body && body->sharedMesh())
        progress_.bodyTriangles = body->sharedMesh()->TriangleCount();
  }
  core::SceneObject* halves[2] = {core::Find("[Cutterd]human0/Split Object 0"),
                                  core::Find("[Cutterd]human1/Split Object 1")};
  if (!halves[0] || !halves[1]) return;
  if (!progress_.halvesFrame) {
    progress_.halvesFrame = frame;
    for (int i = 0; i < 2; ++i) {
      const auto& mesh = halves[i]->RequireComponent<core::MeshFilter>().sharedMesh();
      progress_.pieceTriangles[i] = mesh->TriangleCount();
      // Three indices make a triangle: 36 indices in the last submesh are 12 cap triangles.
      progress_.capTriangles[i] = static_cast<int>(mesh->GetTriangles(mesh->SubMeshCount() - 1).size() / 3);
    }
  }
  if (progress_.dressedFrame) return;
  const auto dead = DeadMaterial();
  bool dressed = true;
  if (dead)
    for (core::SceneObject* half : halves) {
      const auto& materials = half->RequireComponent<core::MeshRenderer>().sharedMaterials();
      dressed = dressed && !materials.empty() && materials[0] == dead;
    }
  if (dressed) progress_.dressedFrame = frame;
}

std::string MatchWatch::Describe() const {
  const MatchProgress& p = progress_;
  if (!p.Sliced())
    return p.hitFrame ? fmt::format("not sliced: hit at frame {}, no halves", *p.hitFrame) : "not sliced: no hit";
  // Halves can turn up without a logged hit; the hit frame then reads -1.
  return fmt::format("sliced: hit at frame {}, halves at frame {}, {}, triangles {} + {} (caps {} + {}, body {})",
                     p.hitFrame.value_or(-1), *p.halvesFrame,
                     p.dressedFrame ? fmt::format("dressed at frame {}", *p.dressedFrame) : std::string("not dressed"),
                     p.pieceTriangles[0], p.pieceTriangles[1], p.capTriangles[0], p.capTriangles[1], p.bodyTriangles);
}

}  // namespace scenes
