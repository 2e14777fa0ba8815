/*
 * Drives an Animator through a controller of named states and checks which state is current, how
 * far it has run, and how fades, parameters and state motions behave. The controller holds the
 * states and parameter defaults; the Animator holds the current state, its time and the parameter
 * values. States and parameters can be addressed by name or by the CRC-32 hash of the name. A
 * controller must be set before anything is played. State time is counted in cycles, elapsed
 * seconds times speed divided by the state's length, and keeps growing past 1.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/anim/Animator.h"
#include "core/engine/Engine.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

// Idle is added first and so becomes the default state. The three lengths differ, so a mix-up of
// seconds and cycles shows in the results.
std::shared_ptr<RuntimeAnimatorController> HumanController() {
  auto c = std::make_shared<RuntimeAnimatorController>("Human");
  c->AddState("Idle", 2.0f);
  c->AddState("Run", 1.0f);
  c->AddState("Hit", 0.5f, false);
  c->AddFloat("Blend");
  c->AddBool("Grounded", true);
  c->AddTrigger("Jump");
  return c;
}

// The world is declared first because the object and its component are created in it. The
// constructor sets the controller, so each test begins in Idle at time 0.
struct AnimatorTest : ::testing::Test {
  TestWorld world;
  SceneObject& body = CreateObject("human");
  Animator& animator = body.AddComponent<Animator>();
  std::shared_ptr<RuntimeAnimatorController> controller = HumanController();
  AnimatorTest() { animator.SetRuntimeAnimatorController(controller); }
};

}  // namespace

TEST(AnimatorHash, IsCrc32OfTheName) {
  EXPECT_EQ(Animator::StringToHash(""), 0);
  // The value does not fit a positive int, so hashes can be negative; the cast gives the expected
  // value the same wrapped form.
  EXPECT_EQ(Animator::StringToHash("123456789"), static_cast<int>(0xCBF43926u));  // the CRC-32 check value
  EXPECT_NE(Animator::StringToHash("Idle"), Animator::StringToHash("idle"));
}

TEST_F(AnimatorTest, DefaultStateAdvancesWithTimeAndHashesNameIt) {
  AnimatorStateInfo info = animator.GetCurrentAnimatorStateInfo(0);
  // The full path is the layer name, a dot and the state name; the short hash leaves the layer
  // out. Both are available before the first frame.
  EXPECT_EQ(info.fullPathHash, Animator::StringToHash("Base Layer.Idle"));
  EXPECT_EQ(info.shortNameHash, Animator::StringToHash("Idle"));
  EXPECT_TRUE(info.IsName("Idle"));
  EXPECT_TRUE(info.IsName("Base Layer.Idle"));
  EXPECT_EQ(info.length, 2.0f);
  EXPECT_EQ(info.normalizedTime, 0.0f);

  world.StepSeconds(0.5f);
  // Half a second of a 2 s state is a quarter of a cycle.
  EXPECT_NEAR(animator.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25f, 1e-3f);
  animator.SetSpeed(2);
  world.StepSeconds(2.0f);
  // normalizedTime counts cycles: 0.25 + 4 s / 2 s.
  EXPECT_NEAR(animator.GetCurrentAnimatorStateInfo(0).normalizedTime, 2.25f, 1e-3f);
}

TEST_F(AnimatorTest, PlayAtNormalizedTimeTakesEffectAtOnce) {
  const int run = Animator::StringToHash("Base Layer.Run");
  animator.Play(run, 0, 0.4f);
  AnimatorStateInfo info = animator.GetCurrentAnimatorStateInfo(0);
  EXPECT_EQ(info.fullPathHash, run);
  EXPECT_FLOAT_EQ(info.normalizedTime, 0.4f);
  world.StepSeconds(0.5f);
  // Run lasts 1 s, so half a second adds 0.5 to the starting 0.4.
  EXPECT_NEAR(animator.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.9f, 1e-3f);

  animator.Play("Run");  // same state, time kept
  EXPECT_NEAR(animator.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.9f, 1e-3f);
  // Layer -1 is accepted here, and the given time is kept whole, neither wrapped to 0.5 nor
  // clamped to 1.
  animator.Play("Hit", -1, 3.5f);
  EXPECT_FLOAT_EQ(animator.GetCurrentAnimatorStateInfo(0).normalizedTime, 3.5f);
  animator.Play("Idle");  // another state from its start
  EXPECT_EQ(animator.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.0f);

  animator.Play("Fly");
  // An unknown state and a layer that does not exist each log one warning and leave Idle playing.
  animator.Play(run, 1);
  EXPECT_TRUE(animator.GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  const auto warnings = world.LogTexts();
  ASSERT_EQ(warnings.size(), 2u);
  // rfind from position 0 tests for a prefix, so the rest of the message stays open.
  EXPECT_EQ(warnings[0].rfind("Animator.Play: State could not be found", 0), 0u) << warnings[0];
  EXPECT_EQ(warnings[1], "Animator.Play: Invalid Layer Index '1' on \"human\"");
}

TEST_F(AnimatorTest, CopyPlayedAtTheStateTimeMatchesTheOriginal) {
  // What a cut piece does: a new animator with the same controller and
  // avatar, playing the original's current state at its normalised time.
  animator.SetAvatar(std::make_shared<Avatar>("HumanAvatar", true));
  animator.Play("Run", 0, 0.0f);
  // Run lasts 1 s, so the time handed to the copy is about 1.3, with the finished cycle included.
  world.StepSeconds(1.3f);
  const AnimatorStateInfo st = animator.GetCurrentAnimatorStateInfo(0);

  SceneObject& root = CreateObject("[Cutterd]human0");
  Animator& a = root.AddComponent<Animator>();
  a.SetRuntimeAnimatorController(animator.runtimeAnimatorController());
  a.SetAvatar(animator.avatar());
  // The controller has to be in place by now, since the hash is looked up among its states.
  a.Play(st.fullPathHash, 0, st.normalizedTime);
  const AnimatorStateInfo copied = a.GetCurrentAnimatorStateInfo(0);
  EXPECT_EQ(copied.fullPathHash, st.fullPathHash);
  EXPECT_FLOAT_EQ(copied.normalizedTime, st.normalizedTime);
  EXPECT_TRUE(a.avatar()->isHuman());
  // Both animators must advance alike for 0.1 s, not merely agree at the moment of the copy.
  world.Step(6);
  EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(0).normalizedTime, animator.GetCurrentAnimatorStateInfo(0).normalizedTime,
              1e-4f);

  // Instantiate carries the playback position over: the duplicate matches without a Play call and
  // before any frame has run.
  Animator& dup = *Instantiate(body).GetComponent<Animator>();
  EXPECT_EQ(dup.GetCurrentAnimatorStateInfo(0).fullPathHash, st.fullPathHash);
  EXPECT_FLOAT_EQ(dup.GetCurrentAnimatorStateInfo(0).normalizedTime,
                  animator.GetCurrentAnimatorStateInfo(0).normalizedTime);
}

TEST_F(AnimatorTest, CrossFadeOfNormalisedDurationMovesToTheTarget) {
  world.StepSeconds(0.5f);
  // 0.3 s over a 2 s state: the shortcut's duration 0.3 / length.
  const float len = animator.GetCurrentAnimatorStateInfo(0).length;
  // The duration is a fraction of the current state's length: 0.3 / 2 = 0.15 of Idle, which is 0.3
  // s.
  animator.CrossFade("Run", 0.3f / len);
  EXPECT_TRUE(animator.IsInTransition(0));
  // During a fade the source stays the current state and the target is reported as the next one.
  EXPECT_TRUE(animator.GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  EXPECT_TRUE(animator.GetNextAnimatorStateInfo(0).IsName("Run"));
  // 0.25 s is still inside the 0.3 s fade; the further 0.1 s ends it and makes Run current.
  world.StepSeconds(0.25f);
  EXPECT_TRUE(animator.IsInTransition(0));
  world.StepSeconds(0.1f);
  EXPECT_FALSE(animator.IsInTransition(0));
  const AnimatorStateInfo info = animator.GetCurrentAnimatorStateInfo(0);
  EXPECT_TRUE(info.IsName("Run"));
  EXPECT_NEAR(info.normalizedTime, 0.35f, 0.02f);  // it ran from the fade's start

  animator.CrossFade("Run", 0.5f);  // already current: nothing
  EXPECT_FALSE(animator.IsInTransition(0));
  // A zero duration switches at once, with no transition to observe, and the last argument sets
  // the starting time in cycles.
  animator.CrossFade("Hit", 0.0f, 0, 0.5f);
  EXPECT_FALSE(animator.IsInTransition(0));
  EXPECT_FLOAT_EQ(animator.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f);
}

TEST_F(AnimatorTest, ParametersMustBeDeclared) {
  EXPECT_EQ(animator.GetFloat("Blend"), 0.0f);
  animator.SetFloat("Blend", 2.5f);
  EXPECT_EQ(animator.GetFloat("Blend"), 2.5f);
  EXPECT_EQ(animator.GetFloat(Animator::StringToHash("Blend")), 2.5f);
  EXPECT_TRUE(animator.GetBool("Grounded"));
  animator.SetTrigger("Jump");
  EXPECT_TRUE(animator.GetBool("Jump"));
  animator.ResetTrigger("Jump");
  EXPECT_FALSE(animator.GetBool("Jump"));
  // Nothing so far may have logged, so the two messages counted below come from the two wrong
  // calls.
  EXPECT_TRUE(world.LogTexts().empty());

  animator.SetFloat("Speed", 1.0f);
  EXPECT_TRUE(world.Log().Contains("Parameter 'Speed' does not exist."));
  // Grounded exists but is a bool: setting it as a float logs a message and leaves its value
  // alone.
  animator.SetFloat("Grounded", 1.0f);
  EXPECT_TRUE(animator.GetBool("Grounded"));
  EXPECT_EQ(world.LogTexts().size(), 2u);

  // A new controller brings its own defaults.
  animator.SetRuntimeAnimatorController(HumanController());
  EXPECT_EQ(animator.GetFloat("Blend"), 0.0f);
}

TEST(AnimatorController, RejectsBadStatesAndFindsByNameOrHash) {
  RuntimeAnimatorController c("c");
  // With no states there is no default; the first state added would take that place.
  EXPECT_EQ(c.defaultState(), nullptr);
  c.AddState("Walk", 1.2f);
  // A duplicate name, an empty name and a negative length are each refused.
  EXPECT_THROW(c.AddState("Walk", 1.0f), std::invalid_argument);
  EXPECT_THROW(c.AddState("", 1.0f), std::invalid_argument);
  EXPECT_THROW(c.AddState("Neg", -1.0f), std::invalid_argument);
  auto clip = std::make_shared<AnimationClip>("Wave");
  clip->AddPositionCurve("", {0, 0.8f}, {{0, 0, 0}, {1, 0, 0}});
  const AnimatorState& wave = c.AddState("Wave", 5.0f, true, clip);
  EXPECT_FLOAT_EQ(wave.length, 0.8f);  // the motion's length wins
  // Walk was added first, so Wave has to be chosen explicitly.
  c.SetDefaultState("Wave");
  EXPECT_EQ(c.defaultState(), &wave);
  EXPECT_EQ(c.FindState("Base Layer.Wave"), &wave);
  EXPECT_EQ(c.FindState(Animator::StringToHash("Wave")), &wave);
  EXPECT_EQ(c.FindState("Base Layer.Nope"), nullptr);
  EXPECT_THROW(c.SetDefaultState("Nope"), std::invalid_argument);
}

TEST(Animator, StateMotionPosesTheHierarchyAndBlendsInAFade) {
  TestWorld world;
  SceneObject& root = CreateObject("Root");
  SceneObject& arm = CreateObject("Arm", &root.transform());
  auto out = std::make_shared<AnimationClip>("Out");
  out->AddPositionCurve("Arm", {0, 1}, {{0, 0, 0}, {1, 0, 0}});
  auto up = std::make_shared<AnimationClip>("Up");
  up->AddPositionCurve("Arm", {0, 1}, {{0, 2, 0}, {0, 2, 0}});
  auto c = std::make_shared<RuntimeAnimatorController>();
  // The length passed is 0; the one-second clip supplies the real one.
  c->AddState("Out", 0, true, out);
  c->AddState("Up", 0, true, up);
  Animator& a = root.AddComponent<Animator>();
  a.SetRuntimeAnimatorController(c);
  world.StepSeconds(0.5f);
  EXPECT_NEAR(arm.transform().LocalPosition().x, 0.5f, 0.02f);
  // This duration is in seconds, whereas CrossFade takes a fraction of the current state's length.
  a.CrossFadeInFixedTime("Up", 0.5f);
  world.StepSeconds(0.25f);
  // Halfway: Out at 0.75 s, weight 0.5, with Up's (0, 2, 0).
  EXPECT_NEAR(arm.transform().LocalPosition().x, 0.375f, 0.03f);
  // Up holds y = 2 and has weight 0.5, which gives 1. Out keeps running meanwhile, so x is 0.75 *
  // 0.5 = 0.375.
  EXPECT_NEAR(arm.transform().LocalPosition().y, 1.0f, 0.05f);
  world.StepSeconds(0.3f);
  EXPECT_NEAR(arm.transform().LocalPosition().y, 2.0f, 1e-4f);
  // Exact zero: after the 0.5 s fade, Out must contribute nothing at all.
  EXPECT_EQ(arm.transform().LocalPosition().x, 0.0f);
}
