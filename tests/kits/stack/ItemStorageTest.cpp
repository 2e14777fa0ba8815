/*
 * Checks the grid storage that holds stack items: where each index lies, how items are created,
 * handed over and refilled, and what a copy refers to. MakeStorage builds each storage from a
 * small set of settings and activates it only when they are all in place, since the initial fill
 * happens on activation. Timing tests count frames of 1/60 s, so their step counts are tied to the
 * add interval.
 */
#include <gtest/gtest.h>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/physics/BoxCollider.h"
#include "core/render/Gizmos.h"
#include "kits/stack/ItemStorage.h"
#include "kits/stack/StackItem.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;
using StackCore::ItemStorage;

// Tests name only the settings they change. The default 3 by 2 grid holds 6 items a layer, so a
// capacity of 12 makes two layers. Designated initializers must follow declaration order, so
// moving a field here can break the calls below.
struct StorageSetup {
  int width = 3;
  int depth = 2;
  bool inverse = false;
  int initial = 0;
  int capacity = 12;
  bool autoAdd = false;
  float addInterval = 0.5f;
};

// A storage whose template is a parked item; settings are set before Awake,
// as a scene would.
ItemStorage& MakeStorage(const StorageSetup& s) {
  core::SceneObject& prefab = core::Engine::CreateTemplate("Crate");
  prefab.AddComponent<StackCore::StackItem>()._itemHeight = 0.5f;
  // The scale differs from the cell size set below, so a test can tell an item that kept its
  // template's scale from one stretched to its cell.
  prefab.transform().SetLocalScale({0.9f, 0.4f, 0.9f});
  prefab.SetActive(false);
  core::SceneObject& object = core::CreateObject("storage");
  object.SetActive(false);
  auto& storage = object.AddComponent<ItemStorage>();
  storage._itemSize = {1.0f, 0.5f, 1.0f};
  storage._itemBody = prefab;
  storage._gridWidth = s.width;
  storage._gridDepth = s.depth;
  storage._fillInverse = s.inverse;
  storage._initialItemCount = s.initial;
  storage._capacity = s.capacity;
  storage._autoAddItem = s.autoAdd;
  storage._addItemInterval = s.addInterval;
  // Away from the origin, so local and world positions differ and cannot be mistaken for each
  // other.
  object.transform().SetPosition({10.0f, 0.0f, 0.0f});
  object.SetActive(true);
  return storage;
}

// With cells of 1 by 0.5 by 1, index 3 is column 0 of row 1, giving x = -1 and z = 0.5. Index 6
// starts the second layer at y = 0.5. Inverse filling flips only the depth: index 8 is column 2,
// row 0, layer 1, so x stays 1 and z becomes 0.5.
TEST(ItemStorageTest, GridPositionsRunAlongRowsThenDepthThenLayers) {
  testing_support::TestWorld world;
  struct Case {
    bool inverse;
    int index;
    Vec3 expected;
  };
  const Case cases[] = {
      {false, 0, {-1, 0, -0.5f}}, {false, 2, {1, 0, -0.5f}}, {false, 3, {-1, 0, 0.5f}},  {false, 6, {-1, 0.5f, -0.5f}},
      {true, 0, {-1, 0, 0.5f}},   {true, 3, {-1, 0, -0.5f}}, {true, 8, {1, 0.5f, 0.5f}},
  };
  ItemStorage& plain = MakeStorage({});
  ItemStorage& inverse = MakeStorage({.inverse = true});
  for (const Case& c : cases) {
    const ItemStorage& s = c.inverse ? inverse : plain;
    EXPECT_EQ(s.GetItemLocalPosition(c.index), c.expected) << "inverse " << c.inverse << " index " << c.index;
  }
}

