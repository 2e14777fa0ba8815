#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/math/Random.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "platform/voronoi/Voronoi2D.h"
#include "tests/support/TestWorld.h"
#include "wall/BreakableWall.h"
#include "wall/RestingShard.h"

using namespace core;

namespace {

struct TemplateParts {
  bool collider = true;
  bool filter = true;
  bool filterOnChild = false;
  bool body = false;
};

SceneObject& MakeShardTemplate(TemplateParts parts) {
  SceneObject& t = Engine::CreateTemplate("Shard");
  if (parts.body) {
    t.AddComponent<Rigidbody>();
    t.AddComponent<RestingShard>();
  }
  if (parts.collider) t.AddComponent<MeshCollider>().SetConvex(true);
  if (parts.filter) {
    SceneObject& holder = parts.filterOnChild ? CreateObject("Look", &t.transform()) : t;
    holder.AddComponent<MeshFilter>();
    holder.AddComponent<MeshRenderer>();
  }
  return t;
}

// A wall of `scale` at (1, 2, 3), visible, with its breaker.
BreakableWall& MakeWall(Vec3 scale, int points, SceneObject& shardTemplate) {
  SceneObject& wall = CreateObject("Wall");
  wall.transform().SetPosition({1.0f, 2.0f, 3.0f});
  wall.transform().SetLocalScale(scale);
  wall.AddComponent<MeshFilter>();
  wall.AddComponent<MeshRenderer>();
  auto& breakable = wall.AddComponent<BreakableWall>();
  breakable.NumberOfPoints = points;
  breakable.ShardPrefab = shardTemplate;
  return breakable;
}

std::vector<SceneObject*> Shards(const SceneObject& wall) {
  std::vector<SceneObject*> out;
  for (Transform* child : wall.transform().Children()) out.push_back(&child->sceneObject());
  return out;
}

}  // namespace

// The (4, 2, 0.5) wall with 5 sites: one shard per once-relaxed cell of the
// sites drawn x then y from the engine's generator, in the library's order,
// each within the wall's box and at z = +-0.25; the wall ends at scale 1 and hidden.
TEST(BreakableWall, FiveSitesOnAFourByTwoWall) {
  testing_support::TestWorld world;
  Random::InitState(42);
  std::vector<Vec2> sites;
  for (int i = 0; i < 5; ++i) {
    const float x = Random::Range(-2.0f, 2.0f);
    const float y = Random::Range(1.0f, -1.0f);
    sites.emplace_back(x, y);
  }
  const std::vector<voronoi::Cell> cells = voronoi::ComputeCells(sites, {-2.0f, -1.0f, 4.0f, 2.0f}, 1);
  ASSERT_EQ(cells.size(), 5u);

  Random::InitState(42);
  SceneObject* wall = nullptr;
  world.Load("wall", [&] { wall = &MakeWall({4.0f, 2.0f, 0.5f}, 5, MakeShardTemplate({})).sceneObject(); });
  world.Step();
  ASSERT_TRUE(world.Errors().empty()) << world.Errors().front();

  EXPECT_EQ(wall->transform().LocalScale(), Vec3::One());
  EXPECT_FALSE(wall->RequireComponent<MeshRenderer>().enabled());
  const std::vector<SceneObject*> shards = Shards(*wall);
  ASSERT_EQ(shards.size(), 5u);
  for (size_t k = 0; k < shards.size(); ++k) {
    SCOPED_TRACE("shard " + std::to_string(k));
    const SceneObject& shard = *shards[k];
    EXPECT_EQ(shard.Name(), "Shard(Clone)");
    EXPECT_EQ(shard.transform().LocalPosition(), Vec3::Zero());
    EXPECT_EQ(shard.transform().LocalRotation(), Quat::Identity());
    EXPECT_EQ(shard.transform().LocalScale(), Vec3::One());
    const std::shared_ptr<MeshData> mesh = shard.RequireComponent<MeshCollider>().sharedMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(shard.RequireComponent<MeshFilter>().sharedMesh(), mesh);
    const std::vector<Vec2>& corners = cells[k].points;
    const size_t n = corners.size();
    ASSERT_EQ(mesh->vertices.size(), 3 * n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(Vec2(mesh->vertices[n + i]), corners[i]) << "cell order, corner " << i;
    for (const Vec3 v : mesh->vertices) {
      EXPECT_TRUE(v.x >= -2.0f && v.x <= 2.0f && v.y >= -1.0f && v.y <= 1.0f) << v.ToString();
      EXPECT_TRUE(v.z == 0.25f || v.z == -0.25f) << v.ToString();
    }
  }
  // Drawn in world space at the wall's place and size.
  const Bounds b = shards[0]->RequireComponent<MeshRenderer>().bounds();
  EXPECT_GE(b.Min().x, -1.0f - 1e-4f);
  EXPECT_LE(b.Max().x, 3.0f + 1e-4f);
}

// No cells, no shards: the wall keeps its size and stays drawn.
TEST(BreakableWall, NoCellsLeaveTheWallAsItIs) {
  const struct {
    const char* name;
    Vec3 scale;
    int points;
  } cases[] = {{"no sites", {4, 2, 0.5f}, 0}, {"negative count", {4, 2, 0.5f}, -3}, {"flat wall", {0, 2, 0.5f}, 5}};
  for (const auto& c : cases) {
    testing_support::TestWorld world;
    SceneObject* wall = nullptr;
    world.Load("wall", [&] { wall = &MakeWall(c.scale, c.points, MakeShardTemplate({})).sceneObject(); });
    world.Step(2);
    EXPECT_TRUE(world.Errors().empty()) << c.name;
    EXPECT_TRUE(Shards(*wall).empty()) << c.name;
    EXPECT_EQ(wall->transform().LocalScale(), c.scale) << c.name;
    EXPECT_TRUE(wall->RequireComponent<MeshRenderer>().enabled()) << c.name;
  }
}

// A template the wall cannot use stops the set-up at the first shard, before
// the wall changes, and leaves no half-made shard; a mesh filter on a child
// of the template serves as well as one on it.
TEST(BreakableWall, TemplatePartsDecideWhetherTheWallBreaks) {
  const struct {
    const char* name;
    TemplateParts parts;
    bool breaks;
  } cases[] = {
      {"collider and filter", {}, true},
      {"filter on a child", {.filterOnChild = true}, true},
      {"no mesh collider", {.collider = false}, false},
      {"no mesh filter", {.filter = false}, false},
  };
  for (const auto& c : cases) {
    testing_support::TestWorld world;
    SceneObject* wall = nullptr;
    world.Load("wall", [&] { wall = &MakeWall({3, 3, 0.2f}, 6, MakeShardTemplate(c.parts)).sceneObject(); });
    world.Step(2);
    EXPECT_EQ(world.Errors().size(), c.breaks ? 0u : 1u) << c.name;
    EXPECT_EQ(Shards(*wall).size(), c.breaks ? 6u : 0u) << c.name;
    EXPECT_EQ(wall->transform().LocalScale(), c.breaks ? Vec3::One() : Vec3(3, 3, 0.2f)) << c.name;
    EXPECT_EQ(wall->RequireComponent<MeshRenderer>().enabled(), !c.breaks) << c.name;
    if (c.breaks) {
      for (SceneObject* shard : Shards(*wall)) {
        auto* filter = shard->GetComponentInChildren<MeshFilter>();
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->sharedMesh(), shard->RequireComponent<MeshCollider>().sharedMesh()) << c.name;
      }
    }
  }
}

