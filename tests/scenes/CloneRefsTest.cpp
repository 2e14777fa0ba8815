// Instantiate re-aims the references of every game component that holds Refs:
// each component's template is copied with every Ref field aimed at an object
// or component inside the template; the copy's fields must aim inside the copy.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "behaviours/CreateSkinedMeshCollider3.h"
#include "core/engine/Engine.h"
#include "core/physics/MeshCollider.h"
#include "core/render/ParticleSystem.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"
#include "input/RayTouchCode.h"
#include "match/FixAspectFor2DCamera.h"
#include "match/MainCode.h"
#include "monetisation/FacebookCode.h"
#include "monetisation/GACode.h"
#include "monetisation/TenjinCode.h"
#include "slicing/CutterTest.h"
#include "slicing/CutterTest2.h"
#include "slicing/CutterTest3.h"
#include "slicing/DamageTriggerCode.h"
#include "tests/support/TestWorld.h"

using namespace core;

namespace {

// True when `o` is `root` or below it.
bool Below(const Object* o, const SceneObject& root) {
  // A cast of null yields null, so an empty reference ends up as false, as does an object that is
  // neither a scene object nor a component.
  const SceneObject* object = dynamic_cast<const SceneObject*>(o);
  if (const auto* c = dynamic_cast<const Component*>(o)) object = &c->sceneObject();
  // Climbs from the object itself, so the root counts as being below itself, and ends without a
  // match once there is no parent left.
  for (const Transform* t = object ? &object->transform() : nullptr; t; t = t->Parent())
    if (t == &root.transform()) return true;
  return false;
}

// A template "T" with a child "Part" that carries whatever the fields aim at.
struct Fixture {
  // Must stay declared before part: members are initialised in declaration order, and part needs
  // the transform of root as its parent.
  SceneObject& root = Engine::CreateTemplate("T");
  SceneObject& part = CreateObject("Part", &root.transform());
};

// Fills the fields of the component on the template and lists them on any copy.
template <typename C>
struct Case {
  std::string name;
  // Has to set each field that fields lists; one left out is reported as a template that was not
  // aimed.
  std::function<void(C&, Fixture&)> aim;
  // Must return the pointers in a fixed order, since a failure names a field only by its position
  // in this list.
  std::function<std::vector<const Object*>(const C&)> fields;
};

// Runs one component type through the whole cycle: build the template, aim its fields, copy it,
// then read the same fields on the copy. The world is created first, so the template and the copy
// are made while it is in place.
template <typename C>
void Check(const Case<C>& c) {
  testing_support::TestWorld world;
  Fixture f;
  C& original = f.root.AddComponent<C>();
  c.aim(original, f);
  // Confirms the starting point before copying. Otherwise a field that was not set, or was aimed
  // outside the template, would make the result for the copy say nothing about re-aiming.
  for (const Object* o : c.fields(original)) ASSERT_TRUE(o && Below(o, f.root)) << c.name << ": template not aimed";
  SceneObject& copy = Instantiate(f.root);
  const C& cloned = *copy.GetComponent<C>();
  int i = 0;
  for (const Object* o : c.fields(cloned)) {
    // Fails for a reference that was lost as well as for one still aimed at the template, because
    // Below is false for null and for objects outside the copy.
    EXPECT_TRUE(o && Below(o, copy)) << c.name << ": field " << i << " still aims at the template";
    ++i;
  }
}

// Converts to the common base pointer, so references to different types fit into one list.
template <typename T>
const Object* Get(const Ref<T>& r) {
  return r.TryGet();
}

}  // namespace

TEST(CloneRefs, DamageTriggerCode) {
  Check<DamageTriggerCode>({"DamageTriggerCode",
                            [](DamageTriggerCode& d, Fixture& f) {
                              // Targets sit on the child and not on the root, so the copy has to
                              // match up objects further down the hierarchy.
                              d.rayTouchCode = f.part.AddComponent<RayTouchCode>();
                              // Aims at the scene object itself, while the line above aims at a
                              // component on it; both kinds of reference must be followed into the
                              // copy.
                              d.objectCutter = f.part;
                              d.pm = f.part.AddComponent<CreateSkinedMeshCollider3>();
                              d.objectPipe = f.part;
                              d.effect = f.part.AddComponent<ParticleSystem>();
                            },
                            [](const DamageTriggerCode& d) {
                              return std::vector<const Object*>{Get(d.rayTouchCode), Get(d.objectCutter), Get(d.pm),
                                                                Get(d.objectPipe), Get(d.effect)};
                            }});
}