TEST(ItemStorageTest, CreationSizesTheBoxPlacesTheItemsAndTakesThemBackInReverse) {
  testing_support::TestWorld world;
  ItemStorage& storage = MakeStorage({.initial = 7});
  auto* box = storage.sceneObject().GetComponent<core::BoxCollider>();
  ASSERT_NE(box, nullptr);  // added since the object had none
  EXPECT_EQ(box->size(), Vec3(3.0f, 0.1f, 2.0f));
  EXPECT_EQ(storage.ItemCount(), 7);
  // The list has one slot for each unit of capacity, filled or not, so its size is 12 while the
  // count is 7.
  ASSERT_EQ(storage.Items().size(), 12u);
  for (int i = 0; i < 7; ++i) {
    core::SceneObject& item = *storage.Items()[static_cast<size_t>(i)];
    EXPECT_TRUE(item.ActiveSelf());
    EXPECT_EQ(item.transform().Parent(), &storage.transform());
    EXPECT_EQ(item.transform().LocalPosition(), storage.GetItemLocalPosition(i));
    EXPECT_EQ(item.transform().LocalScale(), Vec3(0.9f, 0.4f, 0.9f));  // the template's
  }
  EXPECT_FALSE(storage.Items()[7]);

  // Last placed first: the lone item of the second layer, then the first layer backwards.
  core::SceneObject* seventh = storage.Items()[6].Get();
  EXPECT_EQ(storage.CollectItem().Get(), seventh);
  EXPECT_EQ(seventh->transform().Parent(), &storage.transform());  // left where it stood
  EXPECT_EQ(storage.CollectItem().Get(), storage.Items()[5].Get());
  EXPECT_EQ(storage.ItemCount(), 5);
  while (storage.HasItem()) storage.CollectItem();
#ifndef NDEBUG
  // The assertion exists only in debug builds, hence the guard. The loop above has just emptied
  // the storage.
  EXPECT_DEATH(storage.CollectItem(), "callers check HasItem first");
#endif
}

TEST(ItemStorageTest, RefillPlacesTheNewItemInTheVacatedSlot) {
  testing_support::TestWorld world;
  ItemStorage& storage = MakeStorage({.initial = 4, .capacity = 4, .autoAdd = true, .addInterval = 0.25f});
  // Half a second, two full intervals, passes without the count going over the capacity.
  world.Step(30);
  EXPECT_EQ(storage.ItemCount(), 4);  // full: nothing added
  core::SceneObject* taken = storage.CollectItem().Get();
  // Longer than one interval of 0.25 s and shorter than two, so exactly one refill is due.
  world.StepSeconds(0.3f);
  EXPECT_EQ(storage.ItemCount(), 4);
  core::SceneObject* refill = storage.Items()[3].Get();
  EXPECT_NE(refill, taken);
  EXPECT_EQ(refill->transform().LocalPosition(), storage.GetItemLocalPosition(3));
  // Collecting neither moves nor detaches an item; taking it away is up to the caller.
  EXPECT_EQ(taken->transform().LocalPosition(), storage.GetItemLocalPosition(3));  // still there too
}

TEST(ItemStorageTest, EmptyAutomaticStorageFillsOnePerIntervalUpToCapacityThenStopsCounting) {
  testing_support::TestWorld world;
  ItemStorage& storage = MakeStorage({.initial = 0, .capacity = 3, .autoAdd = true, .addInterval = 0.5f});
  EXPECT_EQ(storage.ItemCount(), 0);
  // 29/60 is about 0.483 s, and the 30th frame completes the 0.5 s interval.
  world.Step(29);  // 29 frames of 1/60 s: not yet half a second of updates
  EXPECT_EQ(storage.ItemCount(), 0);
  world.Step(1);
  EXPECT_EQ(storage.ItemCount(), 1);
  world.StepSeconds(1.0f);
  EXPECT_EQ(storage.ItemCount(), 3);
  EXPECT_TRUE(storage.Filled());
  world.StepSeconds(5.0f);  // full: time is not counted, so a hand-over is refilled a full interval later
  storage.CollectItem();
  // Had the five full seconds been counted, the vacated slot would be filled on the first of these
  // frames.
  world.Step(29);
  EXPECT_EQ(storage.ItemCount(), 2);
  world.Step(1);
  EXPECT_EQ(storage.ItemCount(), 3);
}

