/*
 * Checks what disabling collision on a stack item does to the other components of its object: the
 * rigidbody becomes kinematic and one collider goes off. The first test has two colliders to show
 * how far the switch reaches, and the second repeats the call with one or both parts absent.
 */
#include <gtest/gtest.h>

#include <string>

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
  // Has the same type as the first, so only the order of adding tells them apart; it must stay
  // enabled.
  auto& second = item.AddComponent<core::BoxCollider>();
  auto& stackItem = item.AddComponent<StackCore::StackItem>();

  stackItem.DisableCollision();
  EXPECT_TRUE(body.isKinematic());
  EXPECT_FALSE(first.enabled());
  EXPECT_TRUE(second.enabled());
}

// Either part may be missing: what is there is switched, nothing is added,
// and the item keeps its height.
TEST(StackItemTest, DisableCollisionSwitchesWhatThereIsAndAddsNothing) {
  // Both parts together are left out here because the test above covers that case.
  const struct { bool body, collider; } cases[] = {{true, false}, {false, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.body ? "body" : "no body") + ", " + (c.collider ? "collider" : "no collider"));
    testing_support::TestWorld world;
    core::SceneObject& item = core::CreateObject("item");
    core::Rigidbody* body = c.body ? &item.AddComponent<core::Rigidbody>() : nullptr;
    core::BoxCollider* collider = c.collider ? &item.AddComponent<core::BoxCollider>() : nullptr;
    auto& stackItem = item.AddComponent<StackCore::StackItem>();
    stackItem._itemHeight = 0.5f;
    stackItem.DisableCollision();
    if (body) {
      EXPECT_TRUE(body->isKinematic());
    }
    if (collider) {
      EXPECT_FALSE(collider->enabled());
    }
    EXPECT_EQ(item.GetComponent<core::Rigidbody>(), body) << "a body was added";
    // Looks up the base type, so a collider of another shape would be noticed too; with a null
    // pointer expected, it demands that none exists.
    EXPECT_EQ(item.GetComponent<core::Collider>(), collider) << "a collider was added";
    EXPECT_TRUE(item.ActiveSelf());
    EXPECT_FLOAT_EQ(stackItem.ItemHeight(), 0.5f);
  }
}

}  // namespace