// Shards with a RestingShard sleep from their first frame, so they stand
// where they were cut, even under gravity and without a floor; a new gravity
// wakes every body but leaves them standing; a ball thrown at the wall lets
// the shards it hits go, and only those.
TEST(BreakableWall, RestingShardsStandUntilHit) {
  testing_support::TestWorld world;
  SceneObject* wall = nullptr;
  world.Load("wall", [&] { wall = &MakeWall({3, 2, 0.25f}, 12, MakeShardTemplate({.body = true})).sceneObject(); });
  world.StepSeconds(1.0f);
  ASSERT_TRUE(world.Errors().empty()) << world.Errors().front();
  const std::vector<SceneObject*> shards = Shards(*wall);
  ASSERT_EQ(shards.size(), 12u);
  auto expectInPlace = [](const SceneObject& shard, const char* when) {
    EXPECT_TRUE(shard.RequireComponent<RestingShard>().Resting()) << when;
    EXPECT_LT(shard.transform().LocalPosition().Magnitude(), 0.01f) << when;
  };
  for (SceneObject* shard : shards) {
    EXPECT_TRUE(shard->RequireComponent<Rigidbody>().IsSleeping());
    expectInPlace(*shard, "after a second");
  }

  Physics::SetGravity({0.0f, -20.0f, 0.0f});
  world.StepSeconds(0.5f);
  for (SceneObject* shard : shards) expectInPlace(*shard, "after the gravity changed");

  SceneObject& ball = CreateObject("Ball");
  ball.transform().SetPosition({1.0f, 2.0f, 1.5f});  // in front of the wall's middle
  ball.transform().SetLocalScale({0.3f, 0.3f, 0.3f});
  ball.AddComponent<SphereCollider>();
  auto& body = ball.AddComponent<Rigidbody>();
  body.SetMass(5.0f);
  body.SetUseGravity(false);
  body.SetVelocity({0.0f, 0.0f, 8.0f});
  world.StepSeconds(0.5f);
  int hit = 0;
  for (SceneObject* shard : shards) {
    if (shard->RequireComponent<RestingShard>().Resting()) {
      expectInPlace(*shard, "not hit");
    } else {
      ++hit;
      EXPECT_GT(shard->transform().LocalPosition().Magnitude(), 0.05f) << "hit";
    }
  }
  EXPECT_GE(hit, 1);
  EXPECT_LT(hit, 12) << "a ball this small cannot reach every shard";
}

// Copying a wall whose shard template is part of the copy points the copy
// at its own template; a template outside keeps its target.
TEST(BreakableWall, CopiesAimAtTheirOwnTemplate) {
  testing_support::TestWorld world;
  SceneObject& outside = MakeShardTemplate({});
  SceneObject& original = Engine::CreateTemplate("Wall");
  auto& inner = original.AddComponent<BreakableWall>();
  SceneObject& innerShard = CreateObject("Shard", &original.transform());
  inner.ShardPrefab = innerShard;
  SceneObject& other = Engine::CreateTemplate("Other wall");
  other.AddComponent<BreakableWall>().ShardPrefab = outside;

  SceneObject& copy = Instantiate(original);
  EXPECT_EQ(copy.RequireComponent<BreakableWall>().ShardPrefab.Get(),
            &copy.transform().Children().at(0)->sceneObject());
  SceneObject& otherCopy = Instantiate(other);
  EXPECT_EQ(otherCopy.RequireComponent<BreakableWall>().ShardPrefab.Get(), &outside);
}