TEST(ItemStorageTest, InitialCountAboveCapacityIsLoggedAndCut) {
  testing_support::TestWorld world;
  ItemStorage& storage = MakeStorage({.initial = 5, .capacity = 2});
  EXPECT_EQ(storage.ItemCount(), 2);
  ASSERT_EQ(world.Errors().size(), 1u);
  EXPECT_NE(world.Errors()[0].find("above the capacity"), std::string::npos);
}

// A width or depth of 0 counts as 1, so each item gets a layer of its own and index 2 lies at y =
// 2 * 0.5 = 1.
TEST(ItemStorageTest, ZeroSizedGridHoldsOneCellPerRowInsteadOfDividingByZero) {
  testing_support::TestWorld world;
  ItemStorage& storage = MakeStorage({.width = 0, .depth = 0, .initial = 3, .capacity = 3});
  EXPECT_EQ(storage.GetItemLocalPosition(2), Vec3(0.0f, 1.0f, 0.0f));
}

TEST(ItemStorageTest, GizmoIsARedUnrotatedBoxOverTheFootprint) {
  testing_support::TestWorld world;
  ItemStorage& storage = MakeStorage({});
  // The recorded centre and size must come out the same despite this turn: 3 by 2 cells, 0.1 high,
  // around the storage's position.
  storage.transform().SetRotation(core::Quat::Euler(0, 30, 0));
  core::Gizmos::SetRecording(true);
  world.Step();
  ASSERT_EQ(core::Gizmos::Commands().size(), 1u);
  const core::GizmoCommand& cube = core::Gizmos::Commands()[0];
  EXPECT_EQ(cube.kind, core::GizmoCommand::Kind::Cube);
  EXPECT_EQ(cube.color, core::Color(1, 0, 0, 1));
  EXPECT_EQ(cube.WorldA(), Vec3(10.0f, 0.0f, 0.0f));
  EXPECT_EQ(cube.b, Vec3(3.0f, 0.1f, 2.0f));
}

TEST(ItemStorageTest, HeadingsNameEverySetting) {
  EXPECT_EQ(StackCore::HeadingOf(ItemStorage::FieldHeadings(), "_capacity"), "容量");
  EXPECT_EQ(StackCore::HeadingOf(ItemStorage::FieldHeadings(), "_fillInverse"), "逆方向にアイテムを生成する");
  EXPECT_EQ(StackCore::HeadingOf(ItemStorage::FieldHeadings(), "_itemCount"), "");  // run-time state has none
  // A new setting needs a heading of its own, and this count has to grow with it.
  EXPECT_EQ(ItemStorage::FieldHeadings().size(), 10u);
}

// A copied storage takes its own items and the copy of a template kept inside it.
TEST(ItemStorageTest, CopyPointsAtItsOwnItemsAndTemplate) {
  testing_support::TestWorld world;
  ItemStorage& storage = MakeStorage({.initial = 2, .capacity = 4});
  core::SceneObject& innerPrefab = core::CreateObject("InnerCrate", &storage.transform());
  innerPrefab.AddComponent<StackCore::StackItem>();
  innerPrefab.SetActive(false);
  // Replaced after activation, so the two items present still come from the first template. The
  // new one is a child of the storage and is copied along with it, so the copy has to point at its
  // own child.
  storage._itemBody = innerPrefab;
  core::SceneObject& copy = core::Instantiate(storage.sceneObject());
  auto& copied = copy.RequireComponent<ItemStorage>();
  // The copy takes over the two items already placed; the initial fill does not add two more.
  EXPECT_EQ(copied.ItemCount(), 2);
  EXPECT_EQ(copied._itemBody->transform().Parent(), &copy.transform());
  EXPECT_EQ(copied.Items()[1]->transform().Parent(), &copy.transform());
  EXPECT_NE(copied.Items()[1].Get(), storage.Items()[1].Get());
}

}  // namespace
