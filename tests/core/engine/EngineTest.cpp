/*
 * Drives the engine frame by frame and checks object lifecycle, destruction, delayed calls,
 * lookup, cloning, scene changes, asset unloading, application settings and transforms. Most tests
 * attach Recorder components, which append each callback to one shared list; the tests then
 * compare that list, or count its entries, after stepping the world. Since the list holds
 * callbacks of all recorders in call order, it shows order across objects as well as within one.
 * Frames last 1/60 s, and the expected frame counts are worked out from that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/engine/Application.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/engine/Time.h"
#include "core/services/UrlLauncher.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

// Shared by every Recorder and by the Looker hooks further down. It outlives a single test, so the
// fixture empties it.
std::vector<std::string> trace;

// Writes "<id>.<callback>" for each engine callback it receives. The id tells several recorders
// apart, and a clone carries the same id as its source, so clear the list before cloning if the
// two must be distinguished. Registering Ping in the constructor is what lets Invoke find it by
// its string name.
class Recorder : public Behaviour {
 public:
  explicit Recorder(std::string id = "r") : id_(std::move(id)) { RegisterInvokable("Ping", &Recorder::Ping); }
  void Awake() override { trace.push_back(id_ + ".Awake"); }
  void OnEnable() override { trace.push_back(id_ + ".OnEnable"); }
  void Start() override { trace.push_back(id_ + ".Start"); }
  void Update() override {
    trace.push_back(id_ + ".Update");
    // The entry is written before the throw, so a failing Update still shows up in the list.
    if (throwInUpdate) throw std::runtime_error("boom");
  }
  void LateUpdate() override { trace.push_back(id_ + ".LateUpdate"); }
  void FixedUpdate() override { trace.push_back(id_ + ".FixedUpdate"); }
  void OnDisable() override { trace.push_back(id_ + ".OnDisable"); }
  void OnDestroy() override { trace.push_back(id_ + ".OnDestroy"); }
  void OnApplicationPause(bool p) override { trace.push_back(id_ + (p ? ".Pause" : ".Resume")); }
  // The frame number is part of the entry, so a test can check when a delayed call fired and not
  // only that it did.
  void Ping() { trace.push_back(id_ + ".Ping@" + std::to_string(Time::FrameCount())); }

  bool throwInUpdate = false;

 private:
  std::string id_;
};

int CountOf(const std::string& s) { return static_cast<int>(std::count(trace.begin(), trace.end(), s)); }

// The world member is built before the constructor body runs, so the clear also drops whatever an
// earlier test left and anything recorded while the world was set up.
struct EngineTest : ::testing::Test {
  EngineTest() { trace.clear(); }
  TestWorld world;
};

}  // namespace

TEST_F(EngineTest, LifecycleOrderAndStartBeforeFirstUpdate) {
  SceneObject& o = CreateObject("A");
  o.AddComponent<Recorder>("a");
  EXPECT_EQ(trace, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));  // at once on an active object
  trace.clear();
  world.Step();
  // frame 1 holds no physics step (1/60 < 0.02); Start precedes the first Update
  EXPECT_EQ(trace, (std::vector<std::string>{"a.Start", "a.Update", "a.LateUpdate"}));
  trace.clear();
  world.Step();
  // By the second frame 2/60 = 0.033 s have passed, which covers one physics step of 0.02 s.
  // FixedUpdate comes ahead of Update, and Start is not repeated.
  EXPECT_EQ(trace, (std::vector<std::string>{"a.FixedUpdate", "a.Update", "a.LateUpdate"}));
}

TEST_F(EngineTest, ComponentAddedDuringFrameStartsNextFrame) {
  struct Adder : Behaviour {
    void Update() override {
      // The flag keeps this to one addition; without it every frame would add another Recorder and
      // the counts of 1 below would fail.
      if (!added) sceneObject().AddComponent<Recorder>("late");
      added = true;
    }
    bool added = false;
  };
  CreateObject("A").AddComponent<Adder>();
  world.Step();
  EXPECT_EQ(CountOf("late.Start"), 0);
  EXPECT_EQ(CountOf("late.Update"), 0);
  world.Step();
  EXPECT_EQ(CountOf("late.Start"), 1);
  EXPECT_EQ(CountOf("late.Update"), 1);
}

// Activity is inherited: the child is active itself, but an inactive parent holds back its Awake
// and OnEnable. Activating the parent delivers both at once, without a frame step. Later toggles
// repeat only OnEnable and OnDisable, since Awake runs once per component.
TEST_F(EngineTest, InactiveObjectDefersAwakeUntilActivated) {
  SceneObject& parent = CreateObject("P");
  parent.SetActive(false);
  SceneObject& child = CreateObject("C", &parent.transform());
  child.AddComponent<Recorder>("c");
  world.Step();
  EXPECT_TRUE(trace.empty());
  parent.SetActive(true);
  EXPECT_EQ(trace, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
  parent.SetActive(false);
  EXPECT_EQ(trace.back(), "c.OnDisable");
  parent.SetActive(true);
  EXPECT_EQ(CountOf("c.Awake"), 1);
  EXPECT_EQ(CountOf("c.OnEnable"), 2);
}

// Disabling before the first frame holds back Start as well as Update. Start is postponed, not
// lost: it arrives in the first frame after the behaviour is enabled again.
TEST_F(EngineTest, DisabledBehaviourGetsNoUpdates) {
  Recorder& r = CreateObject("A").AddComponent<Recorder>("a");
  r.SetEnabled(false);
  EXPECT_EQ(trace.back(), "a.OnDisable");
  world.Step(3);
  EXPECT_EQ(CountOf("a.Update"), 0);
  EXPECT_EQ(CountOf("a.Start"), 0);
  r.SetEnabled(true);
  world.Step();
  EXPECT_EQ(CountOf("a.Start"), 1);
  EXPECT_EQ(CountOf("a.Update"), 1);
}

TEST_F(EngineTest, DestroyTakesEffectAtEndOfFrame) {
  SceneObject& o = CreateObject("A");
  SceneObject& child = CreateObject("B", &o.transform());
  Recorder& r = o.AddComponent<Recorder>("a");
  child.AddComponent<Recorder>("b");
  // A Ref follows the lifetime of its target and can be tested after the target is gone, which the
  // plain references o and r cannot.
  Ref<SceneObject> ref(o);
  Ref<Recorder> rref(r);
  world.Step();
  Destroy(o);
  EXPECT_TRUE(ref);  // still alive until the end of the frame
  world.Step();
  EXPECT_EQ(CountOf("a.Update"), 2);  // the frame of the request still runs it
  EXPECT_FALSE(ref);
  EXPECT_FALSE(rref);
  EXPECT_EQ(CountOf("a.OnDestroy"), 1);
  EXPECT_EQ(CountOf("b.OnDestroy"), 1);  // children go with their parent
  // A Ref whose target was destroyed tests false and throws on access. A Ref that was never set
  // equals nullptr and throws the same error.
  EXPECT_THROW(rref->Ping(), MissingReferenceError);
  EXPECT_EQ(Find("A"), nullptr);
  EXPECT_EQ(Ref<SceneObject>(), nullptr);
  EXPECT_THROW(Ref<SceneObject>()->Name(), MissingReferenceError);
}

TEST_F(EngineTest, DelayedDestroyEarliestWins) {
  struct Case {
    float first, second;
    int framesAlive;  // frames at 1/60 s before it is gone
  } cases[] = {{0.5f, 0.1f, 6}, {0.1f, 0.5f, 6}, {0.0f, 1.0f, 1}};
  for (const Case& c : cases) {
    SceneObject& o = CreateObject("D");
    Ref<SceneObject> ref(o);
    Destroy(o, c.first);
    Destroy(o, c.second);
    int frames = 0;
    // The limit of 200 frames, over 3 s, makes an object that never dies fail the comparison below
    // instead of hanging the test.
    while (ref && frames < 200) {
      world.Step();
      ++frames;
    }
    EXPECT_EQ(frames, c.framesAlive) << c.first << " " << c.second;
  }
}

TEST_F(EngineTest, DestroyComponentAndImmediate) {
  SceneObject& o = CreateObject("A");
  Recorder& r = o.AddComponent<Recorder>("a");
  Destroy(r);
  world.Step();
  // Destroying a component leaves its object alive, so the object can still be asked for it.
  EXPECT_EQ(o.GetComponent<Recorder>(), nullptr);
  EXPECT_EQ(CountOf("a.OnDestroy"), 1);
  SceneObject& b = CreateObject("B");
  Ref<SceneObject> bref(b);
  DestroyImmediate(b);
  EXPECT_FALSE(bref);
  // A transform cannot be destroyed on its own; the request throws.
  EXPECT_THROW(Destroy(o.transform()), std::invalid_argument);
}

TEST_F(EngineTest, InvokeRunsOnceAfterDelayUnlessGone) {
  SceneObject& o = CreateObject("A");
  Recorder& r = o.AddComponent<Recorder>("a");
  r.Invoke("Ping", 0.05f);  // 3 frames of 1/60 s
  EXPECT_TRUE(r.IsInvoking("Ping"));
  world.Step(5);
  // Three frames of 1/60 s make up the 0.05 s, so the call lands in frame 3. The count over all
  // "a.Ping" entries then shows that the two extra frames did not repeat it.
  EXPECT_EQ(CountOf("a.Ping@3"), 1);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](auto& s) { return s.starts_with("a.Ping"); }), 1);
  // A name that was not registered is refused when Invoke is called, not when the delay runs out.
  EXPECT_THROW(r.Invoke("Nope", 1), std::invalid_argument);

  Recorder& gone = CreateObject("B").AddComponent<Recorder>("b");
  // The call would be due in the second frame, as 1/60 < 0.02 < 2/60, but its object is gone at
  // the end of the first.
  gone.Invoke("Ping", 0.02f);
  Destroy(gone.sceneObject());
  world.Step(5);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](auto& s) { return s.starts_with("b.Ping"); }), 0);
}

TEST_F(EngineTest, ExceptionsAreLoggedAndFrameGoesOn) {
  Recorder& bad = CreateObject("Bad").AddComponent<Recorder>("bad");
  bad.throwInUpdate = true;
  CreateObject("Good").AddComponent<Recorder>("good");
  world.Step(2);
  EXPECT_EQ(CountOf("good.Update"), 2);
  EXPECT_EQ(CountOf("good.LateUpdate"), 2);
  // One error for each of the two frames: a throwing Update is logged and called again next frame,
  // without disabling the behaviour. The message names the component type, the callback and the
  // object.
  ASSERT_EQ(world.Errors().size(), 2u);
  EXPECT_EQ(world.Errors()[0], "Exception in Recorder.Update on \"Bad\": boom");
}

TEST_F(EngineTest, FindByNameAndPath) {
  SceneObject& canvas = CreateObject("Canvas");
  SceneObject& view = CreateObject("ViewArea", &canvas.transform());
  SceneObject& settings = CreateObject("Settings", &view.transform());
  settings.SetActive(false);
  EXPECT_EQ(Find("Canvas"), &canvas);
  EXPECT_EQ(Find("Canvas/ViewArea/Settings"), &settings);  // inactive below an active root
  EXPECT_EQ(Find("Settings"), nullptr);                    // by name only active ones
  EXPECT_EQ(Find("ViewArea/Settings"), nullptr);           // paths start at a root
  EXPECT_EQ(Find("Canvas/Nope"), nullptr);
  canvas.SetActive(false);
  // An inactive root hides everything beneath it from path lookup, unlike the inactive leaf found
  // above.
  EXPECT_EQ(Find("Canvas/ViewArea"), nullptr);
}

TEST_F(EngineTest, InstantiateDeepCopies) {
  SceneObject& a = CreateObject("Tmpl");
  a.transform().SetPosition({1, 2, 3});
  SceneObject& child = CreateObject("Child", &a.transform());
  child.transform().SetLocalPosition({0, 1, 0});
  child.SetTag("Player");
  child.AddComponent<Recorder>("c");
  trace.clear();
  SceneObject& copy = Instantiate(a);
  // Only the root of the copy gets the suffix; the child keeps its plain name.
  EXPECT_EQ(copy.Name(), "Tmpl(Clone)");
  ASSERT_EQ(copy.transform().ChildCount(), 1);
  SceneObject& cc = copy.transform().GetChild(0).sceneObject();
  EXPECT_EQ(cc.Name(), "Child");
  EXPECT_EQ(cc.Tag(), "Player");
  EXPECT_NE(cc.GetComponent<Recorder>(), child.GetComponent<Recorder>());
  // The local offset is copied under the copied root: (1, 2, 3) + (0, 1, 0) = (1, 3, 3).
  EXPECT_EQ(cc.transform().Position(), Vec3(1, 3, 3));
  // The list was cleared after the original woke, so these two entries come from the copy alone.
  EXPECT_EQ(trace, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));

  SceneObject& tmpl = Engine::CreateTemplate("Prefab");
  tmpl.AddComponent<Recorder>("p");
  world.Step();
  EXPECT_EQ(CountOf("p.Update"), 0);  // templates never run
  SceneObject& live = Instantiate(tmpl, Vec3(5, 0, 0), Quat::Identity());
  world.Step();
  EXPECT_EQ(CountOf("p.Update"), 1);
  EXPECT_EQ(live.transform().Position(), Vec3(5, 0, 0));
}

TEST_F(EngineTest, InstantiateReaimsEveryListedRefIntoTheCopy) {
  // Holds references in every form the remapping is tried on: single ones, a vector and an array.
  // A member left out of the RemapAll call would not be re-aimed, so a new Ref member has to be
  // listed there too.
  struct Holder : Behaviour {
    Ref<SceneObject> inside, outside, dead;
    Ref<Recorder> component;
    std::vector<Ref<SceneObject>> list;
    std::array<Ref<Transform>, 2> pair;
    void OnCloned(const CloneMap& map) override { map.RemapAll(inside, outside, dead, component, list, pair); }
  };
  SceneObject& elsewhere = CreateObject("Elsewhere");
  SceneObject& gone = CreateObject("Gone");
  SceneObject& tmpl = Engine::CreateTemplate("Tmpl");
  SceneObject& child = CreateObject("Child", &tmpl.transform());
  Recorder& rec = child.AddComponent<Recorder>("c");
  Holder& h = tmpl.AddComponent<Holder>();
  h.inside = child;
  h.outside = elsewhere;
  h.dead = gone;
  h.component = rec;
  // Mixes a child of the template, an object outside it and the template's own root, which must
  // map to the copy's root.
  h.list = {child, elsewhere, tmpl};
  h.pair = {child.transform(), elsewhere.transform()};
  // Destroyed only after the holder refers to it, so that the clone is made while that reference
  // is already dead. It must stay empty and not upset the remapping.
  DestroyImmediate(gone);

  SceneObject& copy = Instantiate(tmpl);
  SceneObject& childCopy = copy.transform().GetChild(0).sceneObject();
  const Holder& c = *copy.GetComponent<Holder>();
  EXPECT_EQ(c.inside, &childCopy);
  EXPECT_EQ(c.outside, &elsewhere);
  EXPECT_FALSE(c.dead);
  EXPECT_EQ(c.component, childCopy.GetComponent<Recorder>());
  ASSERT_EQ(c.list.size(), 3u);
  EXPECT_EQ(c.list[0], &childCopy);
  EXPECT_EQ(c.list[1], &elsewhere);
  EXPECT_EQ(c.list[2], &copy);
  EXPECT_EQ(c.pair[0], &childCopy.transform());
  EXPECT_EQ(c.pair[1], &elsewhere.transform());
  EXPECT_EQ(h.inside, &child);  // the template keeps its own
}

TEST_F(EngineTest, ManyDestructionsInOneFrameAndDestroyImmediateOutsideFrames) {
  std::vector<Ref<SceneObject>> refs;
  for (int i = 0; i < 300; ++i) {
    SceneObject& o = CreateObject("O" + std::to_string(i));
    // The 5 s delay keeps every call pending while the objects are destroyed. The 400 frames
    // stepped at the end last about 6.7 s, long enough for any surviving call to show itself.
    o.AddComponent<Recorder>("r" + std::to_string(i)).Invoke("Ping", 5.0f);
    refs.emplace_back(o);
  }
  // half scheduled twice in one frame (the earlier wins), half destroyed at once outside a frame
  for (int i = 0; i < 300; i += 2) {
    Destroy(*refs[i], 1.0f);
    Destroy(*refs[i]);
  }
  for (int i = 1; i < 300; i += 2) DestroyImmediate(*refs[i]);
  for (int i = 1; i < 300; i += 2) EXPECT_FALSE(refs[i]);
  // The even half is only scheduled at this point; it disappears with the next step.
  EXPECT_TRUE(refs[0]);
  world.Step();
  for (const auto& r : refs) EXPECT_FALSE(r);
  EXPECT_EQ(CountOf("r0.OnDestroy"), 1);
  EXPECT_TRUE(Engine::AllObjects().empty());
  world.Step(400);  // the cancelled Invokes never fire
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const std::string& t) { return t.find("Ping") != std::string::npos; }),
            0);
}

// Children destroyed in one end-of-frame pass leave their parent one by one:
// each destroy hook sees itself still in place, the siblings destroyed before it
// gone and the ones still due present, in order.
TEST_F(EngineTest, DestroyHooksSeeSiblingsLeaveInOrderWithinOnePass) {
  // Describes its parent's child list from inside OnDestroy, going through iteration, count,
  // lookup by name, deep lookup and access by index, so that all of them must agree in the middle
  // of a pass. The child at index 1 is read without a check, so the parent must still have two
  // children whenever a hook runs.
  struct Looker : Behaviour {
    Transform* parent = nullptr;
    void OnDestroy() override {
      std::string seen = sceneObject().Name() + ":";
      for (Transform* c : parent->Children()) seen += " " + c->sceneObject().Name();
      seen += " n=" + std::to_string(parent->ChildCount());
      if (Transform* last = parent->Find("C5")) seen += " C5@" + std::to_string(last->GetSiblingIndex());
      if (parent->FindDeep("C4")) seen += " C4";
      seen += " [1]=" + parent->GetChild(1).sceneObject().Name();
      trace.push_back(seen);
    }
  };
  SceneObject& p = CreateObject("P");
  std::vector<SceneObject*> kids;
  for (int i = 0; i < 6; ++i) {
    kids.push_back(&CreateObject("C" + std::to_string(i), &p.transform()));
    kids.back()->AddComponent<Looker>().parent = &p.transform();
  }
  SceneObject& watcher = CreateObject("W");
  watcher.AddComponent<Looker>().parent = &p.transform();
  world.Step();
  // The order 3, 1, 4 differs from sibling order, which shows that the hooks run in the order of
  // the requests.
  for (int i : {3, 1, 4}) Destroy(*kids[static_cast<size_t>(i)]);
  // The watcher is not a child of P and is requested last, so it reports the list after all three
  // have left.
  Destroy(watcher);
  trace.clear();
  world.Step();
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "C3: C0 C1 C2 C3 C4 C5 n=6 C5@5 C4 [1]=C1",
                       "C1: C0 C1 C2 C4 C5 n=5 C5@4 C4 [1]=C1",
                       "C4: C0 C2 C4 C5 n=4 C5@3 C4 [1]=C2",
                       "W: C0 C2 C5 n=3 C5@2 [1]=C2",
                   }));
  // The squeezed list stays ordered and indexed for later edits.
  SceneObject& late = CreateObject("C6", &p.transform());
  late.transform().SetSiblingIndex(1);
  std::string order;
  for (Transform* c : p.transform().Children())
    order += c->sceneObject().Name() + "@" + std::to_string(c->GetSiblingIndex()) + " ";
  // C6 joins at the end of C0 C2 C5 and then moves to index 1, pushing C2 and C5 up by one.
  EXPECT_EQ(order, "C0@0 C6@1 C2@2 C5@3 ");
  DestroyImmediate(*kids[2]);
  EXPECT_EQ(p.transform().ChildCount(), 3);
  EXPECT_EQ(&p.transform().GetChild(2), &kids[5]->transform());
  EXPECT_EQ(kids[5]->transform().GetSiblingIndex(), 2);
}

TEST_F(EngineTest, SceneLoadAtEndOfFrameKeepsPersistentObjects) {
  SceneManager::Register("one", [] { CreateObject("InOne").AddComponent<Recorder>("one"); });
  SceneManager::Register("two", [] {
    CreateObject("InTwo").AddComponent<Recorder>("two");
    EXPECT_NE(Find("Keeper"), nullptr);  // the persistent scene is already there
  });
  SceneManager::LoadSceneNow("one");
  // Created while scene "one" is active, so without DontDestroyOnLoad it would leave with that
  // scene.
  SceneObject& keeper = CreateObject("Keeper");
  DontDestroyOnLoad(keeper);
  Ref<SceneObject> keep(keeper);
  world.Step();
  // This only files the request; the old scene stays complete until the frame ends. The garbage
  // collection count, however, has already gone up before the step.
  SceneSwitch("two");
  EXPECT_EQ(SceneManager::ActiveSceneName(), "one");  // not before the end of the frame
  EXPECT_NE(Find("InOne"), nullptr);
  EXPECT_EQ(GarbageCollectionCount(), 1);
  world.Step();
  EXPECT_EQ(SceneManager::ActiveSceneName(), "two");
  EXPECT_EQ(Find("InOne"), nullptr);
  EXPECT_NE(Find("InTwo"), nullptr);
  EXPECT_TRUE(keep);
  EXPECT_EQ(CountOf("one.OnDestroy"), 1);
  EXPECT_EQ(CountOf("two.Awake"), 1);
  EXPECT_EQ(CountOf("two.Start"), 0);  // Start comes in the next frame
  world.Step();
  EXPECT_EQ(CountOf("two.Start"), 1);
  EXPECT_THROW(SceneManager::LoadScene("missing"), std::invalid_argument);
}

TEST_F(EngineTest, AssetsUnloadWhenUnreferenced) {
  auto kept = Assets::Register(std::make_shared<int>(1));
  // The returned pointer is dropped, so nothing outside the registry holds this asset and it is
  // the one unloaded. The first survives because of the local variable.
  Assets::Register(std::make_shared<int>(2));
  EXPECT_EQ(UnloadUnusedAssets(), 1);
  EXPECT_EQ(Assets::Count(), 1);
}

TEST_F(EngineTest, FrameSettingsAndPause) {
  // Set away from 1 first, so that the reset by ApplyFrameSettings can be seen.
  Time::SetTimeScale(0.5f);
  ApplyFrameSettings();
  EXPECT_EQ(Time::TimeScale(), 1.0f);
  EXPECT_EQ(Application::TargetFrameRate(), 60);
  EXPECT_EQ(Application::VSyncCount(), 0);
  CreateObject("A").AddComponent<Recorder>("a");
  Application::SetPaused(true);
  // Repeating the current state sends no second callback, hence a single Pause entry below.
  Application::SetPaused(true);
  Application::SetPaused(false);
  EXPECT_EQ(CountOf("a.Pause"), 1);
  EXPECT_EQ(CountOf("a.Resume"), 1);
  EXPECT_TRUE(Application::OpenURL("https://privacy.invalid/policy"));
  // The file scheme is refused, and a refused address is not passed to the launcher's list.
  EXPECT_FALSE(Application::OpenURL("file:///etc/passwd"));
  EXPECT_EQ(UrlLauncher::OpenedUrls(), std::vector<std::string>{"https://privacy.invalid/policy"});
}

TEST_F(EngineTest, TransformHierarchy) {
  SceneObject& p = CreateObject("P");
  p.transform().SetPosition({10, 0, 0});
  p.transform().SetRotation(Quat::Euler(0, 90, 0));
  p.transform().SetLocalScale({2, 2, 2});
  SceneObject& c = CreateObject("C");
  c.transform().SetPosition({10, 0, 2});
  c.transform().SetParent(&p.transform(), true);
  EXPECT_TRUE(ApproxEqual(c.transform().Position(), Vec3(10, 0, 2)));
  // Keeping the world position means the parent's transform is undone: the child lies 2 units from
  // the parent, whose scale is 2, so its local distance is 1. Its world scale stays 1 in the same
  // way.
  EXPECT_NEAR(c.transform().LocalPosition().Magnitude(), 1.0f, 1e-5f);
  EXPECT_TRUE(ApproxEqual(c.transform().LossyScale(), Vec3(1, 1, 1)));
  c.transform().SetParent(nullptr, false);
  // With false the local values are kept instead, and without a parent local and world position
  // coincide.
  EXPECT_TRUE(ApproxEqual(c.transform().Position(), c.transform().LocalPosition()));
  c.transform().SetParent(&p.transform(), false);
  // The child already hangs below p, so this would close a loop in the hierarchy.
  EXPECT_THROW(p.transform().SetParent(&c.transform()), std::invalid_argument);
  EXPECT_TRUE(ApproxEqual(p.transform().InverseTransformPoint(p.transform().TransformPoint({1, 2, 3})), Vec3(1, 2, 3)));
  // A yaw of 90 degrees turns the forward axis from +z to +x.
  EXPECT_TRUE(ApproxEqual(p.transform().Forward(), Vec3(1, 0, 0)));
}
