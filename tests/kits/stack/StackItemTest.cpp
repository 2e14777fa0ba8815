/*
 * Checks that StackItem::DisableCollision, which a pick-up relies on, makes the body kinematic and
 * switches off one collider, and that it copes with an item that has neither.
 */
#include <gtest/gtest.h>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "kits/stack/StackItem.h"
#include "tests/support/TestWorld.h"

namespace {

TEST(StackItemTest, DisableCollisionFreezesTheBodyAndSwitchesOffTheFirstCollider) {
  testing_support::TestWorld world;
  core::SceneObject& item = core::CreateObject("item");
  auto& body = item.AddComponent<core::Rigidbody>();
  auto& first = item.AddComponent<core::BoxCollider>();
  auto& second = item.AddComponent<core::BoxCollider>();
  auto& stackItem = item.AddComponent<StackCore::StackItem>();

  stackItem.DisableCollision();
  EXPECT_TRUE(body.isKinematic());
  EXPECT_FALSE(first.enabled());
  // Later colliders stay on, so an item with several keeps colliding through the others.
  EXPECT_TRUE(second.enabled());
}

TEST(StackItemTest, DisableCollisionWithoutBodyOrColliderChangesNothing) {
  testing_support::TestWorld world;
  core::SceneObject& item = core::CreateObject("item");
  auto& stackItem = item.AddComponent<StackCore::StackItem>();
  stackItem._itemHeight = 0.5f;
  // Body and collider are both optional: a bare item is left as it is, without an exception.
  EXPECT_NO_THROW(stackItem.DisableCollision());
  EXPECT_FLOAT_EQ(stackItem.ItemHeight(), 0.5f);
}

}  // namespace
