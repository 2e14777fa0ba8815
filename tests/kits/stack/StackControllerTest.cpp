/*
 * Checks the two stack controllers, which carry picked-up items above a root: PlaneStackController
 * places them in a rigid column by their own heights, StackController hangs them on a chain of
 * nodes that can sway. Carrier builds a complete carrier for either type, and tests call its
 * trigger handlers directly where the game would rely on physics contacts. Touch or a storage adds
 * items, Deploy removes them from the end, and stepping the world moves them to their places.
 * Items take about a second to arrive, so tests of final positions step at least that long first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/ParticleSystem.h"
#include "kits/stack/ItemCollector.h"
#include "kits/stack/ItemDeployObject.h"
#include "kits/stack/ItemDeployer.h"
#include "kits/stack/ItemStorage.h"
#include "kits/stack/ParticleDeployEffect.h"
#include "kits/stack/PlaneStackController.h"
#include "kits/stack/PlayerMove.h"
#include "kits/stack/StackController.h"
#include "kits/stack/StackItem.h"
#include "kits/stack/StorageItemCollector.h"
#include "platform/sway/BoneSway.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;
using namespace StackCore;

core::SceneObject& TriggerChild(core::SceneObject& parent, const char* name) {
  core::SceneObject& o = core::CreateObject(name, &parent.transform());
  o.AddComponent<core::BoxCollider>().SetIsTrigger(true);
  return o;
}

// A carrier at the origin (no physics body: the tests feed the triggers by
// hand) with the three triggers, a deploy effect and a stack root 1 unit up.
template <typename Controller>
struct Carrier {
  explicit Carrier(int capacity, float itemHeight = 0.4f) {
    object = &core::CreateObject("carrier");
    // Inactive until everything is in place: an active carrier looks for its triggers as soon as
    // the controller is added and logs an error for a missing one.
    object->SetActive(false);
    root = &core::CreateObject("StackRoot", &object->transform());
    root->transform().SetLocalPosition({0.0f, 1.0f, 0.0f});
    itemCollector = &TriggerChild(*object, "ItemCollector").AddComponent<ItemCollector>();
    storageCollector = &TriggerChild(*object, "StorageCollector").AddComponent<StorageItemCollector>();
    deployer = &TriggerChild(*object, "Deployer").AddComponent<ItemDeployer>();
    core::SceneObject& fx = TriggerChild(*object, "DeployFx");
    particle = &fx.AddComponent<core::ParticleSystem>();
    // With play on awake off, a playing effect can be put down to a deploy.
    particle->SetPlayOnAwake(false);
    particle->SetLoop(false);
    fx.AddComponent<ParticleDeployEffect>()._particle = particle;
    controller = &object->AddComponent<Controller>();
    controller->_root = root->transform();
    controller->_capacity = capacity;
    controller->_deployInterval = 0.1f;
    // Discarded for the plane controller, so these fields need not exist there. The itemHeight
    // argument therefore has no effect on a plane carrier, which goes by the height of each item.
    if constexpr (std::is_same_v<Controller, StackController>) {
      controller->_itemHeight = itemHeight;
      controller->_simulatorAmount = 0.0f;  // rigid unless a test says otherwise
      controller->_musclesRapidity = 0.5f;
    }
    object->SetActive(true);
  }

  // A loose item somewhere off the stack, with a body and a collider.
  static StackItem& Item(Vec3 at, float height = 0.4f) {
    core::SceneObject& o = core::CreateObject("item");
    o.transform().SetPosition(at);
    o.AddComponent<core::BoxCollider>();
    // Without gravity the item stays where it was put until someone picks it up.
    o.AddComponent<core::Rigidbody>().SetUseGravity(false);
    auto& item = o.AddComponent<StackItem>();
    item._itemHeight = height;
    return item;
  }

  // The pick-up happens within this call, with no physics step, so its effects can be checked
  // straight away. The item needs a collider, as Item gives it.
  void Touch(StackItem& item) { itemCollector->OnTriggerEnter(item.sceneObject().RequireComponent<core::Collider>()); }

  // Puts up a deploy zone, enters it by hand and steps until count more items have gone, then
  // leaves and destroys the zone. The carrier must hold at least count items, because the loop
  // ends on the number deployed and not on time.
  void Deploy(testing_support::TestWorld& world, int count) {
    core::SceneObject& zone = core::CreateObject("zone");
    auto& box = zone.AddComponent<core::BoxCollider>();
    box.SetIsTrigger(true);
    zone.AddComponent<ItemDeployObject>();
    deployer->OnTriggerEnter(box);
    const int before = controller->DeployedCount();
    while (controller->DeployedCount() < before + count) world.Step();
    // Leaves the zone before it is destroyed, so the deployer stops and does not keep taking
    // items.
    deployer->OnTriggerExit(box);
    core::Destroy(zone);
  }

  Vec3 RootPosition() const { return root->transform().Position(); }

  // Plain pointers into the scene: Carrier owns none of these objects and destroys nothing when it
  // goes out of scope.
  core::SceneObject* object = nullptr;
  core::SceneObject* root = nullptr;
  ItemCollector* itemCollector = nullptr;
  StorageItemCollector* storageCollector = nullptr;
  ItemDeployer* deployer = nullptr;
  core::ParticleSystem* particle = nullptr;
  Controller* controller = nullptr;
};

std::vector<std::string> NodeNames(const Inventory::SwayBoneView& view) {
  std::vector<std::string> names;
  // A destroyed node becomes "(gone)", so a broken chain shows up as a readable mismatch instead
  // of a bad dereference.
  for (const auto& bone : view.Bones) names.push_back(bone ? bone->sceneObject().Name() : "(gone)");
  return names;
}

TEST(StackControllerTest, CapacityZeroCarriesNothingAndLeavesTheItemAlone) {
  testing_support::TestWorld world;
  Carrier<StackController> sway(0);
  Carrier<PlaneStackController> plane(0);
  StackItem& item = Carrier<StackController>::Item({3, 0, 0});
  // Both carriers touch the same item. That works since neither may take it; the first to accept
  // it would freeze its body and switch off its collider.
  sway.Touch(item);
  plane.Touch(item);
  world.Step(5);
  EXPECT_EQ(sway.controller->ItemCount(), 0);
  EXPECT_EQ(plane.controller->ItemCount(), 0);
  // The chain is built on a pick-up, so a refused item leaves no view behind.
  EXPECT_EQ(sway.controller->Bone(), nullptr);
  EXPECT_TRUE(item.sceneObject().RequireComponent<core::Collider>().enabled());
  EXPECT_FALSE(item.sceneObject().RequireComponent<core::Rigidbody>().isKinematic());
  EXPECT_EQ(item.transform().Position(), Vec3(3, 0, 0));
}

TEST(PlaneStackControllerTest, ColumnStandsOnTheItemsOwnHeightsTurnedLikeTheCarrier) {
  testing_support::TestWorld world;
  Carrier<PlaneStackController> carrier(5);
  carrier.object->transform().SetRotation(core::Quat::Euler(0, 90, 0));
  const float heights[] = {1.0f, 0.5f, 2.0f};
  std::vector<StackItem*> items;
  for (float h : heights) {
    items.push_back(&Carrier<PlaneStackController>::Item({4, 0, 2}, h));
    carrier.Touch(*items.back());
  }
  // The item is frozen at the pick-up itself, before any step, so that physics does not move it on
  // its way to the stack.
  EXPECT_TRUE(items[0]->sceneObject().RequireComponent<core::Rigidbody>().isKinematic());
  EXPECT_FALSE(items[0]->sceneObject().RequireComponent<core::Collider>().enabled());
  // An item covers a growing share of the remaining way as it ages, so after a little over a
  // second it is within the tolerance below.
  world.StepSeconds(1.1f);
  // An item's place is the running sum of heights including its own: 1, then 1 + 0.5, then 1.5 +
  // 2.
  const float expected[] = {1.0f, 1.5f, 3.5f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT((items[i]->transform().Position() - (carrier.RootPosition() + Vec3(0, expected[i], 0))).Magnitude(),
              1e-5f)
        << i;
    EXPECT_TRUE(core::ApproxEqual(items[i]->transform().Rotation(), carrier.object->transform().Rotation()));
  }
}

// The age factor: 0.02 of the way in the first 0.02 s step, 0.04 of the rest in the second.
template <typename Controller>
void ExpectAgeFactor() {
  testing_support::TestWorld world;
  // The ages 0.02 and 0.04 below hold only for this step length, so another one should stop the
  // test here.
  ASSERT_FLOAT_EQ(core::Time::FixedDeltaTime(), 0.02f);
  // The same height of 0.5 goes to the carrier and to the item, since the sway controller uses its
  // own setting and the plane controller the item's. The target is then the same for both.
  Carrier<Controller> carrier(3, 0.5f);
  world.Step(3);
  StackItem& item = Carrier<Controller>::Item({5, 1, 0}, 0.5f);
  carrier.Touch(item);
  const Vec3 target = carrier.RootPosition() + Vec3(0, 0.5f, 0);
  Vec3 before = item.transform().Position();
  // Frames last 1/60 s and fixed steps 0.02 s, so some frames contain no fixed step. The loop
  // therefore waits for the item's ElapsedTime instead of counting frames, with a small margin for
  // rounding.
  for (float age : {0.02f, 0.04f}) {
    while (carrier.controller->Items()[0].ElapsedTime < age - 1e-4f) world.Step();
    ASSERT_NEAR(carrier.controller->Items()[0].ElapsedTime, age, 1e-6f);
    const Vec3 now = item.transform().Position();
    // The distance moved is divided by the distance that was left before the step. From (5, 1, 0)
    // to the target (0, 1.5, 0) is about 5.02: the first step moves about 0.10, the second 0.04 of
    // the remaining 4.92, or about 0.20.
    EXPECT_NEAR((now - before).Magnitude() / (target - before).Magnitude(), age, 1e-4f);
    before = now;
  }
}

TEST(StackControllerTest, NewItemCoversTwoThenFourPercentInItsFirstSteps) { ExpectAgeFactor<StackController>(); }
TEST(PlaneStackControllerTest, NewItemCoversTwoThenFourPercentInItsFirstSteps) {
  ExpectAgeFactor<PlaneStackController>();
}

TEST(StackControllerTest, ChainHasANodePerItemSpacedByItemHeight) {
  testing_support::TestWorld world;
  Carrier<StackController> carrier(5, 0.4f);
  std::vector<StackItem*> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(&Carrier<StackController>::Item({-3.0f + i, 0, 1}));
    carrier.Touch(*items.back());
  }
  Inventory::SwayBoneView* view = carrier.controller->Bone();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->sceneObject().Name(), "Bone");
  // The view sits on the carrier, but the nodes do not sit under the view: Node0 is a child of the
  // stack root and the later nodes hang one from another. Removing the view must therefore clear
  // the nodes as well.
  EXPECT_EQ(view->transform().Parent(), &carrier.object->transform());
  EXPECT_EQ(NodeNames(*view), (std::vector<std::string>{"Node0", "Node1", "Node2"}));
  EXPECT_EQ(view->Bones[0]->Parent(), &carrier.root->transform());
  EXPECT_EQ(view->Bones[2]->Parent(), view->Bones[1].Get());
  ASSERT_NE(view->sceneObject().GetComponent<sway::BoneSway>(), nullptr);
  world.StepSeconds(1.2f);
  // Places are counted from 1, so the first item is already one item height above the root: 0.4,
  // 0.8, 1.2.
  for (int i = 0; i < 3; ++i)
    EXPECT_LT((items[i]->transform().Position() - (carrier.RootPosition() + Vec3(0, 0.4f * (i + 1), 0))).Magnitude(),
              1e-5f)
        << i;
  EXPECT_EQ(carrier.controller->MostCarried(), 3);
  EXPECT_TRUE(world.Errors().empty());
}

TEST(StackControllerTest, DeployTakesTheLastItemKeepsTheChainAndTheNextPickUpRebuildsIt) {
  testing_support::TestWorld world;
  Carrier<StackController> carrier(5, 0.4f);
  std::vector<StackItem*> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(&Carrier<StackController>::Item({2, 0, 1.0f * i}));
    carrier.Touch(*items.back());
  }
  world.StepSeconds(1.2f);
  Inventory::SwayBoneView* view = carrier.controller->Bone();
  // A copy of the references, which stays readable once the view is gone and tells whether its
  // nodes were destroyed.
  const std::vector<core::Ref<core::Transform>> oldNodes = view->Bones;
  // A Ref turns false when its object is destroyed, while the plain pointer in items could no
  // longer be used.
  const core::Ref<core::SceneObject> third(items[2]->sceneObject());

  carrier.Deploy(world, 1);
  world.Step();
  EXPECT_FALSE(third);  // destroyed
  EXPECT_TRUE(carrier.particle->isPlaying());
  ASSERT_EQ(carrier.controller->ItemCount(), 2);
  // A deploy leaves the chain one node too long on purpose; the spare node carries nothing and the
  // other two items stay on theirs.
  EXPECT_EQ(carrier.controller->Bone(), view);  // same chain, still three nodes
  EXPECT_EQ(view->Bones.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(carrier.controller->Items()[static_cast<size_t>(i)].Item.Get(), &items[i]->sceneObject());
    EXPECT_LT((items[i]->transform().Position() - view->Bones[static_cast<size_t>(i)]->Position()).Magnitude(), 1e-5f);
  }

  StackItem& fresh = Carrier<StackController>::Item({-2, 0, 0});
  carrier.Touch(fresh);
  world.Step();
  Inventory::SwayBoneView* rebuilt = carrier.controller->Bone();
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, view);
  // Two items left plus the fresh one make three again, so the names match the old chain. The
  // checks on the old nodes are what prove the rebuild.
  EXPECT_EQ(NodeNames(*rebuilt), (std::vector<std::string>{"Node0", "Node1", "Node2"}));
  for (const auto& node : oldNodes) EXPECT_FALSE(node);  // the old chain went with its view
  // Counts the nodes under the root: an old Node0 left behind would make it two.
  EXPECT_EQ(carrier.root->transform().ChildCount(), 1);  // only the new Node0
  // Taken and deployed are running totals and do not fall: 4 taken less 1 deployed are the 3 now
  // carried.
  EXPECT_EQ(carrier.controller->TakenCount(), 4);
  EXPECT_EQ(carrier.controller->DeployedCount(), 1);
}

TEST(StackControllerTest, DeployOnAnEmptyStackDoesNothing) {
  testing_support::TestWorld world;
  Carrier<PlaneStackController> carrier(2);
  core::SceneObject& zone = core::CreateObject("zone");
  auto& box = zone.AddComponent<core::BoxCollider>();
  box.SetIsTrigger(true);
  zone.AddComponent<ItemDeployObject>();
  carrier.deployer->OnTriggerEnter(box);
  // Half a second is several deploy intervals of 0.1 s, so the deployer has had its chances and
  // found nothing.
  world.StepSeconds(0.5f);
  EXPECT_EQ(carrier.controller->DeployedCount(), 0);
  EXPECT_FALSE(carrier.particle->isPlaying());
  EXPECT_TRUE(world.Errors().empty());
}

TEST(StackControllerTest, FullStackLeavesTheStorageItemsCounted) {
  testing_support::TestWorld world;
  Carrier<StackController> carrier(2);
  core::SceneObject& prefab = core::Engine::CreateTemplate("Crate");
  prefab.AddComponent<StackItem>();
  core::SceneObject& storageObject = core::CreateObject("storage");
  storageObject.SetActive(false);
  auto& storage = storageObject.AddComponent<ItemStorage>();
  storage._itemSize = {0.5f, 0.5f, 0.5f};
  storage._itemBody = prefab;
  storage._gridWidth = 2;
  storage._gridDepth = 2;
  storage._initialItemCount = 4;
  storage._capacity = 4;
  storage._collectItemInterval = 0.1f;
  storageObject.SetActive(true);
  // The storage adds its own box collider when activated, so it has to be active before this line
  // can find one.
  carrier.storageCollector->OnTriggerEnter(storageObject.RequireComponent<core::Collider>());
  // At one item per 0.1 s this would be enough to empty the storage if the full stack did not hold
  // it back.
  world.StepSeconds(2.0f);
  EXPECT_EQ(carrier.controller->ItemCount(), 2);
  EXPECT_EQ(storage.ItemCount(), 2);  // not 0: nothing taken that nobody carries
  carrier.Deploy(world, 1);
  // The carrier never left the storage's trigger, so one free place is filled again without a new
  // touch: 3 taken in all and 4 - 3 = 1 left in the storage.
  world.StepSeconds(0.5f);
  EXPECT_EQ(carrier.controller->ItemCount(), 2);
  EXPECT_EQ(carrier.controller->TakenCount(), 3);
  EXPECT_EQ(storage.ItemCount(), 1);
}

TEST(StackControllerTest, CarrierWithoutItsTriggersIsReported) {
  testing_support::TestWorld world;
  core::SceneObject& bare = core::CreateObject("bare carrier");
  core::CreateObject("c", &bare.transform()).AddComponent<ItemCollector>();
  // The carrier is already active, so the check runs while the component is being added and no
  // step is needed. An ItemCollector is present, which makes the missing StorageItemCollector the
  // first complaint.
  bare.AddComponent<PlaneStackController>();
  ASSERT_FALSE(world.Errors().empty());
  EXPECT_NE(world.Errors()[0].find("has no StorageItemCollector"), std::string::npos);
}

TEST(StackControllerTest, HeadingsNameEverySetting) {
  EXPECT_EQ(HeadingOf(StackController::FieldHeadings(), "_simulatorAmount"), "シミュレーションの適用レベル");
  EXPECT_EQ(HeadingOf(StackController::FieldHeadings(), "_musclesRapidity"), "筋肉の反映速度");
  EXPECT_EQ(HeadingOf(PlaneStackController::FieldHeadings(), "_root"), "スタックする基準のオブジェクト");
  // The plane controller has no height setting of its own, and an unknown name gives an empty
  // heading.
  EXPECT_EQ(HeadingOf(PlaneStackController::FieldHeadings(), "_itemHeight"), "");
}

// Under a sideways move the swaying stack's top trails the base.
TEST(StackControllerTest, SwayingStackLeansBehindTheCarrier) {
  testing_support::TestWorld world;
  Carrier<StackController> carrier(8, 0.4f);
  // Overrides the rigid setting that Carrier chose, as this test is about the sway.
  carrier.controller->_simulatorAmount = 1.0f;
  std::vector<StackItem*> items;
  for (int i = 0; i < 6; ++i) {
    items.push_back(&Carrier<StackController>::Item({0, 2, 0}));
    carrier.Touch(*items.back());
  }
  // Lets the items arrive first, so the lag measured below comes from the sway and not from items
  // still on their way.
  world.StepSeconds(1.5f);
  float lag = 0.0f;
  for (int frame = 0; frame < 40; ++frame) {
    // 2 units per second along x, for 40 frames or about 1.33 units in all.
    carrier.object->transform().SetPosition(carrier.object->transform().Position() + Vec3(2.0f / 60.0f, 0, 0));
    world.Step();
    // The move is towards positive x, so a top that trails has the smaller x and the lag is
    // positive. The largest value over the move is kept.
    lag = std::max(lag, carrier.RootPosition().x - items.back()->transform().Position().x);
  }
  EXPECT_GT(lag, 0.1f);
  world.StepSeconds(4.0f);
  // Once the carrier stands still, the chain must swing back upright over the root.
  EXPECT_NEAR(items.back()->transform().Position().x, carrier.RootPosition().x, 0.01f);
}

// A copied carrier's references aim into the copy: its root, its effect's
// particle system, its joystick's body; the copy starts with an empty stack.
TEST(StackControllerTest, CopiedCarrierPointsIntoTheCopy) {
  testing_support::TestWorld world;
  Carrier<StackController> carrier(4);
  auto& body = carrier.object->AddComponent<core::Rigidbody>();
  body.SetUseGravity(false);
  carrier.object->AddComponent<PlayerMove>()._player = body;
  // The original carries an item when it is copied; otherwise the empty stack of the copy would
  // prove nothing.
  carrier.Touch(Carrier<StackController>::Item({1, 0, 0}));
  core::SceneObject& copy = core::Instantiate(*carrier.object);
  auto& controller = copy.RequireComponent<StackController>();
  EXPECT_EQ(controller._root->Parent(), &copy.transform());
  EXPECT_EQ(controller.ItemCount(), 0);
  EXPECT_EQ(controller.Bone(), nullptr);
  EXPECT_EQ(copy.RequireComponent<PlayerMove>()._player.Get(), copy.GetComponent<core::Rigidbody>());
  auto* effect = copy.GetComponentInChildren<ParticleDeployEffect>();
  ASSERT_NE(effect, nullptr);
  // Effect and particle system share one object in Carrier, so the copied effect must find its
  // particle system on its own object.
  EXPECT_EQ(&effect->_particle->sceneObject(), &effect->sceneObject());
  EXPECT_NE(effect->_particle.Get(), carrier.particle);
}

}  // namespace
