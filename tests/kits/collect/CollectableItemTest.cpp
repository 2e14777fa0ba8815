/*
 * Runs the collecting kit in a stepped world, from a touch or a direct CollectItem call to the
 * removal of the item. The manager collects the items that share an Id; each one rises for 0.2 s,
 * flies at its target at 10 units per second, reports one event on arrival and is destroyed
 * shortly after. The fixture counts those events, and the tests compare the count with which
 * objects are left. Scenes are built inside Load, which creates the manager before any item. The
 * last test checks the generated ids on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/math/Random.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"
#include "kits/collect/CollectableItem.h"
#include "kits/collect/CollectableItemDetector.h"
#include "kits/collect/CollectableItemManager.h"
#include "kits/collect/Guid.h"
#include "kits/collect/ItemCollectEffect.h"
#include "kits/collect/ItemSpawner.h"
#include "tests/support/TestWorld.h"

namespace {

using CollectItem::CollectableItem;
using CollectItem::CollectableItemDetector;
using CollectItem::CollectableItemManager;
using CollectItem::ItemCollectEffect;
using CollectItem::ItemSpawner;
using core::Vec3;

// What an item of the kit carries: the item, its effect, a body and a collider.
void MakeItem(core::SceneObject& o, bool kinematic = true) {
  // Kinematic by default, so an item stays where a test puts it; the column test passes false to
  // see the spawner switch it.
  o.AddComponent<core::Rigidbody>().SetIsKinematic(kinematic);
  o.AddComponent<core::BoxCollider>().SetSize({0.3f, 0.3f, 0.3f});
  o.AddComponent<CollectableItem>();
  o.AddComponent<ItemCollectEffect>();
}

// Items made with the same name end up with the same Id and so form one group.
core::SceneObject& Item(const char* name, Vec3 position) {
  core::SceneObject& o = core::CreateObject(name);
  o.transform().SetPosition(position);
  MakeItem(o);
  return o;
}

// A collecting body with a child detector trigger of radius 0.5.
struct Collector {
  core::SceneObject* body = nullptr;
  core::SceneObject* detector = nullptr;
};

Collector MakeCollector(const char* name, Vec3 position) {
  Collector c;
  c.body = &core::CreateObject(name);
  c.body->SetTag("Player");
  c.body->transform().SetPosition(position);
  // Kinematic, so the collector moves only when a test sets its position, and the child detector
  // follows it.
  c.body->AddComponent<core::Rigidbody>().SetIsKinematic(true);
  c.detector = &core::CreateObject("Detector", &c.body->transform());
  c.detector->AddComponent<core::SphereCollider>().SetRadius(0.5f);
  c.detector->GetComponent<core::SphereCollider>()->SetIsTrigger(true);
  c.detector->AddComponent<CollectableItemDetector>();
  return c;
}

struct Fixture {
  testing_support::TestWorld world;
  CollectableItemManager* manager = nullptr;
  // Counts arrivals, not touches: it goes up once an item reaches its target.
  int events = 0;

  // Loads a scene whose builder makes the manager first, then `build`.
  template <typename F>
  void Load(F build) {
    // The builder has to run before Load returns, because the subscription below uses the manager
    // it creates.
    world.Load("collect test", [this, build] {
      manager = &core::CreateObject("Manager").AddComponent<CollectableItemManager>();
      build();
    });
    manager->_onCollect.Subscribe([this] { ++events; });
  }
};

// A Ref turns false once its object is destroyed, so the tests can hold one past the removal.
bool Gone(const core::Ref<core::SceneObject>& o) { return !o; }

TEST(CollectableItemTest, TouchingOneOfThreeAlikeCollectsThoseThreeWithOneEventEach) {
  Fixture f;
  std::vector<core::Ref<core::SceneObject>> coins;
  core::Ref<core::SceneObject> gem;
  Collector player;
  f.Load([&] {
    coins = {&Item("Coin", {0, 0, 0}), &Item("Coin", {4, 0, 0}), &Item("Coin", {-4, 0, 2})};
    gem = &Item("Gem", {0, 0, 3});
    player = MakeCollector("Player", {0, 0, -3});
  });
  // Items are registered while the scene loads, before the first step.
  ASSERT_EQ(f.manager->Items().size(), 4u);
  f.world.Step(2);
  EXPECT_EQ(coins[0]->GetComponent<CollectableItem>()->Id, "Coin");
  EXPECT_EQ(f.events, 0);

  // The trigger now reaches z = 0.3 and overlaps the first coin's box (-0.15 to 0.15). The other
  // coins are about 4 units away, so only their shared Id can collect them.
  player.body->transform().SetPosition({0, 0, -0.2f});  // onto the first coin
  for (int frame = 0; frame < 120 && f.events < 3; ++frame) f.world.Step();
  EXPECT_EQ(f.events, 3);
  // The near coin arrives first and may already be destroyed when the farthest one reports, hence
  // the test for an empty Ref.
  for (const auto& coin : coins) EXPECT_TRUE(!coin || coin->GetComponent<ItemCollectEffect>()->IsCollecting());
  f.world.StepSeconds(0.1f);  // past the 0.05 s removal
  for (const auto& coin : coins) EXPECT_TRUE(Gone(coin));
  ASSERT_TRUE(gem);
  EXPECT_FALSE(gem->GetComponent<ItemCollectEffect>()->IsCollecting());
  EXPECT_TRUE(gem->GetComponent<core::BoxCollider>()->enabled());
  f.world.StepSeconds(1.0f);
  EXPECT_EQ(f.events, 3);  // once per arrival, never again
  EXPECT_TRUE(f.world.Errors().empty());
}

TEST(CollectableItemTest, OneItemOfTwoSpawnedColumnsCollectsItsColumnOnly) {
  Fixture f;
  ItemSpawner* first = nullptr;
  ItemSpawner* second = nullptr;
  Collector player;
  f.Load([&] {
    // The template is not counted as an item: the manager lists 40 after two spawns of 20.
    core::SceneObject& prefab = core::Engine::CreateTemplate("Item");
    // Starts non-kinematic so that the kinematic check further down can only pass through
    // _disableRigid.
    MakeItem(prefab, false);
    for (ItemSpawner** s : {&first, &second}) {
      core::SceneObject& o = core::CreateObject(s == &first ? "Spawner A" : "Spawner B");
      o.transform().SetPosition({s == &first ? 0.0f : 6.0f, 0, 0});
      *s = &o.AddComponent<ItemSpawner>();
      (*s)->_itemPrefab = &prefab;
      (*s)->_itemHeight = 0.35f;
      (*s)->_disableRigid = true;
    }
    player = MakeCollector("Player", {-5, 0, 0});
  });
  first->Spawn(20);
  second->Spawn(20);
  ASSERT_EQ(f.manager->Items().size(), 40u);
  // Items are listed in spawn order, so 0 to 19 belong to the first column and 20 to 39 to the
  // second.
  const std::string idA = f.manager->Items()[0]->Id;
  const std::string idB = f.manager->Items()[20]->Id;
  EXPECT_NE(idA, idB);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(f.manager->Items()[static_cast<size_t>(i)]->Id, idA);
    EXPECT_EQ(f.manager->Items()[static_cast<size_t>(20 + i)]->Id, idB);
    EXPECT_TRUE(
        f.manager->Items()[static_cast<size_t>(i)]->sceneObject().GetComponent<core::Rigidbody>()->isKinematic());
  }
  // Heights are local to the spawner: item 5 sits at 5 x 0.35 = 1.75. With boxes 0.3 high,
  // neighbours keep a gap of 0.05.
  EXPECT_FLOAT_EQ(f.manager->Items()[5]->transform().LocalPosition().y, 0.35f * 5);
  EXPECT_EQ(&f.manager->Items()[5]->transform().Parent()->sceneObject(), &first->sceneObject());

  f.world.Step(2);
  EXPECT_EQ(f.manager->Items()[0]->Id, idA);                  // a spawned item keeps its batch's id at Start
  player.body->transform().SetPosition({-0.4f, 0.0f, 0.0f});  // touches the bottom of the first column
  // Time enough for the top item: it starts at 6.65, rises by 1 and needs about 0.8 s of flight.
  // The trigger overlaps the second item as well, yet the column still gives only 20 events.
  f.world.StepSeconds(4.0f);
  EXPECT_EQ(f.events, 20);
  int secondLeft = 0;
  for (const auto& item : f.manager->Items()) {
    // Collected items leave empty references in the list, so they are skipped before use.
    if (!item) continue;
    EXPECT_EQ(item->Id, idB);
    EXPECT_FALSE(item->sceneObject().GetComponent<ItemCollectEffect>()->IsCollecting());
    ++secondLeft;
  }
  EXPECT_EQ(secondLeft, 20);
}

TEST(CollectableItemTest, AFlyingItemCannotStartAnotherCollection) {
  Fixture f;
  core::Ref<core::SceneObject> coin;
  core::Ref<core::SceneObject> later;
  Collector player, other;
  f.Load([&] {
    coin = &Item("Coin", {0, 0, 0});
    player = MakeCollector("Player", {-6, 0, 0});
    // Sits on the coin's way to the player.
    other = MakeCollector("Other", {-3, 1, 0});
  });
  f.world.Step(2);
  f.manager->CollectItem("Coin", &player.body->transform());
  // Checked before any further step: the collider goes off within the call itself, so the coin
  // cannot set off the other collector's trigger on its way.
  EXPECT_FALSE(coin->GetComponent<core::BoxCollider>()->enabled());
  EXPECT_TRUE(coin->GetComponent<core::Rigidbody>()->isKinematic());
  // Collecting the group again while it flies changes nothing either.
  f.manager->CollectItem("Coin", &other.body->transform());
  f.world.StepSeconds(2.0f);
  // One event shows that the second call, with another target, did not start a second flight.
  EXPECT_EQ(f.events, 1);
  EXPECT_FALSE(coin);
}

TEST(CollectableItemTest, EaseOutIsCubicAndPlacesTheHalfwayRiseAt87Point5Percent) {
  EXPECT_FLOAT_EQ(ItemCollectEffect::EaseOutQuint(0.0f), 0.0f);
  // The curve is 1 - (1 - t)^3, so halfway gives 1 - 0.125 = 0.875.
  EXPECT_FLOAT_EQ(ItemCollectEffect::EaseOutQuint(0.5f), 0.875f);
  EXPECT_FLOAT_EQ(ItemCollectEffect::EaseOutQuint(1.0f), 1.0f);

  Fixture f;
  core::Ref<core::SceneObject> coin;
  Collector player;
  f.Load([&] {
    coin = &Item("Coin", {0, 2, 0});
    player = MakeCollector("Player", {-6, 0, 0});
  });
  core::Engine::SetFrameTime(0.05f);  // a quarter of the rise per frame
  f.world.Step(1);
  f.manager->CollectItem("Coin", &player.body->transform());  // first step at once: progress 0.25
  f.world.Step(1);                                            // 0.5
  const Vec3 p = coin->transform().Position();
  // The rise is 1 unit high, so at progress 0.5 the coin has climbed 0.875 from its start at y =
  // 2.
  EXPECT_NEAR(p.y, 2.0f + 0.875f, 1e-5f);
  // The sideways drift is at most 0.2 per axis and follows the same curve, which bounds it here by
  // 0.175.
  EXPECT_LE(std::abs(p.x), 0.2f * 0.875f + 1e-5f);
  EXPECT_LE(std::abs(p.z), 0.2f * 0.875f + 1e-5f);
  f.world.Step(2);  // progress 1: at the rise target, the scale untouched
  EXPECT_NEAR(coin->transform().Position().y, 3.0f, 1e-5f);
  EXPECT_EQ(coin->transform().LocalScale(), Vec3::One());
}

TEST(CollectableItemTest, TheFlightChasesWhereTheTargetIsInEachFrame) {
  Fixture f;
  core::Ref<core::SceneObject> coin;
  Collector player;
  f.Load([&] {
    coin = &Item("Coin", {0, 0, 0});
    player = MakeCollector("Player", {-8, 0, 0});
  });
  f.world.Step(1);
  f.manager->CollectItem("Coin", &player.body->transform());
  f.world.StepSeconds(0.25f);  // the rise is over
  int chased = 0;
  while (coin && f.events == 0 && chased < 300) {
    // The target runs sideways, slower than the item.
    core::Transform& target = player.body->transform();
    // 0.05 a frame is 3 units per second at 60 frames per second, against the item's 10, so the
    // item still catches up.
    target.SetPosition(target.Position() + Vec3(0.0f, 0.0f, 0.05f));
    const Vec3 before = coin->transform().Position();
    // Measured after the target has moved and before the step, since the item aims at the target's
    // position in that very frame.
    const Vec3 toTarget = (target.Position() - before).Normalized();
    f.world.Step();
    // The arrival frame may move less than a full step, so it is left out of the speed and
    // direction checks.
    if (f.events) break;
    const Vec3 moved = coin->transform().Position() - before;
    EXPECT_NEAR(moved.Magnitude(), 10.0f / 60.0f, 1e-4f);
    EXPECT_NEAR(Vec3::Dot(moved.Normalized(), toTarget), 1.0f, 1e-4f);
    ++chased;
  }
  // Makes sure the checks in the loop really ran: 8 units at 1/6 a frame take about 48 frames.
  EXPECT_GT(chased, 30);
  EXPECT_EQ(f.events, 1);
  // Arrival means a squared distance under 0.025, about 0.158 units. The coin can still be read
  // because its removal comes 0.05 s later.
  EXPECT_LT((coin->transform().Position() - player.body->transform().Position()).SqrMagnitude(), 0.025f + 1e-6f);
}

// Frames long enough that a step (10 x frame time) exceeds the capture
// diameter (2 x sqrt(0.025), at frame times above ~0.032 s) still arrive.
TEST(CollectableItemTest, LongFramesStillCaptureTheItem) {
  for (float frameTime : {1.0f / 60.0f, 0.04f, 0.1f, 0.3f}) {
    SCOPED_TRACE(frameTime);
    Fixture f;
    core::Ref<core::SceneObject> coin;
    Collector player;
    f.Load([&] {
      coin = &Item("Coin", {0, 0, 0});
      // About 5.07 from the end of the rise, give or take the drift. At 0.3 s a step is 3 units:
      // one leaves 2.07, and a second full one would end 0.93 beyond the target, far outside the
      // capture distance.
      player = MakeCollector("Player", {-5.03f, 0.4f, 0.07f});
    });
    core::Engine::SetFrameTime(frameTime);
    f.world.Step(1);
    f.manager->CollectItem("Coin", &player.body->transform());
    int frames = 0;
    // The frame limit turns an item that circles its target for good into a failed check instead
    // of a hang.
    while (f.events == 0 && frames < 1000) {
      f.world.Step();
      ++frames;
    }
    EXPECT_EQ(f.events, 1);
    // At 0.3 s a frame this leaves room for four frames at most.
    EXPECT_LT(static_cast<float>(frames) * frameTime, 1.5f);  // 0.2 s rise + ~0.6 s flight
    f.world.StepSeconds(0.1f);
    EXPECT_FALSE(coin);
  }
}

TEST(CollectableItemTest, TouchingAnObjectWithoutCollectableItemDoesNothing) {
  Fixture f;
  Collector player;
  core::Ref<core::SceneObject> crate;
  f.Load([&] {
    crate = &core::CreateObject("Crate");
    crate->AddComponent<core::Rigidbody>().SetIsKinematic(true);
    crate->AddComponent<core::BoxCollider>();
    player = MakeCollector("Player", {0, 0, 0});
  });
  // The two overlap from the start, so these steps give the detector its contact with the crate;
  // the empty error list shows it copes with the missing component.
  f.world.Step(5);
  EXPECT_TRUE(crate);
  EXPECT_EQ(f.events, 0);
  EXPECT_TRUE(f.world.Errors().empty());
}

TEST(CollectableItemTest, GuidsHaveTheStandardShapeAndRepeatWithTheSeed) {
  // Besides the grouping, the pattern fixes the version digit to 4 and the variant digit to 8, 9,
  // a or b.
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  core::Random::InitState(7);
  std::vector<std::string> first;
  for (int i = 0; i < 50; ++i) first.push_back(CollectItem::NewGuid());
  for (const std::string& g : first) {
    EXPECT_EQ(g.size(), 36u);
    EXPECT_TRUE(std::regex_match(g, shape)) << g;
  }
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size());
  // The ids draw on the shared random generator, so the same seed must repeat all 50 in order. A
  // draw from elsewhere in between would shift the sequence.
  core::Random::InitState(7);
  for (const std::string& g : first) EXPECT_EQ(CollectItem::NewGuid(), g);
}

}  // namespace
