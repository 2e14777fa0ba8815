/*
 * Drives a carrier with three trigger children (storage collector, item collector and deployer)
 * into storages, loose boxes and zones, and counts the callbacks that follow. The carrier waits
 * far from everything until a test calls MoveTo, so callbacks are registered before the first
 * contact. Contact is noticed in a physics step and hand-overs then run on simulated time, so the
 * expectations depend on how many seconds were stepped since contact. Both the callbacks and the
 * objects left in the scene are checked, so a lost or duplicated item shows up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "kits/stack/ItemCollector.h"
#include "kits/stack/ItemDeployObject.h"
#include "kits/stack/ItemDeployer.h"
#include "kits/stack/ItemStorage.h"
#include "kits/stack/StackItem.h"
#include "kits/stack/StorageItemCollector.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;
using namespace StackCore;

// Adds no Rigidbody, so in a contact the moving body is the carrier's. The object comes back
// unmarked; a test that wants it recognised adds StackItem or ItemDeployObject to the result
// before moving the carrier there.
core::SceneObject& StaticBox(const char* name, Vec3 at, Vec3 size, bool trigger) {
  core::SceneObject& o = core::CreateObject(name);
  o.transform().SetPosition(at);
  auto& box = o.AddComponent<core::BoxCollider>();
  box.SetSize(size);
  box.SetIsTrigger(trigger);
  return o;
}

// A kinematic carrier far from everything, with the three triggers of a stack
// carrier on children, moved by the test.
struct TransferTest : testing::Test {
  // The world member is declared first and so exists before this body creates objects in it. The
  // start at x = -20 is clear of the tests' storages and zones, which lie between x = 0 and x = 9.
  TransferTest() {
    carrier = &core::CreateObject("carrier");
    carrier->transform().SetPosition({-20.0f, 0.5f, 0.0f});
    carrier->AddComponent<core::Rigidbody>().SetIsKinematic(true);
    storageCollector = &Trigger("StorageCollector").AddComponent<StorageItemCollector>();
    itemCollector = &Trigger("ItemCollector").AddComponent<ItemCollector>();
    deployer = &Trigger("Deployer").AddComponent<ItemDeployer>();
  }

  core::SceneObject& Trigger(const char* name) {
    core::SceneObject& o = core::CreateObject(name, &carrier->transform());
    auto& box = o.AddComponent<core::BoxCollider>();
    box.SetSize({0.8f, 1.0f, 0.8f});
    box.SetIsTrigger(true);
    return o;
  }

  // Returns a storage that is already filled: the first test reads Items() before any step, so the
  // initial items must exist once SetActive(true) returns. The capacity of 8 leaves room for the 2
  // or 3 items the tests ask for.
  ItemStorage& Storage(Vec3 at, int initial, float interval) {
    core::SceneObject& prefab = core::Engine::CreateTemplate("Crate");
    prefab.AddComponent<StackItem>();
    core::SceneObject& o = core::CreateObject("storage");
    // Kept inactive while the collider, the prefab and the counts are set. Activated earlier, the
    // storage would start with its fields still at their defaults.
    o.SetActive(false);
    o.transform().SetPosition(at);
    o.AddComponent<core::BoxCollider>().SetIsTrigger(true);
    auto& s = o.AddComponent<ItemStorage>();
    s._itemSize = {0.5f, 0.5f, 0.5f};
    s._itemBody = prefab;
    s._gridWidth = 2;
    s._gridDepth = 2;
    s._initialItemCount = initial;
    s._capacity = 8;
    s._collectItemInterval = interval;
    o.SetActive(true);
    return s;
  }

  // Teleports the carrier instead of moving it through the space between, so nothing on the way is
  // touched. The two steps also use up a little of any running interval.
  void MoveTo(Vec3 p) {
    carrier->transform().SetPosition(p);
    world.Step(2);  // a physics step sees the move
  }

  testing_support::TestWorld world;
  core::SceneObject* carrier = nullptr;
  StorageItemCollector* storageCollector = nullptr;
  ItemCollector* itemCollector = nullptr;
  ItemDeployer* deployer = nullptr;
};

TEST_F(TransferTest, StorageHandsItsTopItemOverOncePerIntervalWhileTouched) {
  ItemStorage& storage = Storage({0.0f, 0.0f, 0.0f}, 3, 0.25f);
  std::vector<core::SceneObject*> received;
  storageCollector->SetOnCollectItem([&](StackItem& item) { received.push_back(&item.sceneObject()); });
  // Taken before the hand-over, because the storage no longer lists the items afterwards. The
  // order is bottom to top, and the items must arrive reversed.
  const std::vector<core::SceneObject*> placed{storage.Items()[0].Get(), storage.Items()[1].Get(),
                                               storage.Items()[2].Get()};
  world.Step(2);

  MoveTo({0.0f, 0.5f, 0.0f});
  ASSERT_EQ(storageCollector->Storage(), &storage);
  EXPECT_TRUE(received.empty());  // not at once: one full interval after contact
  // 0.26 s passes the first 0.25 s interval but not the second, so exactly one item has moved.
  world.StepSeconds(0.26f);
  ASSERT_EQ(received.size(), 1u);
  // 0.76 s in all passes the marks at 0.5 s and 0.75 s, which brings the count to three.
  world.StepSeconds(0.5f);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received, (std::vector<core::SceneObject*>{placed[2], placed[1], placed[0]}));
  EXPECT_EQ(storage.ItemCount(), 0);
  world.StepSeconds(1.0f);  // empty: nothing more, no error
  EXPECT_EQ(received.size(), 3u);
  EXPECT_TRUE(world.Errors().empty());

  MoveTo({-20.0f, 0.5f, 0.0f});
  EXPECT_EQ(storageCollector->Storage(), nullptr);
}

TEST_F(TransferTest, FullReceiverHoldsTheHandOverBackSoNoItemIsLost) {
  ItemStorage& storage = Storage({0.0f, 0.0f, 0.0f}, 3, 0.1f);
  int carried = 0;
  bool room = true;
  // The second callback tells whether the receiver has room. It has to be asked before an item
  // leaves the storage, or a refused item would belong to neither side.
  storageCollector->SetOnCollectItem([&](StackItem&) { ++carried; }, [&] { return room && carried < 2; });
  MoveTo({0.0f, 0.5f, 0.0f});
  // Time for about ten hand-overs at 0.1 s, so the stop at two comes from the receiver and not
  // from the clock.
  world.StepSeconds(1.0f);
  EXPECT_EQ(carried, 2);
  EXPECT_EQ(storage.ItemCount(), 1);  // the third stays counted in the storage
  room = false;
  carried = 0;  // the receiver made room, but still says it has none
  world.StepSeconds(0.5f);
  EXPECT_EQ(storage.ItemCount(), 1);
  // The carrier has not moved since contact, so the hand-over must resume by itself, without
  // leaving the storage and entering again.
  room = true;
  world.StepSeconds(0.2f);
  EXPECT_EQ(carried, 1);
  EXPECT_EQ(storage.ItemCount(), 0);
}

TEST_F(TransferTest, ANewStorageReplacesTheOldAndLeavingAnotherChangesNothing) {
  ItemStorage& first = Storage({0.0f, 0.0f, 0.0f}, 2, 0.2f);
  ItemStorage& second = Storage({1.0f, 0.0f, 0.0f}, 2, 0.2f);
  storageCollector->SetOnCollectItem([](StackItem&) {});
  MoveTo({0.0f, 0.5f, 0.0f});
  EXPECT_EQ(storageCollector->Storage(), &first);
  // The 0.8 wide trigger now spans x = 0.1 to 0.9, between the storages centred at 0 and 1.
  MoveTo({0.5f, 0.5f, 0.0f});  // touching both: the newcomer takes over
  EXPECT_EQ(storageCollector->Storage(), &second);
  // Now spans x = 0.8 to 1.6. Leaving the first storage must not clear the reference, since it
  // already names the second.
  MoveTo({1.2f, 0.5f, 0.0f});  // left the first: still the second
  EXPECT_EQ(storageCollector->Storage(), &second);
}

TEST_F(TransferTest, UnmarkedCollidersChangeNothing) {
  int events = 0;
  storageCollector->SetOnCollectItem([&](StackItem&) { ++events; });
  itemCollector->SetOnDetectItem([&](StackItem&) { ++events; });
  deployer->SetOnDeploy([&] { ++events; }, 0.1f);
  StaticBox("plain", {0.0f, 0.5f, 0.0f}, {1, 1, 1}, false);
  StaticBox("plain trigger", {3.0f, 0.5f, 0.0f}, {1, 1, 1}, true);
  for (float x : {0.0f, 3.0f}) {
    MoveTo({x, 0.5f, 0.0f});
    // Five deploy intervals of 0.1 s at each stop, so a deployer started by mistake would have
    // time to count.
    world.StepSeconds(0.5f);
  }
  EXPECT_EQ(storageCollector->Storage(), nullptr);
  EXPECT_FALSE(deployer->Deploying());
  EXPECT_EQ(events, 0);
}

TEST_F(TransferTest, ItemCollectorReportsStackItemsThatEnter) {
  std::vector<core::SceneObject*> seen;
  itemCollector->SetOnDetectItem([&](StackItem& item) { seen.push_back(&item.sceneObject()); });
  core::SceneObject& loose = StaticBox("loose", {2.0f, 0.3f, 0.0f}, {0.4f, 0.4f, 0.4f}, false);
  loose.AddComponent<StackItem>();
  // The two steps in MoveTo must still give one report: an item counts when it enters, not for
  // each step it stays inside.
  MoveTo({2.0f, 0.5f, 0.0f});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], &loose);
  MoveTo({-20.0f, 0.5f, 0.0f});  // leaving is ignored
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(TransferTest, DeployerFiresPerIntervalAndLeavingEitherOfTwoOverlappingZonesStopsIt) {
  int deploys = 0;
  deployer->SetOnDeploy([&] { ++deploys; }, 0.2f);
  // Zone A covers x = 3 to 7 and zone B x = 5 to 9, so they share 5 to 7. The carrier stops at 4,
  // 6 and 8 to be in A, in both, and in B.
  StaticBox("zone A", {5.0f, 0.0f, 0.0f}, {4, 0.2f, 4}, true).AddComponent<ItemDeployObject>();
  StaticBox("zone B", {7.0f, 0.0f, 0.0f}, {4, 0.2f, 4}, true).AddComponent<ItemDeployObject>();
  MoveTo({4.0f, 0.5f, 0.0f});  // inside A only
  EXPECT_TRUE(deployer->Deploying());
  EXPECT_EQ(deploys, 0);  // the first comes one interval after entering
  world.StepSeconds(0.21f);
  EXPECT_EQ(deploys, 1);
  MoveTo({6.0f, 0.5f, 0.0f});  // inside both
  world.StepSeconds(0.5f);
  const int before = deploys;
  // A lower bound, because it leaves open whether entering B restarts the interval: even then 0.5
  // s adds two deploys to the first one.
  EXPECT_GE(before, 3);
  MoveTo({8.0f, 0.5f, 0.0f});  // left A, still inside B
  EXPECT_FALSE(deployer->Deploying());
  world.StepSeconds(0.5f);
  EXPECT_EQ(deploys, before);
}

}  // namespace
