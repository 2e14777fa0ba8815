/*
 * Turns keyframe tracks held in a model file into clips and checks that these move the nodes
 * instantiated from the same model. The first test builds a two-node model in memory and follows
 * one usable track from its keys to a node's local position. The second loads a real skinned file,
 * plays one of its clips and measures how far the baked skin moved. In both, stepping the
 * TestWorld is what advances the Animation component.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/anim/Animation.h"
#include "core/anim/ModelClips.h"
#include "core/engine/Engine.h"
#include "core/mesh/GltfFile.h"
#include "core/render/MeshRenderer.h"
#include "core/render/ModelInstance.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

// Compares only the indices both lists share, so a shorter or empty list lowers the result instead
// of causing a read past its end.
float MaxDistance(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
  float worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, Vec3::Distance(a[i], b[i]));
  return worst;
}

}  // namespace

TEST(ModelAnimationClips, TracksBecomeCurvesOnTheInstantiatedNodes) {
  TestWorld world;
  ModelFile model;
  model.nodes.resize(2);
  model.nodes[0].name = "Arm";
  model.nodes[0].children = {1};
  model.nodes[1].parent = 0;  // unnamed: "Node 1"
  model.roots = {0};
  ModelAnimation wave;
  wave.name = "Wave";
  ModelTrack move;
  move.node = 1;
  move.times = {0, 2};
  move.vectors = {{0, 0, 0}, {4, 0, 0}};
  ModelTrack bad = move;
  bad.vectors.pop_back();  // keys do not match times
  ModelTrack stranger = move;
  stranger.node = 9;
  // Only the first track may become a curve: the second has two times but one vector, and the
  // third names node 9 in a model of two.
  wave.tracks = {move, bad, stranger};
  wave.length = 2;
  model.animations = {wave};

  const auto clips = ModelAnimationClips(model);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0]->Name(), "Wave");
  ASSERT_EQ(clips[0]->curves().size(), 1u);
  EXPECT_EQ(clips[0]->curves()[0].path, "Arm/Node 1");

  const ModelInstance inst = InstantiateModel(model);
  Animation& a = inst.root->AddComponent<Animation>();
  a.SetClip(clips[0]);
  world.StepSeconds(0.5f);
  // The keys go from x = 0 at 0 s to x = 4 at 2 s, so 0.5 s gives 4 * 0.5 / 2 = 1. SetClip alone
  // is enough to start playback.
  EXPECT_NEAR(inst.nodes[1]->transform().LocalPosition().x, 1.0f, 0.05f);
}

// A real skinned model from outside the project, skipped when absent.
TEST(ModelAnimationClips, RealModelInstantiatesAndItsClipsMoveTheSkin) {
  const char* path = "../shared/data/robot-expressive.glb";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not present";
  TestWorld world;
  const ModelFile model = LoadGltf(path);
  const ModelInstance inst = InstantiateModel(model);
  EXPECT_EQ(inst.root->Name(), "robot-expressive");
  const auto skins = inst.root->GetComponentsInChildren<SkinnedMeshRenderer>();
  EXPECT_EQ(skins.size(), 4u);
  EXPECT_EQ(inst.root->GetComponentsInChildren<MeshRenderer>().size(), 15u);
  for (const SkinnedMeshRenderer* s : skins) {
    ASSERT_EQ(s->bones().size(), 43u);
    for (const auto& b : s->bones()) EXPECT_TRUE(b.Valid());
    EXPECT_TRUE(s->rootBone().Valid());
  }

  const auto clips = ModelAnimationClips(model);
  ASSERT_EQ(clips.size(), 14u);
  Animation& anim = inst.root->AddComponent<Animation>();
  for (const auto& c : clips) anim.AddClip(c);
  MeshData before, after;
  skins[0]->BakeMesh(before);
  ASSERT_TRUE(anim.Play("Dance"));
  world.StepSeconds(0.5f);
  EXPECT_TRUE(anim.IsPlaying("Dance"));
  skins[0]->BakeMesh(after);
  // The threshold is 1% of the mesh's bounds diagonal, so it holds whatever units the model uses.
  EXPECT_GT(MaxDistance(before.vertices, after.vertices), 0.01f * before.GetBounds().Size().Magnitude());
}
