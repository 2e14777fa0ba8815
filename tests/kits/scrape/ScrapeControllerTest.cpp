/*
 * Checks the scraping kit end to end: a box is broken into fragments, a controller binds to them,
 * and a detector's trigger callback stands in for a tool touching them. The order of setup
 * matters. Targets are fragmented and contents placed first, then the controller is activated,
 * because it binds to whatever exists at that moment. A touch then travels from the detector
 * through the fragment's Scrapable to the callbacks registered on it, which reveal content and
 * apply the controller's kind. Destruction shows only after the world is stepped, so tests hold a
 * Ref and look at it after Step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/physics/BoxCollider.h"
#include "kits/scrape/EmbeddedContent.h"
#include "kits/scrape/ScrapableDetector.h"
#include "kits/scrape/ScrapeController.h"
#include "kits/scrape/ScrapingTargets.h"
#include "kits/scrape/ShrinkEffect.h"
#include "kits/stack/StackItem.h"
#include "platform/shatter/MeshShatter.h"
#include "tests/kits/scrape/ScrapeFixture.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;
using ScrapeLib::Scrapable;
using ScrapeLib::ScrapeController;
using ScrapeLib::ScrapeKind;
using ScrapeLib::ScrapingTargets;

// The box is already in fragments on return, so a test can move them or place contents near them
// before it creates a controller.
ScrapingTargets& Target(const char* name, Vec3 position, int parts) {
  core::SceneObject& o = scrapetest::MeshBox(name, position);
  auto& target = o.AddComponent<ScrapingTargets>();
  target.partitionCount = parts;
  target.Initialize();
  return target;
}

ScrapeLib::ScrapableDetector& Detector() {
  core::SceneObject& tool = core::CreateObject("Tool");
  tool.AddComponent<core::BoxCollider>().SetIsTrigger(true);
  return tool.AddComponent<ScrapeLib::ScrapableDetector>();
}

// Fields are set before Awake, as a scene's settings are.
ScrapeController& Controller(ScrapeLib::ScrapableDetector& detector, std::vector<ScrapingTargets*> targets,
                             ScrapeKind kind, float vanishTime = 1.0f,
                             std::vector<ScrapeLib::EmbeddedContent*> contents = {}) {
  core::SceneObject& o = core::CreateObject("Controller");
  o.SetActive(false);
  auto& controller = o.AddComponent<ScrapeController>();
  controller._scrapableDetector = detector;
  // The order of the list is kept, since it decides which target wins when two fragments are
  // equally near a content.
  for (ScrapingTargets* t : targets) controller._targets.emplace_back(t);
  controller._scrapeKind = kind;
  controller._vanishTime = vanishTime;
  for (ScrapeLib::EmbeddedContent* c : contents) controller._contents.emplace_back(c);
  // Activation comes last because the controller binds here. When this returns the fragments carry
  // their callbacks, so tests can touch them without stepping a frame first.
  o.SetActive(true);
  return controller;
}

// Calls the trigger handler directly, so no overlap or physics step is needed and the touch takes
// effect at once. The object must have a collider, as the pointer is dereferenced unchecked.
void Touch(ScrapeLib::ScrapableDetector& detector, core::SceneObject& fragment) {
  detector.OnTriggerEnter(*fragment.GetComponent<core::Collider>());
}

TEST(ScrapingTargets, InitializeLeavesOnlyScrapableConvexFragments) {
  testing_support::TestWorld world;
  ScrapingTargets& target = Target("Slab", {0, 1, 0}, 8);
  EXPECT_FALSE(target.sceneObject().ActiveSelf());
  const std::vector<Scrapable*> scrapables = target.GetScrapables();
  const auto fragments = target.sceneObject().GetComponent<shatter::MeshShatter>()->AllFragments();
  ASSERT_FALSE(fragments.empty());
  // The partition count is an upper bound: asking for 8 parts may yield fewer fragments, so the
  // test compares the two lists instead of expecting exactly 8.
  ASSERT_LE(fragments.size(), 8u);
  ASSERT_EQ(scrapables.size(), fragments.size());
  for (size_t i = 0; i < fragments.size(); ++i) {
    EXPECT_EQ(&scrapables[i]->sceneObject(), fragments[i]);
    // The slab itself is switched off above, so fragments that are active in the hierarchy cannot
    // be hanging below it.
    EXPECT_TRUE(fragments[i]->ActiveInHierarchy());
    auto* collider = fragments[i]->GetComponent<core::MeshCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_TRUE(collider->convex());
  }
  // Initializing again replaces the fragments.
  std::vector<core::Ref<core::SceneObject>> old(fragments.begin(), fragments.end());
  // The old fragments are held as Refs, which turn false once their object is destroyed. No frame
  // is stepped in between, so the replacement has to be complete when Initialize returns.
  target.Initialize();
  for (const auto& f : old) EXPECT_FALSE(f);
  EXPECT_FALSE(target.GetScrapables().empty());
}

// Covers both ways a piece can be touched twice: within one frame, while its Scrapable may still
// be attached, and in a later frame, when the Scrapable is gone and the detector has nothing to
// report. Either way the piece keeps one body and one stack item, and counts once.
TEST(ScrapeController, SplitPieceTouchedAgainDoesNotReact) {
  testing_support::TestWorld world;
  ScrapingTargets& target = Target("Slab", {0, 1, 0}, 4);
  auto& detector = Detector();
  ScrapeController& controller = Controller(detector, {&target}, ScrapeKind::Split);
  core::SceneObject& piece = target.GetScrapables().front()->sceneObject();

  Touch(detector, piece);
  Touch(detector, piece);  // again in the same frame
  ASSERT_EQ(piece.GetComponents<core::Rigidbody>().size(), 1u);
  auto* item = piece.GetComponent<StackCore::StackItem>();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ItemHeight(), 0.0f);
  world.Step();
  EXPECT_EQ(piece.GetComponent<Scrapable>(), nullptr);
  // The bound lies below the throw speed because a frame of physics has already acted on the piece
  // by now.
  EXPECT_GT(piece.GetComponent<core::Rigidbody>()->velocity().y, 1.5f);  // thrown up by 2.5

  Touch(detector, piece);
  EXPECT_EQ(piece.GetComponents<core::Rigidbody>().size(), 1u);
  EXPECT_EQ(piece.GetComponents<StackCore::StackItem>().size(), 1u);
  EXPECT_EQ(controller.ScrapedCount(), 1);
}

// Pieces of a flat slab tumble when thrown. The physics moves a rigid shape
// (the mesh at the piece's scale, turned by the body's rotation); the drawn
// mesh must be that same shape, not one sheared by a scaled parent.
TEST(ScrapeController, TumblingPiecesOfAFlatSlabAreDrawnAsTheirBodies) {
  // The floor is 1 high and centred at -0.5, so its top is at 0. The slab is 0.3 high and centred
  // at 0.15, so it rests exactly on that floor.
  testing_support::TestWorld world;
  core::SceneObject& floor = core::CreateObject("Floor");
  floor.AddComponent<core::BoxCollider>().SetSize({20.0f, 1.0f, 20.0f});
  floor.transform().SetPosition({0.0f, -0.5f, 0.0f});
  core::SceneObject& slab = scrapetest::MeshBox("Slab", {0.0f, 0.15f, 0.0f});
  // The scale has to be set before Initialize cuts the box, which is why the slab is built by
  // hand: Target() would have fragmented the unscaled cube.
  slab.transform().SetLocalScale({3.0f, 0.3f, 2.0f});
  auto& target = slab.AddComponent<ScrapingTargets>();
  target.partitionCount = 10;
  target.Initialize();
  auto& detector = Detector();
  Controller(detector, {&target}, ScrapeKind::Split);
  std::vector<core::SceneObject*> pieces;
  // Gathered before any touch, because a split piece loses its Scrapable and could not be found
  // through the target afterwards.
  for (Scrapable* s : target.GetScrapables()) pieces.push_back(&s->sceneObject());
  ASSERT_FALSE(pieces.empty());
  for (core::SceneObject* piece : pieces) {
    Touch(detector, *piece);
    piece->transform().SetRotation(core::Quat::AngleAxis(90.0f, Vec3(1.0f, 0.0f, 0.0f)));  // on its edge
  }
  world.StepSeconds(2.0f);

  for (core::SceneObject* piece : pieces) {
    const core::MeshData& mesh = *piece->RequireComponent<core::MeshFilter>().sharedMesh();
    const core::Transform& t = piece->transform();
    const core::Mat4 drawn = t.LocalToWorldMatrix();
    float worst = 0.0f;
    for (Vec3 v : mesh.vertices) {
      // Scale, then rotation, then translation is all a rigid body can express. The full matrix
      // agrees with it only when no parent adds unequal scaling on top of a turned child, so the
      // distance between the two measures the shear.
      const Vec3 rigid = t.Position() + t.Rotation() * Vec3::Scale(t.LossyScale(), v);
      worst = std::max(worst, Vec3::Distance(drawn.MultiplyPoint3x4(v), rigid));
    }
    EXPECT_LT(worst, 1e-4f) << piece->Name() << " is drawn off its body";
  }
}

// Puts two kinds side by side: a Vanish fragment is gone after one frame, while a SplitAndVanish
// fragment gets a body and shrinks over its vanish time, here 0.5 s, before it is destroyed.
TEST(ScrapeController, VanishDestroysAndSplitAndVanishShrinksAway) {
  testing_support::TestWorld world;
  ScrapingTargets& a = Target("A", {0, 1, 0}, 4);
  ScrapingTargets& b = Target("B", {5, 1, 0}, 4);
  auto& detector = Detector();
  ScrapeController& vanish = Controller(detector, {&a}, ScrapeKind::Vanish);
  auto& other = Detector();
  ScrapeController& shrink = Controller(other, {&b}, ScrapeKind::SplitAndVanish, 0.5f);

  core::Ref<core::SceneObject> gone(&a.GetScrapables().front()->sceneObject());
  core::Ref<core::SceneObject> piece(&b.GetScrapables().front()->sceneObject());
  Touch(detector, *gone);
  Touch(other, *piece);
  // Checked before any frame is stepped: the piece is marked as removed at the touch itself,
  // although its object lives on until the shrinking ends.
  EXPECT_TRUE(piece->GetComponent<Scrapable>()->Removed());
  EXPECT_NE(piece->GetComponent<core::Rigidbody>(), nullptr);
  ASSERT_NE(piece->GetComponent<ScrapeLib::ShrinkEffect>(), nullptr);
  EXPECT_TRUE(piece->GetComponent<ScrapeLib::ShrinkEffect>()->Shrinking());
  world.Step();
  EXPECT_FALSE(gone);
  EXPECT_TRUE(piece);
  // Together with the frame stepped above this exceeds the 0.5 s vanish time, so the shrinking
  // must have finished.
  world.StepSeconds(0.5f);
  EXPECT_FALSE(piece);
  EXPECT_EQ(vanish.ScrapedCount(), 1);
  EXPECT_EQ(shrink.ScrapedCount(), 1);
}

// The content at the origin has a fragment at x = -1 and another at x = 1, both at distance 1,
// with the others about 50 away. Listing A first must bind it to A's fragment and listing B first
// to B's, whatever order the targets were created in.
TEST(ScrapeController, ContentBindsToTheNearestAndOnATieToTheFirstInTargetOrder) {
  struct Case {
    bool aFirst;
    const char* revealedBy;
  };
  for (const Case c : {Case{true, "A"}, Case{false, "B"}}) {
    testing_support::TestWorld world;
    ScrapingTargets& a = Target("A", {0, 0, 0}, 3);
    ScrapingTargets& b = Target("B", {0, 0, 0}, 3);
    // Put the first fragment of each target one unit either side of the
    // content, the rest far away.
    for (ScrapingTargets* t : {&a, &b})
      for (Scrapable* s : t->GetScrapables()) s->transform().SetPosition({50, 0, 0});
    // Positions are final before the controller is created, since the nearest fragment is chosen
    // at binding.
    a.GetScrapables()[0]->transform().SetPosition({-1, 0, 0});
    b.GetScrapables()[0]->transform().SetPosition({1, 0, 0});
    auto& content = scrapetest::AddContent<ScrapeLib::EmbeddedContent>("Gem", {0, 0, 0});
    auto& detector = Detector();
    Controller(detector, c.aFirst ? std::vector{&a, &b} : std::vector{&b, &a}, ScrapeKind::Vanish);

    ScrapingTargets& loser = c.aFirst ? b : a;
    ScrapingTargets& winner = c.aFirst ? a : b;
    // The losing fragment is touched first. Were the content bound to both, it would already be
    // revealed here, and the winner's touch would prove nothing.
    Touch(detector, loser.GetScrapables()[0]->sceneObject());
    EXPECT_FALSE(content.Spawned()) << c.revealedBy;
    Touch(detector, winner.GetScrapables()[0]->sceneObject());
    EXPECT_TRUE(content.Spawned()) << c.revealedBy;
    EXPECT_EQ(winner.sceneObject().Name(), c.revealedBy);
  }
}

// Controllers with their own content lists: each binds only its own, even
// where another controller's fragment lies nearer; without a list a
// controller binds every content of the scene.
TEST(ScrapeController, OwnContentListsKeepEachControllersTreasureToItself) {
  for (const bool ownLists : {true, false}) {
    SCOPED_TRACE(ownLists ? "own lists" : "the scene's contents");
    testing_support::TestWorld world;
    ScrapingTargets& a = Target("A", {0, 0, 0}, 2);
    ScrapingTargets& b = Target("B", {10, 0, 0}, 2);
    auto& gemA = scrapetest::AddContent<ScrapeLib::EmbeddedContent>("GemA", {0, 0, 0});
    auto& gemB = scrapetest::AddContent<ScrapeLib::EmbeddedContent>("GemB", {10, 0, 0});
    auto& detectorA = Detector();
    auto& detectorB = Detector();
    using Contents = std::vector<ScrapeLib::EmbeddedContent*>;
    Controller(detectorA, {&a}, ScrapeKind::Vanish, 1.0f, ownLists ? Contents{&gemA} : Contents{});
    Controller(detectorB, {&b}, ScrapeKind::Vanish, 1.0f, ownLists ? Contents{&gemB} : Contents{});
    // Every fragment of A is scraped, so it does not matter which of them a gem was bound to.
    for (Scrapable* s : a.GetScrapables()) Touch(detectorA, s->sceneObject());
    world.Step();
    EXPECT_TRUE(gemA.Spawned());
    // Without lists, A's controller also binds GemB, 10 units away, to the nearest fragment among
    // its own targets, so scraping A reveals it. With lists it never binds GemB.
    EXPECT_EQ(gemB.Spawned(), !ownLists) << "B's gem bound to one of A's fragments";
  }
}

TEST(ScrapeController, KindOutsideTheThreeStillRevealsButTheFragmentStays) {
  testing_support::TestWorld world;
  // One partition leaves a single fragment, so the content has to bind to it even though it lies a
  // unit below.
  ScrapingTargets& target = Target("Slab", {0, 0, 0}, 1);
  auto& content = scrapetest::AddContent<ScrapeLib::EmbeddedContent>("Gem", {0, -1, 0});
  auto& detector = Detector();
  ScrapeController& controller = Controller(detector, {&target}, static_cast<ScrapeKind>(7));
  core::SceneObject& fragment = target.GetScrapables().front()->sceneObject();
  // The fragment serves both the controller and a bound content, yet carries a single callback.
  EXPECT_EQ(fragment.GetComponent<Scrapable>()->CallbackCount(), 1u);
  Touch(detector, fragment);
  world.Step();
  EXPECT_TRUE(content.Spawned());
  EXPECT_NE(fragment.GetComponent<Scrapable>(), nullptr);
  EXPECT_EQ(fragment.GetComponent<core::Rigidbody>(), nullptr);
  // The count follows fragments actually scraped off, not touches or reveals.
  EXPECT_EQ(controller.ScrapedCount(), 0);
}

TEST(ScrapeController, TargetsWithoutFragmentsBindNothing) {
  testing_support::TestWorld world;
  core::SceneObject& bare = scrapetest::MeshBox("Bare", {0, 0, 0});
  // Built by hand because Target() would call Initialize and create the fragments this test must
  // do without.
  auto& unbroken = bare.AddComponent<ScrapingTargets>();
  bare.AddComponent<shatter::MeshShatter>();  // never fragmented
  auto& content = scrapetest::AddContent<ScrapeLib::EmbeddedContent>("Gem", {0, 0, 0});
  auto& detector = Detector();
  ScrapeController& controller = Controller(detector, {&unbroken}, ScrapeKind::Vanish);
  EXPECT_TRUE(unbroken.GetScrapables().empty());
  world.Step(3);
  EXPECT_FALSE(content.Spawned());
  EXPECT_EQ(controller.ScrapedCount(), 0);
  EXPECT_TRUE(world.Errors().empty());
}

// What a touch does depends on the callbacks the fragment carries, not on the detector that
// reported it. The first controller's detector cannot scrape a stranger until a second controller
// has bound it, and the scrape then counts for the second.
TEST(ScrapeController, FragmentsOfUnlistedTargetsKeepOnlyOtherControllersCallbacks) {
  testing_support::TestWorld world;
  ScrapingTargets& listed = Target("Listed", {0, 0, 0}, 2);
  ScrapingTargets& unlisted = Target("Unlisted", {5, 0, 0}, 2);
  auto& detector = Detector();
  ScrapeController& controller = Controller(detector, {&listed}, ScrapeKind::Split);
  core::SceneObject& stranger = unlisted.GetScrapables().front()->sceneObject();
  Touch(detector, stranger);
  world.Step();
  EXPECT_NE(stranger.GetComponent<Scrapable>(), nullptr);
  EXPECT_EQ(stranger.GetComponent<core::Rigidbody>(), nullptr);
  EXPECT_EQ(controller.ScrapedCount(), 0);

  // Another controller serving it makes it react to the same detector.
  auto& other = Detector();
  ScrapeController& second = Controller(other, {&unlisted}, ScrapeKind::Vanish);
  Touch(detector, stranger);
  // Relies on the touched fragment still existing until the frame is stepped.
  const core::Ref<core::SceneObject> strangerRef(&stranger);
  world.Step();
  EXPECT_FALSE(strangerRef);
  EXPECT_EQ(second.ScrapedCount(), 1);
}

TEST(ScrapableDetector, IgnoresObjectsWithoutScrapable) {
  testing_support::TestWorld world;
  auto& detector = Detector();
  int reports = 0;
  detector.SetOnDetectScrapable([&](Scrapable&) { ++reports; });
  core::SceneObject& rock = scrapetest::MeshBox("Rock", {0, 0, 0});
  rock.AddComponent<core::BoxCollider>();
  Touch(detector, rock);
  EXPECT_EQ(reports, 0);
  // Same object and same collider as before, so the added component alone accounts for the report.
  rock.AddComponent<Scrapable>();
  Touch(detector, rock);
  EXPECT_EQ(reports, 1);
}

TEST(Scrapable, CallbacksRunInOrderAndGoWithTheComponent) {
  testing_support::TestWorld world;
  core::SceneObject& o = core::CreateObject("Fragment");
  auto& scrapable = o.AddComponent<Scrapable>();
  std::string calls;
  scrapable.AddOnScraped([&] { calls += "a"; });
  scrapable.AddOnScraped([&] { calls += "b"; });
  scrapable.AddOnScraped([&] { calls += "c"; });
  // A shared pointer serves as a probe for the callback's lifetime: its use count is 2 while the
  // stored callback holds a copy, and falls to 1 when that callback is destroyed.
  auto held = std::make_shared<int>(0);
  scrapable.AddOnScraped([held] { ++*held; });
  scrapable.Scrape();
  EXPECT_EQ(calls, "abc");
  EXPECT_EQ(*held, 1);
  EXPECT_EQ(held.use_count(), 2);
  // Destroys the component alone. Its object lives on and is queried on the next line.
  core::Engine::DestroyImmediate(static_cast<core::Component&>(scrapable));
  EXPECT_EQ(o.GetComponent<Scrapable>(), nullptr);
  EXPECT_EQ(held.use_count(), 1);  // the callbacks went with it
}

TEST(ShrinkEffect, ThreeQuartersAfterAQuarterOfTheTimeGoneAtTheEnd) {
  testing_support::TestWorld world;
  // The frame time is shared by the whole engine, so it is put back at the end. The checks in
  // between are EXPECTs, because a failing ASSERT would return before the restore and leave later
  // tests with quarter-second frames.
  const float old = core::Engine::FrameTime();
  core::Engine::SetFrameTime(0.25f);
  core::SceneObject& o = core::CreateObject("Piece");
  o.transform().SetLocalScale({2, 4, 2});
  auto& effect = o.AddComponent<ScrapeLib::ShrinkEffect>();
  world.Step();
  EXPECT_EQ(o.transform().LocalScale(), Vec3(2, 4, 2));  // nothing before Shrink
  effect.Shrink(2.0f);
  core::Ref<core::SceneObject> piece(&o);
  world.Step(2);  // 0.5 s
  // The scale falls linearly with time: 0.5 s of 2 s leaves 1 - 0.25 = 0.75, so 4 becomes 3 and 2
  // becomes 1.5.
  EXPECT_NEAR(o.transform().LocalScale().y, 3.0f, 1e-5f);
  EXPECT_NEAR(o.transform().LocalScale().x, 1.5f, 1e-5f);
  world.Step(5);  // 1.75 s
  EXPECT_TRUE(piece);
  world.Step();  // 2 s
  EXPECT_FALSE(piece);
  core::Engine::SetFrameTime(old);
}

}  // namespace