TEST(CloneRefs, MainCode) {
  Check<MainCode>({"MainCode",
                   [](MainCode& m, Fixture& f) {
                     m.gaCode = f.part.AddComponent<GACode>();
                     m.tenjinCode = f.part.AddComponent<TenjinCode>();
                     m.facebookCode = f.part.AddComponent<FacebookCode>();
                     m.fixAspectFor2DCamera = f.part.AddComponent<FixAspectFor2DCamera>();
                     // Several fields may share one target, because the check asks only whether
                     // each points inside the copy.
                     m.objectUIButtonDebug0 = m.objectUIButtonDebug1 = m.objectUIButtonDebug2 = f.part;
                     m.objectUIButtonDebug3 = m.objectUIButtonDebug4 = f.part;
                   },
                   [](const MainCode& m) {
                     return std::vector<const Object*>{Get(m.gaCode),
                                                       Get(m.tenjinCode),
                                                       Get(m.facebookCode),
                                                       Get(m.fixAspectFor2DCamera),
                                                       Get(m.objectUIButtonDebug0),
                                                       Get(m.objectUIButtonDebug1),
                                                       Get(m.objectUIButtonDebug2),
                                                       Get(m.objectUIButtonDebug3),
                                                       Get(m.objectUIButtonDebug4)};
                   }});
}

TEST(CloneRefs, CutTriggers) {
  // Written against the base class, so the same pair of lambdas serves all three trigger types; a
  // reference to a derived component converts to it.
  auto aim = [](MeshCutter::Demo::CutTrigger& t, Fixture& f) {
    t._cutter = f.part.AddComponent<MeshCutter::Cutter>();
    t._target = f.part.AddComponent<MeshCutter::CutterTarget>();
  };
  auto fields = [](const MeshCutter::Demo::CutTrigger& t) {
    return std::vector<const Object*>{Get(t._cutter), Get(t._target)};
  };
  Check<MeshCutter::Demo::CutterTest3>({"CutterTest3", aim, fields});
  Check<MeshCutter::Demo::CutterTest>({"CutterTest", aim, fields});
  // This type has references beyond the two inherited ones, so its lambdas call the shared ones
  // first and then add their own. Capturing by reference works because Check finishes before aim
  // and fields go out of scope.
  Check<MeshCutter::Demo::CutterTest2>({"CutterTest2",
                                        [&](MeshCutter::Demo::CutterTest2& t, Fixture& f) {
                                          aim(t, f);
                                          t.objectChara = f.part;
                                          // Fills every element, since an empty one would stop
                                          // Check at the template.
                                          for (auto& b : t.objectBody) b = f.part;
                                        },
                                        [&](const MeshCutter::Demo::CutterTest2& t) {
                                          std::vector<const Object*> out = fields(t);
                                          out.push_back(Get(t.objectChara));
                                          // Elements are listed one by one, so a failure number
                                          // points to the element: 0 and 1 are the inherited
                                          // fields, 2 is objectChara, and objectBody starts at 3.
                                          for (const auto& b : t.objectBody) out.push_back(Get(b));
                                          return out;
                                        }});
}

TEST(CloneRefs, CreateSkinedMeshCollider3) {
  Check<CreateSkinedMeshCollider3>(
      {"CreateSkinedMeshCollider3",
       [](CreateSkinedMeshCollider3& c, Fixture& f) {
         // Both targets are components on the same child, so the copy must find the right
         // component by type and not just the right object.
         c.meshCollider = f.part.AddComponent<MeshCollider>();
         c.skinnedMeshRenderer = f.part.AddComponent<SkinnedMeshRenderer>();
       },
       [](const CreateSkinedMeshCollider3& c) {
         return std::vector<const Object*>{Get(c.meshCollider), Get(c.skinnedMeshRenderer)};
       }});
}
