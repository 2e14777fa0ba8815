// The cut halves keep the body's shape: whatever the stroke, no part of a
// half is dragged out of the body by a bone of another part.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <utility>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/ScriptedInputSource.h"
#include "core/mesh/MeshData.h"
#include "core/render/MeshFilter.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "core/services/Prefs.h"
#include "platform/sdk/Sdk.h"
#include "scenes/MatchWatch.h"
#include "scenes/Scenes.h"
#include "tests/support/TestWorld.h"

using namespace core;

namespace {

// The enemy is left alone by a tap; then the player is driven up and across,
// so that the pipe meets the enemy at the chest, with the arm beside it.
constexpr const char* kChestStroke =
    "0f mode touch\n"
    "60f drag 2f 540 1034 541 1034\n"
    "150f drag 0.5s 355 1034 600 1650\n";

struct Case {
  const char* name;
  const char* script;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HalvesKeepTheirShape : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    Engine::Reset();
    Prefs::Close();
    sdk::ResetAll();
  }
};

// The body's rest vertices by their uv, which is unique per vertex of the
// humanoid; a half's uncut vertices carry their corner's uv unchanged.
std::map<std::pair<float, float>, Vec3> RestByUv(const MeshData& rest) {
  std::map<std::pair<float, float>, Vec3> out;
  std::map<std::pair<float, float>, int> seen;
  for (size_t v = 0; v < rest.vertices.size(); ++v) {
    const std::pair<float, float> key{rest.uv[v].x, rest.uv[v].y};
    if (++seen[key] == 1)
      out[key] = rest.vertices[v];
    else
      out.erase(key);
  }
  return out;
}

}  // namespace

// A second after the cut each half's body edges (the cap aside) are at most
// 1.5 times as long as in the body at rest: the halves are the body, posed,
// not stretched toward bones that the cut put on the other side.
TEST_P(HalvesKeepTheirShape, ASecondAfterTheCut) {
  testing_support::TestWorld world;
  sdk::ResetAll();
  Prefs::Open(":memory:");
  Input::SetSource(std::make_shared<ScriptedInputSource>(ParseInputScript(GetParam().script)));
  scenes::RegisterAll();
  SceneManager::LoadSceneNow(scenes::kIntro);
  scenes::MatchWatch watch;
  std::shared_ptr<const MeshData> rest;
  int frame = 0;
  while (frame < 1200 && !watch.Progress().Sliced()) {
    if (!rest)
      if (SceneObject* human = Find("enemy Root/human"))
        rest = human->RequireComponent<SkinnedMeshRenderer>().sharedMesh();
    world.Step();
    watch.AfterFrame(++frame);
  }
  ASSERT_TRUE(watch.Progress().Sliced()) << watch.Describe();
  ASSERT_NE(rest, nullptr);
  for (const int end = frame + 60; frame < end;) {
    world.Step();
    watch.AfterFrame(++frame);
  }

  const auto restByUv = RestByUv(*rest);
  for (const char* path : {"[Cutterd]human0/Split Object 0", "[Cutterd]human1/Split Object 1"}) {
    SceneObject* half = Find(path);
    ASSERT_NE(half, nullptr) << path;
    const MeshData& mesh = *half->RequireComponent<MeshFilter>().sharedMesh();
    const Mat4 toWorld = half->transform().LocalToWorldMatrix();
    int compared = 0;
    float worst = 0.0f;
    for (int s = 0; s + 1 < mesh.SubMeshCount(); ++s) {
      const std::vector<int32_t>& t = mesh.GetTriangles(s);
      for (size_t i = 0; i < t.size(); i += 3)
        for (size_t e = 0; e < 3; ++e) {
          const auto a = static_cast<size_t>(t[i + e]), b = static_cast<size_t>(t[i + (e + 1) % 3]);
          const auto ra = restByUv.find({mesh.uv[a].x, mesh.uv[a].y});
          const auto rb = restByUv.find({mesh.uv[b].x, mesh.uv[b].y});
          if (ra == restByUv.end() || rb == restByUv.end()) continue;  // a point made by the cut
          const float restLength = (ra->second - rb->second).Magnitude();
          if (restLength < 1e-4f) continue;
          const float length =
              (toWorld.MultiplyPoint3x4(mesh.vertices[a]) - toWorld.MultiplyPoint3x4(mesh.vertices[b])).Magnitude();
          worst = std::max(worst, length / restLength);
          ++compared;
        }
    }
    EXPECT_GT(compared, 1000) << path;
    EXPECT_LE(worst, 1.5f) << path << ": an edge stretched " << worst << " times";
  }
}

INSTANTIATE_TEST_SUITE_P(Strokes, HalvesKeepTheirShape,
                         ::testing::Values(Case{"BuiltIn", scenes::kBuiltinScript}, Case{"Chest", kChestStroke}),
                         [](const auto& info) { return std::string(info.param.name); });
