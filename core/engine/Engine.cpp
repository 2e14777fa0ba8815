/*
 * Runs a scene of objects and components frame by frame, with the objects, run list, jobs, timed
 * calls and pending destructions held in one shared state. New components join the run list and
 * get Awake and OnEnable at once, or later if a scene or copy is still being built; Start follows
 * in a later frame. Destruction runs the hooks first, then marks the life token dead and leaves a
 * null slot, so loops by index stay valid. During a frame the removed memory is parked until the
 * closing compaction. Queued work carries a token beside its raw pointer, and the token must be
 * checked before the pointer is followed.
 */
#include "core/engine/Engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "core/engine/Application.h"
#include "core/engine/SceneManager.h"
#include "core/engine/Time.h"
#include "core/log/Log.h"

namespace core {

// A started job. Owned by the engine's job list; its owner lists it too.
struct RunningJob {
  int id;
  Component* owner;  // null for engine-owned jobs
  // Null for engine-owned jobs. The shared token can outlive the owner, so it can be read to find
  // out whether the owner pointer may still be followed.
  std::shared_ptr<LifeToken> ownerToken;
  Job job;
  // EndJob finds its entry through this index, so it has to be renewed whenever the list is
  // compacted.
  size_t slot = 0;             // index in the engine's job list
  bool running = false;        // inside one of its steps now
  bool stopRequested = false;  // stopped while running: ends when the step suspends
};

namespace {

// A timed call waiting for its moment. The due time is in game time, and the sequence number keeps
// calls with equal due times in the order they were scheduled.
struct InvokeEntry {
  Component* component;
  std::shared_ptr<LifeToken> token;
  std::string method;
  double due;
  long seq;
};

// The due time lives on the object (Object::destroyDue_), so a second request
// finds the first without a search.
struct DestroyEntry {
  Object* object;
  bool isComponent;
  std::shared_ptr<LifeToken> token;
};

// Used both for components still waiting for Start and for activations held back in the deferred
// list.
struct PendingStart {
  Component* component;
  std::shared_ptr<LifeToken> token;
};

struct EngineState {
  std::vector<std::unique_ptr<SceneObject>> objects;  // null slots are compacted at the end of a frame
  std::vector<Component*> components;                 // run order; null where destroyed
  std::vector<PendingStart> pendingStart;
  // Destroyed objects and components wait here instead of being freed on the spot, so a hook that
  // destroys its own component during a frame can still return into valid memory.
  std::vector<std::unique_ptr<SceneObject>> graveObjects;
  std::vector<std::unique_ptr<Component>> graveComponents;
  std::vector<InvokeEntry> invokes;
  long invokeSeq = 0;
  std::vector<std::unique_ptr<RunningJob>> jobs;  // start order; null where ended, compacted after each pass
  std::unordered_map<int, RunningJob*> jobsById;
  int nextJobId = 1;
  std::vector<DestroyEntry> destroys;
  std::optional<std::pair<std::string, std::function<void()>>> pendingLoad;
  // Not owned: a system has to be removed before it is destroyed. Registration order is call
  // order.
  std::vector<EngineSystem*> systems;
  float frameTime = 1.0f / 60.0f;
  double accumulator = 0.0;
  size_t holes = 0;  // null slots in objects and components
  // Bumped whenever a component joins or leaves the list.
  uint64_t componentsVersion = 0;
  bool inFrame = false;
  // A depth rather than a flag, because Instantiate can run inside a scene builder or inside the
  // other Instantiate overload. Activation resumes only when the outermost level is left.
  int deferDepth = 0;
  std::vector<PendingStart> deferred;  // activation held back while a scene or copy is built
};

// The state is built on first use, so code that reaches the engine during static initialisation
// finds it ready.
EngineState& S() {
  static EngineState state;
  return state;
}

// Templates fail this test even when active, which is what keeps Awake, OnEnable and owned jobs
// from running on them.
bool RunsHooks(const SceneObject& o) { return o.Alive() && o.Slot() != SceneSlot::Template && o.ActiveInHierarchy(); }

// Pre-order walk of an object and its descendants.
template <typename F>
void Walk(SceneObject& o, F&& f) {
  // The callback runs before the children are read, so children it adds to this object are visited
  // too.
  f(o);
  const auto children = o.transform().Children();  // copy: hooks may reparent
  for (Transform* c : children) Walk(c->sceneObject(), f);
}

}  // namespace

// ---- exceptions ----

void Engine::LogException(const std::string& where, const std::exception_ptr& error) {
  // Rethrowing is how the content of an exception_ptr is reached; the second handler covers thrown
  // values that do not derive from std::exception.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Log::Error(fmt::format("{}: {}", where, e.what()));
  } catch (...) {
    Log::Error(fmt::format("{}: unknown exception", where));
  }
}

void Engine::SafeCall(Component& component, const char* hook, const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    LogException(fmt::format("Exception in {}.{} on \"{}\"", component.TypeName(), hook,
                             component.owner_ ? component.owner_->Name() : std::string("?")),
                 std::current_exception());
  }
}

// The hook name is used twice: as the method to call and, turned into text, as the name shown in
// the log if it throws.
#define RAGSLICE_HOOK(component, name, ...) Engine::SafeCall((component), #name, [&] { (component).name(__VA_ARGS__); })

// Helpers that reach the private state of objects and components.
struct EngineInternals {
  // Brings a component to its enabled state and can be called repeatedly: awoken_ limits Awake to
  // one run, and enabledCalled_ pairs OnEnable with OnDisable. A disabled Behaviour on an active
  // object still gets Awake, but no OnEnable until it is switched on.
  static void ActivateComponent(Component& c) {
    SceneObject& o = c.sceneObject();
    if (!RunsHooks(o) || !c.Alive()) return;
    if (!c.awoken_) {
      // Set before the hook, so that an Awake which causes another activation of this component
      // does not run itself again.
      c.awoken_ = true;
      RAGSLICE_HOOK(c, Awake);
      // Awake may have destroyed the component or deactivated its object; OnEnable must not follow
      // then.
      if (!c.Alive() || !RunsHooks(o)) return;
    }
    if (c.IsEnabled() && !c.enabledCalled_) {
      c.enabledCalled_ = true;
      RAGSLICE_HOOK(c, OnEnable);
    }
  }

  // Does nothing unless OnEnable ran earlier, so callers need not know the current state. The flag
  // is cleared first, which stops a nested call from running OnDisable twice.
  static void DeactivateComponent(Component& c) {
    if (c.enabledCalled_) {
      c.enabledCalled_ = false;
      RAGSLICE_HOOK(c, OnDisable);
    }
  }

  template <typename F>
  static void ForEachRunning(F&& f) {
    // Walks by index because hooks may add components and make the vector reallocate. A component
    // destroyed by an earlier hook shows up as a null slot and is skipped.
    EngineState& s = S();
    const size_t n = s.components.size();  // added during the walk: next frame
    for (size_t i = 0; i < n; ++i) {
      Component* c = s.components[i];
      if (c && c->started_ && c->IsActiveAndEnabled()) f(*c);
    }
  }

  static void RunStarts() {
    EngineState& s = S();
    // The list is taken out first, so components that a Start hook adds go to a fresh list and do
    // not disturb this loop.
    auto pending = std::move(s.pendingStart);
    s.pendingStart.clear();
    std::vector<PendingStart> keep;
    for (auto& p : pending) {
      if (!p.token->alive || p.component->started_) continue;
      Component& c = *p.component;
      // Start waits for a frame later than the one the component was added in. Added during Update
      // of frame 5, it starts in frame 6; added in FixedUpdate of frame 6, it waits for frame 7.
      // Inactive or disabled components stay queued and are tried again each frame.
      if (c.addedFrame_ >= Time::frameCount_ || !c.IsActiveAndEnabled() || !c.awoken_) {
        keep.push_back(p);
        continue;
      }
      c.started_ = true;
      RAGSLICE_HOOK(c, Start);
    }
    // Entries that were held over stay ahead of those added while the hooks ran.
    keep.insert(keep.end(), s.pendingStart.begin(), s.pendingStart.end());
    s.pendingStart = std::move(keep);
  }

  // Due calls are taken off the list before the first one runs, so a method may schedule new calls
  // freely. One that invokes itself with a delay of 0 therefore runs again in the next frame, not
  // endlessly in this one.
  static void RunInvokes() {
    EngineState& s = S();
    const double now = Time::time_;
    std::vector<InvokeEntry> due;
    std::erase_if(s.invokes, [&](const InvokeEntry& e) {
      if (e.due > now + 1e-9) return false;
      // The counter lives in the component, so it may be touched only while the token says the
      // component exists.
      if (e.token->alive) --e.component->pendingInvokes_;
      due.push_back(e);
      return true;
    });
    // Runs the calls by due time rather than by list position: one due at 1.2 goes before one due
    // at 1.3, even if it was scheduled later.
    std::sort(due.begin(), due.end(), [](const InvokeEntry& a, const InvokeEntry& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    for (const InvokeEntry& e : due) {
      // An earlier call in this batch may have destroyed the component.
      if (!e.token->alive) continue;
      auto it = e.component->invokables_.find(e.method);
      if (it == e.component->invokables_.end()) continue;
      Component& c = *e.component;
      Engine::SafeCall(c, e.method.c_str(), [&] { it->second(c); });
    }
  }

  // Follows nested jobs to the innermost one. That coroutine is the one to resume, and its promise
  // says what the whole chain is waiting for.
  static Job::Handle Leaf(Job::Handle h) {
    while (h.promise().child) h = h.promise().child;
    return h;
  }

  // The token is tested before the owner is followed, since a dead owner may already be freed. An
  // inactive object counts as gone, while a merely disabled Behaviour keeps its jobs.
  static bool OwnerGone(const RunningJob& j) {
    if (!j.owner) return false;
    return !j.ownerToken->alive || !RunsHooks(j.owner->sceneObject());
  }

  // Ends a job: O(jobs of its owner). A job inside its own step only gets
  // marked, and ends when that step suspends.
  static void EndJob(RunningJob& j) {
    // A coroutine may be destroyed only while it is suspended, so a job that stops itself has to
    // finish its current step first.
    if (j.running) {
      j.stopRequested = true;
      return;
    }
    EngineState& s = S();
    if (j.owner && j.ownerToken->alive) std::erase(j.owner->jobs_, &j);
    s.jobsById.erase(j.id);
    // Out of the list first: destroying the coroutine may run code that starts or stops jobs.
    std::unique_ptr<RunningJob> dead = std::move(s.jobs[j.slot]);
    dead.reset();
  }

  static void ResumeJob(RunningJob& j) {
    // While this flag is set, EndJob only marks the job, which keeps j valid when the step stops
    // its own job. It must be cleared before the EndJob calls below, or they would only mark it as
    // well.
    j.running = true;
    Leaf(j.job.GetHandle()).resume();
    j.running = false;
    Job::Handle root = j.job.GetHandle();
    // Completion and errors are read from the outermost coroutine, because a finished child does
    // not mean the job is over.
    if (root.done()) {
      if (root.promise().error) {
        const std::string who =
            j.owner && j.ownerToken->alive
                ? fmt::format("Exception in job of {} on \"{}\"", j.owner->TypeName(), j.owner->sceneObject().Name())
                : std::string("Exception in job");
        Engine::LogException(who, root.promise().error);
      }
      EndJob(j);
    } else if (j.stopRequested) {
      EndJob(j);
    }
  }

  // One pass over the jobs started before it, in start order, resuming those whose
  // innermost wait satisfies `ready`; jobs started during the pass wait for the next.
  template <typename Ready>
  static void StepJobs(Ready&& ready) {
    EngineState& s = S();
    const size_t n = s.jobs.size();
    for (size_t i = 0; i < n; ++i) {
      RunningJob* j = s.jobs[i].get();  // re-read: a step may start jobs and grow the list
      if (!j) continue;
      // Checked before the wait, so a job whose owner is gone ends in this pass even if its wait
      // has years to run.
      if (OwnerGone(*j)) {
        EndJob(*j);
        continue;
      }
      if (ready(Leaf(j->job.GetHandle()).promise())) ResumeJob(*j);
    }
    CompactJobs();
  }

  // Closes the gaps and renumbers the slots. It must not run inside a pass of StepJobs, where
  // moving entries would make the index skip jobs.
  static void CompactJobs() {
    EngineState& s = S();
    std::erase(s.jobs, nullptr);
    for (size_t i = 0; i < s.jobs.size(); ++i) s.jobs[i]->slot = i;
  }

  // Collects what is due and then destroys it, so a Destroy requested from an OnDestroy hook waits
  // for the next round even with no delay.
  static void RunDestructions() {
    EngineState& s = S();
    const double now = Time::time_;
    std::vector<DestroyEntry> due;
    std::erase_if(s.destroys, [&](const DestroyEntry& e) {
      // Already destroyed by other means; the entry is dropped before its object pointer is read.
      if (!e.token->alive) return true;
      if (e.object->destroyDue_ > now + 1e-9) return false;
      due.push_back(e);
      return true;
    });
    for (const DestroyEntry& e : due) {
      // Destroying one entry can take others with it, for example an object and then one of its
      // own components.
      if (!e.token->alive) continue;
      if (e.isComponent)
        DestroyComponentNow(*static_cast<Component*>(e.object));
      else
        DestroyObjectNow(*static_cast<SceneObject*>(e.object));
    }
  }

  static void DoSceneLoad(const std::string& name, const std::function<void()>& builder) {
    EngineState& s = S();
    // The roots are gathered first because destruction changes the object list. Only roots in the
    // Loaded slot go, together with their children, so persistent objects and templates survive
    // the load.
    std::vector<SceneObject*> roots;
    for (auto& o : s.objects)
      if (o && o->Alive() && !o->transform().Parent() && o->slot_ == SceneSlot::Loaded) roots.push_back(o.get());
    for (SceneObject* r : roots)
      if (r->Alive()) DestroyObjectNow(*r);
    SceneManager::SetActiveSceneName(name);
    Log::Info(fmt::format("scene \"{}\" loaded", name));
    // Holds back Awake and OnEnable until the builder is finished, so the first Awake can already
    // find the whole scene.
    ++s.deferDepth;
    try {
      builder();
    } catch (...) {
      // A failed builder is logged and what it had built so far stays and is activated.
      Engine::LogException(fmt::format("Exception while building scene \"{}\"", name), std::current_exception());
    }
    --s.deferDepth;
    FlushDeferred();
  }

  // Frees the parked objects and closes the gaps, then rewrites the stored indices. Destruction
  // finds its slot through those indices, so they have to match the vectors again before anything
  // else is destroyed.
  static void Compact() {
    EngineState& s = S();
    s.graveObjects.clear();
    s.graveComponents.clear();
    s.holes = 0;
    std::erase(s.objects, nullptr);
    for (size_t i = 0; i < s.objects.size(); ++i) s.objects[i]->storeIndex_ = i;
    std::erase(s.components, nullptr);
    for (size_t i = 0; i < s.components.size(); ++i) s.components[i]->runIndex_ = i;
  }

  // Outside a frame a destruction frees its objects at once; the store's null
  // slots are squeezed out only once they are as many as the live entries, so a
  // run of DestroyImmediate calls costs O(1) each, amortised.
  static void CompactOutsideFrame() {
    EngineState& s = S();
    // The sizes include the null slots, so this asks whether at least half of all slots are empty.
    // With 10 object and 30 component slots, the 20th hole triggers the compaction.
    if (s.holes * 2 >= s.objects.size() + s.components.size()) {
      Compact();
    } else {
      s.graveObjects.clear();
      s.graveComponents.clear();
    }
  }

  // Ends every job without running it on (Engine::Reset).
  static void ClearJobs() {
    EngineState& s = S();
    // Owners hold raw pointers to these jobs, so their lists are emptied before the jobs are
    // freed.
    for (auto& j : s.jobs)
      if (j && j->owner && j->ownerToken->alive) j->owner->jobs_.clear();
    s.jobsById.clear();
    s.jobs.clear();
  }

  // The object sits on the heap, so the returned reference stays valid when the vector grows.
  static SceneObject& NewObject(std::string name, SceneSlot slot) {
    EngineState& s = S();
    auto o = std::make_unique<SceneObject>(std::move(name));
    SceneObject& ref = *o;
    ref.slot_ = slot;
    ref.storeIndex_ = s.objects.size();
    s.objects.push_back(std::move(o));
    return ref;
  }

  // Takes the component off the run list by emptying its slot. The check skips a component that
  // was never given a slot, whose index is still the largest size_t, so no hole is counted for it.
  // The token dies either way, which voids any queued entries.
  static void ForgetComponent(Component& c) {
    EngineState& s = S();
    if (c.runIndex_ < s.components.size() && s.components[c.runIndex_] == &c) {
      s.components[c.runIndex_] = nullptr;
      ++s.holes;
      ++s.componentsVersion;
    }
    c.Token()->alive = false;
  }

  // The hooks run while the component is still alive and attached. Its jobs and timed calls end
  // next, and only then is it forgotten and moved out of its object. OnDestroy is skipped if Awake
  // never ran.
  static void DestroyComponentNow(Component& c) {
    if (!c.Alive() || c.destroyRequested_) return;
    // Set before the hooks, so an OnDisable or OnDestroy that destroys this component again
    // returns at once.
    c.destroyRequested_ = true;
    DeactivateComponent(c);
    if (c.awoken_) RAGSLICE_HOOK(c, OnDestroy);
    Engine::StopJobsOf(c);
    Engine::CancelInvoke(c, nullptr);
    SceneObject& o = c.sceneObject();
    auto it = std::find_if(o.components_.begin(), o.components_.end(),
                           [&](const std::unique_ptr<Component>& p) { return p.get() == &c; });
    ForgetComponent(c);
    if (it != o.components_.end()) {
      S().graveComponents.push_back(std::move(*it));
      o.components_.erase(it);
    }
    if (!S().inFrame) CompactOutsideFrame();
  }

  // Works in passes over the whole tree: OnDisable everywhere, then OnDestroy, then jobs, calls
  // and tokens. A hook can thus still reach the parents, children and siblings that are going with
  // it. Objects already being destroyed are left to the call that began it.
  static void DestroyObjectNow(SceneObject& root) {
    if (!root.Alive() || root.destroyRequested_) return;
    EngineState& s = S();
    std::vector<SceneObject*> tree;
    Walk(root, [&](SceneObject& o) {
      if (!o.destroyRequested_) tree.push_back(&o);
    });
    for (SceneObject* o : tree) o->destroyRequested_ = true;
    for (SceneObject* o : tree)
      for (auto& c : o->components_)
        if (c.get() != o->transform_) DeactivateComponent(*c);
    for (SceneObject* o : tree)
      for (auto& c : o->components_)
        if (c.get() != o->transform_) {
          c->destroyRequested_ = true;
          if (c->awoken_) RAGSLICE_HOOK(*c, OnDestroy);
        }
    for (SceneObject* o : tree)
      for (auto& c : o->components_) {
        Engine::StopJobsOf(*c);
        Engine::CancelInvoke(*c, nullptr);
        ForgetComponent(*c);
      }
    // Only the top of the tree is unlinked, since the links below it lead to objects that are
    // going as well.
    if (Transform* parent = root.transform().Parent()) parent->RemoveChild(&root.transform());
    root.transform().parent_ = nullptr;
    for (SceneObject* o : tree) {
      o->Token()->alive = false;
      auto& slot = s.objects[o->storeIndex_];
      if (slot.get() == o) {
        s.graveObjects.push_back(std::move(slot));
        ++s.holes;
      }
    }
    if (!s.inFrame) CompactOutsideFrame();
  }

  // A negative destroyDue_ means no request yet. Destroy with delay 5 at time 10 gives 15; a
  // second request at time 11 with delay 1 lowers it to 12 without a new entry. A negative delay
  // counts as 0.
  static void ScheduleDestroy(Object& object, bool isComponent, float delay) {
    const double due = Time::time_ + std::max(0.0f, delay);
    if (object.destroyDue_ >= 0.0) {
      object.destroyDue_ = std::min(object.destroyDue_, due);  // the earliest request wins
      return;
    }
    object.destroyDue_ = due;
    S().destroys.push_back({&object, isComponent, object.Token()});
  }

  // Copies one object and recurses into its children, filling the map and the list of copies. It
  // neither registers nor activates the components; Instantiate does that once the tree is
  // complete. The copy goes into the Loaded slot even when the original is a template, which is
  // how templates yield live objects.
  static SceneObject& CloneTree(const SceneObject& original, Transform* parent, CloneMap& map,
                                std::vector<Component*>& copies) {
    SceneObject& copy = NewObject(original.Name(), SceneSlot::Loaded);
    map.Add(&original, &copy);
    // The component loop below skips transforms, so they need an entry of their own for references
    // to a Transform to be remapped.
    map.Add(&original.transform(), &copy.transform());
    copy.tag_ = original.tag_;
    copy.layer_ = original.layer_;
    copy.activeSelf_ = original.activeSelf_;
    if (parent) {
      copy.transform_->parent_ = parent;
      parent->AddChild(copy.transform_);
    }
    Transform& t = copy.transform();
    t.localPosition_ = original.transform().localPosition_;
    t.localRotation_ = original.transform().localRotation_;
    t.localScale_ = original.transform().localScale_;
    for (const auto& c : original.components_) {
      if (c.get() == original.transform_ || c->destroyRequested_) continue;
      // Without a cloner the component is left out of the copy, and the rest of the object is
      // still copied.
      if (!c->cloner_) {
        Log::Warning(fmt::format("Instantiate: {} on \"{}\" cannot be copied", c->TypeName(), original.Name()));
        continue;
      }
      std::unique_ptr<Component> cc = c->cloner_(*c);
      cc->owner_ = &copy;
      cc->typeName_ = c->typeName_;
      cc->cloner_ = c->cloner_;
      // Written straight to the field: a disabled original gives a disabled copy, and no enable
      // hook runs while the tree is half built.
      if (auto* b = dynamic_cast<Behaviour*>(cc.get())) b->enabled_ = static_cast<const Behaviour&>(*c).enabled_;
      Component& ref = *cc;
      copy.components_.push_back(std::move(cc));
      map.Add(c.get(), &ref);
      copies.push_back(&ref);
    }
    for (Transform* child : original.transform().Children())
      if (!child->sceneObject().destroyRequested_) CloneTree(child->sceneObject(), copy.transform_, map, copies);
    return copy;
  }

  static void FlushDeferred() {
    EngineState& s = S();
    // Still inside an outer build; that level flushes the list later.
    if (s.deferDepth > 0) return;
    // Taken out first, because an Awake may instantiate further objects, which fill and flush the
    // list themselves. A component listed twice does no harm, as ActivateComponent repeats neither
    // hook.
    auto list = std::move(s.deferred);
    s.deferred.clear();
    for (auto& p : list)
      if (p.token->alive) ActivateComponent(*p.component);
  }
};

// ---- lifecycle notifications ----

void Engine::OnAttached(Component& c) {
  // Registers the component before activating it. Awake may destroy the component at once, and
  // that needs its slot in the run list to be known.
  EngineState& s = S();
  c.addedFrame_ = Time::frameCount_;
  c.runIndex_ = s.components.size();
  s.components.push_back(&c);
  ++s.componentsVersion;
  s.pendingStart.push_back({&c, c.Token()});
  if (s.deferDepth > 0)
    s.deferred.push_back({&c, c.Token()});
  else
    EngineInternals::ActivateComponent(c);
}

void Engine::OnActivated(SceneObject& object) {
  EngineState& s = S();
  Walk(object, [&](SceneObject& o) {
    // The size is read again each round because Awake may add components to this same object.
    for (size_t i = 0; i < o.components_.size(); ++i) {
      Component* c = o.components_[i].get();
      if (c == o.transform_) continue;
      if (s.deferDepth > 0)
        s.deferred.push_back({c, c->Token()});
      else
        EngineInternals::ActivateComponent(*c);
    }
  });
}

void Engine::OnDeactivated(SceneObject& object) {
  Walk(object, [&](SceneObject& o) {
    for (size_t i = 0; i < o.components_.size(); ++i) {
      Component* c = o.components_[i].get();
      if (c == o.transform_) continue;
      EngineInternals::DeactivateComponent(*c);
      // Jobs end here for good and do not resume on reactivation. Timed calls are kept and still
      // fire while the object is inactive.
      StopJobsOf(*c);
    }
  });
}

void Engine::OnBehaviourEnabledChanged(Behaviour& b) {
  // On an inactive object the flag alone changes; OnActivated acts on it when the object becomes
  // active.
  if (!RunsHooks(b.sceneObject())) return;
  if (b.enabled())
    EngineInternals::ActivateComponent(b);
  else
    EngineInternals::DeactivateComponent(b);
}

// ---- frame ----

void Engine::SetFrameTime(float seconds) { S().frameTime = seconds; }
float Engine::FrameTime() { return S().frameTime; }
void Engine::AddSystem(EngineSystem& system) {
  // Adding a system twice has no effect, so it is not stepped or rendered twice per frame.
  auto& v = S().systems;
  if (std::find(v.begin(), v.end(), &system) == v.end()) v.push_back(&system);
}
void Engine::RemoveSystem(EngineSystem& system) { std::erase(S().systems, &system); }
bool Engine::InFrame() { return S().inFrame; }

// Advances the world by one frame; the order of the phases is what components rely on. The system
// list is copied before each loop, so a system may add or remove systems from within its callback.
void Engine::Frame() {
  EngineState& s = S();
  s.inFrame = true;

  // 1. time
  ++Time::frameCount_;
  Time::unscaledDeltaTime_ = s.frameTime;
  Time::deltaTime_ = s.frameTime * Time::timeScale_;
  Time::time_ += Time::deltaTime_;
  Time::unscaledTime_ += s.frameTime;

  // 2. fixed steps
  s.accumulator = std::min(s.accumulator + Time::deltaTime_, 1.0 / 3.0);
  // With frames of 1/60 s and a step of 0.02, the accumulator reaches 0.0167, then 0.0333, which
  // gives one step and leaves 0.0133: five steps in six frames. The small tolerance keeps rounding
  // from delaying the sixth frame's step. The cap of 1/3 s allows at most 16 such steps after a
  // long frame.
  const double step = Time::fixedDeltaTime_;
  while (step > 0.0 && s.accumulator + 1e-7 >= step) {
    s.accumulator -= step;
    Time::fixedTime_ += step;
    Time::inFixedStep_ = true;
    EngineInternals::ForEachRunning([](Component& c) { RAGSLICE_HOOK(c, FixedUpdate); });
    for (EngineSystem* sys : std::vector<EngineSystem*>(s.systems)) sys->FixedStep(static_cast<float>(step));
    Time::inFixedStep_ = false;
  }

  // 3. input
  for (EngineSystem* sys : std::vector<EngineSystem*>(s.systems)) sys->LatchInput();

  // 4. Start, Update
  EngineInternals::RunStarts();
  // Runs after the Start pass, so a component gets its first Update in the same frame as its
  // Start.
  EngineInternals::ForEachRunning([](Component& c) { RAGSLICE_HOOK(c, Update); });

  // 5. Invokes, jobs
  EngineInternals::RunInvokes();
  const int frame = Time::frameCount_;
  const double now = Time::time_;
  EngineInternals::StepJobs([&](const Job::promise_type& p) {
    // A wait stamped with the current frame is passed over: stamped in frame 7, it can end in
    // frame 8 at the earliest. The end-of-frame pass below accepts the current frame instead.
    if (p.waitFrame >= frame) return false;
    if (p.wait == JobWait::NextFrame) return true;
    return p.wait == JobWait::Seconds && now + 1e-9 >= p.resumeAt;
  });

  // 6. LateUpdate
  EngineInternals::ForEachRunning([](Component& c) { RAGSLICE_HOOK(c, LateUpdate); });

  // 7. rendering
  for (EngineSystem* sys : std::vector<EngineSystem*>(s.systems)) sys->Render();

  // 8. end of frame
  EngineInternals::StepJobs(
      [&](const Job::promise_type& p) { return p.wait == JobWait::EndOfFrame && p.waitFrame <= frame; });
  // Comes after rendering, so an object destroyed with no delay during Update still gets
  // LateUpdate and is drawn once more.
  EngineInternals::RunDestructions();
  if (s.pendingLoad) {
    // Moved out and cleared before it runs, so the builder may request another load, which then
    // happens at the end of the next frame.
    auto load = std::move(*s.pendingLoad);
    s.pendingLoad.reset();
    EngineInternals::DoSceneLoad(load.first, load.second);
  }
  EngineInternals::Compact();
  s.inFrame = false;
}

void Engine::RunFrames(int count) {
  for (int i = 0; i < count; ++i) Frame();
}

// ---- objects ----

SceneObject& Engine::CreateObject(std::string name, Transform* parent) {
  SceneObject& o = EngineInternals::NewObject(std::move(name), SceneSlot::Loaded);
  if (parent) o.transform().SetParent(parent, false);
  return o;
}

SceneObject& Engine::CreateTemplate(std::string name) {
  return EngineInternals::NewObject(std::move(name), SceneSlot::Template);
}

void Engine::Destroy(SceneObject& object, float delay) { EngineInternals::ScheduleDestroy(object, false, delay); }
// The transform is part of what an object is, and the hierarchy code reads it without a check, so
// removing it alone is refused.
void Engine::Destroy(Component& component, float delay) {
  if (&component == &component.transform())
    throw std::invalid_argument("Destroy: a Transform cannot be removed; destroy its object");
  EngineInternals::ScheduleDestroy(component, true, delay);
}
void Engine::DestroyImmediate(SceneObject& object) { EngineInternals::DestroyObjectNow(object); }
void Engine::DestroyImmediate(Component& component) { EngineInternals::DestroyComponentNow(component); }

void Engine::DontDestroyOnLoad(SceneObject& object) {
  // Scene loading looks only at the slot of the root, so marking the root keeps the whole
  // hierarchy. Templates are left as they are because a load spares them anyway.
  SceneObject& root = object.transform().Root().sceneObject();
  if (root.slot_ != SceneSlot::Template) root.slot_ = SceneSlot::Persistent;
}

SceneObject& Engine::Instantiate(const SceneObject& original, Transform* parent) {
  EngineState& s = S();
  CloneMap map;
  std::vector<Component*> copies;
  // Holds back activation while the tree is copied, registered and re-aimed, so the first Awake
  // sees finished references.
  ++s.deferDepth;
  SceneObject& copy = EngineInternals::CloneTree(original, parent, map, copies);
  copy.SetName(original.Name() + "(Clone)");
  // Without a parent, local and world pose are the same. An original at local x 1 under an
  // unrotated, unscaled parent at x 10 gives a copy at x 11. Under a given parent the copy keeps
  // the original's local pose.
  if (!parent) {
    // A root copy takes the original's world pose.
    copy.transform().localPosition_ = original.transform().Position();
    copy.transform().localRotation_ = original.transform().Rotation();
    copy.transform().localScale_ = original.transform().LossyScale();
  }
  for (Component* c : copies) {
    c->addedFrame_ = Time::frameCount_;
    c->runIndex_ = s.components.size();
    s.components.push_back(c);
    ++s.componentsVersion;
    s.pendingStart.push_back({c, c->Token()});
    s.deferred.push_back({c, c->Token()});
  }
  // Runs only after the whole tree is in the map, so a component may refer to one copied later
  // than itself.
  for (Component* c : copies) SafeCall(*c, "OnCloned", [&] { c->OnCloned(map); });
  --s.deferDepth;
  EngineInternals::FlushDeferred();
  return copy;
}

SceneObject& Engine::Instantiate(const SceneObject& original, Vec3 position, Quat rotation, Transform* parent) {
  EngineState& s = S();
  ++s.deferDepth;  // place the copy before its Awake runs
  // The inner call ends with a flush of its own, but the depth is still above zero there, so it
  // returns without waking anything.
  SceneObject& copy = Instantiate(original, parent);
  copy.transform().SetPositionAndRotation(position, rotation);
  --s.deferDepth;
  EngineInternals::FlushDeferred();
  return copy;
}

// Returns a snapshot that includes inactive objects, so callers may create objects while going
// through it.
std::vector<SceneObject*> Engine::AllObjects() {
  std::vector<SceneObject*> out;
  for (auto& o : S().objects)
    if (o && o->Alive() && !o->destroyRequested_ && o->Slot() != SceneSlot::Template) out.push_back(o.get());
  return out;
}

// The list itself, null slots included: callers have to skip those, and adding a component may
// move the storage.
const std::vector<Component*>& Engine::AllComponents() { return S().components; }

// Lets callers such as ComponentList keep a result until the set of components changes. Switching
// a component on or off does not change it, so activity has to be tested separately.
uint64_t Engine::ComponentsVersion() { return S().componentsVersion; }

// A plain name matches an active object at any depth. For "/a/b/c" the leading slash is dropped, a
// root named "a" is looked for, and "b/c" is resolved below it. If that fails, the search goes on
// with the next root of that name.
SceneObject* Find(std::string_view nameOrPath) {
  if (!nameOrPath.empty() && nameOrPath.front() == '/') nameOrPath.remove_prefix(1);
  const size_t slash = nameOrPath.find('/');
  for (SceneObject* o : Engine::AllObjects()) {
    if (slash == std::string_view::npos) {
      if (o->Name() == nameOrPath && o->ActiveInHierarchy()) return o;
    } else if (!o->transform().Parent() && o->ActiveSelf() && o->Name() == nameOrPath.substr(0, slash)) {
      if (Transform* t = o->transform().Find(nameOrPath.substr(slash + 1))) return &t->sceneObject();
    }
  }
  return nullptr;
}

SceneObject* FindWithTag(std::string_view tag) {
  for (SceneObject* o : Engine::AllObjects())
    if (o->CompareTag(tag) && o->ActiveInHierarchy()) return o;
  return nullptr;
}

std::vector<SceneObject*> FindObjectsWithTag(std::string_view tag) {
  std::vector<SceneObject*> out;
  for (SceneObject* o : Engine::AllObjects())
    if (o->CompareTag(tag) && o->ActiveInHierarchy()) out.push_back(o);
  return out;
}

// ---- invokes ----

void Engine::ScheduleInvoke(Component& component, const std::string& method, float seconds) {
  // Checked here so that a misspelt name fails at the call and not silently when it falls due. The
  // delay counts game time: at a time scale of 0.5, 2 seconds take about 4 unscaled ones.
  if (!component.invokables_.count(method))
    throw std::invalid_argument(fmt::format("Invoke: {} has no method \"{}\"", component.TypeName(), method));
  EngineState& s = S();
  s.invokes.push_back({&component, component.Token(), method, Time::time_ + std::max(0.0f, seconds), s.invokeSeq++});
  ++component.pendingInvokes_;
}

// A null method cancels all calls of the component. The counter must match the number of its
// entries, since it decides whether the list is searched at all.
void Engine::CancelInvoke(const Component& component, const std::string* method) {
  if (component.pendingInvokes_ == 0) return;
  Component& c = const_cast<Component&>(component);
  std::erase_if(S().invokes, [&](const InvokeEntry& e) {
    if (e.component != &component || (method && e.method != *method)) return false;
    --c.pendingInvokes_;
    return true;
  });
}

bool Engine::IsInvoking(const Component& component, const std::string& method) {
  if (component.pendingInvokes_ == 0) return false;
  for (const InvokeEntry& e : S().invokes)
    if (e.component == &component && e.method == method && e.token->alive) return true;
  return false;
}

// ---- jobs ----

JobHandle Engine::StartJob(Job job, Component* owner) {
  EngineState& s = S();
  // A job with nothing left to run is not registered and yields a default handle.
  if (job.Done()) return {};
  if (owner && !RunsHooks(owner->sceneObject())) {
    Log::Warning(fmt::format("StartJob: \"{}\" is inactive; the job of {} was not started", owner->sceneObject().Name(),
                             owner->TypeName()));
    return {};
  }
  // The counter only goes up, and Reset does not restart it, so an old handle does not match a
  // newer job.
  const int id = s.nextJobId++;
  auto running = std::make_unique<RunningJob>(
      RunningJob{id, owner, owner ? owner->Token() : nullptr, std::move(job), s.jobs.size()});
  RunningJob& j = *running;
  s.jobs.push_back(std::move(running));
  s.jobsById.emplace(id, &j);
  if (owner) owner->jobs_.push_back(&j);
  // The job is in all lists before its first step, so that step can already be stopped through its
  // owner. It may also finish here and be freed, so only the id is used afterwards.
  EngineInternals::ResumeJob(j);
  return {id};
}

void Engine::StopJob(JobHandle handle) {
  EngineState& s = S();
  auto it = s.jobsById.find(handle.id);
  if (it != s.jobsById.end()) EngineInternals::EndJob(*it->second);
}

void Engine::StopJobsOf(const Component& owner) {
  if (owner.jobs_.empty()) return;
  // A copy: ending a job takes it off the owner's list.
  const std::vector<RunningJob*> jobs = owner.jobs_;
  for (RunningJob* j : jobs) EngineInternals::EndJob(*j);
}

// Counts the map because the job list may hold null slots.
int Engine::RunningJobCount() { return static_cast<int>(S().jobsById.size()); }

// ---- scenes ----

void Engine::RequestSceneLoad(std::string name, std::function<void()> builder) {
  // Replaces a request that is still waiting, so the last one made in a frame wins.
  S().pendingLoad.emplace(std::move(name), std::move(builder));
}

bool Engine::SceneLoadPending() { return S().pendingLoad.has_value(); }

void Engine::LoadSceneNow(const std::string& name, const std::function<void()>& builder) {
  EngineInternals::DoSceneLoad(name, builder);
  // Inside a frame the compaction is left to the end of Frame, because a walk over the components
  // may be in progress.
  if (!S().inFrame) EngineInternals::Compact();
}

// Returns the engine to its starting state. Unlike a scene load, it also destroys persistent
// objects and templates, while registered systems stay.
void Engine::Reset() {
  EngineState& s = S();
  s.pendingLoad.reset();
  s.destroys.clear();
  s.invokes.clear();
  EngineInternals::ClearJobs();
  std::vector<SceneObject*> roots;
  for (auto& o : s.objects)
    if (o && o->Alive() && !o->transform().Parent()) roots.push_back(o.get());
  const bool wasInFrame = s.inFrame;
  // Makes destruction park the objects instead of freeing them, so the roots collected above can
  // still be asked whether they are alive.
  s.inFrame = true;
  for (SceneObject* r : roots)
    if (r->Alive()) EngineInternals::DestroyObjectNow(*r);
  s.inFrame = wasInFrame;
  // Done a second time because the OnDisable and OnDestroy hooks just run may have started jobs or
  // scheduled calls.
  EngineInternals::ClearJobs();
  s.invokes.clear();
  s.graveObjects.clear();
  s.graveComponents.clear();
  s.holes = 0;
  s.objects.clear();
  s.components.clear();
  // Raised rather than set back to zero, so a list cached before the reset cannot mistake its old
  // version for the current one.
  ++s.componentsVersion;
  s.pendingStart.clear();
  s.deferred.clear();
  s.deferDepth = 0;
  s.accumulator = 0.0;
  s.frameTime = 1.0f / 60.0f;
  Time::deltaTime_ = Time::unscaledDeltaTime_ = 0.0f;
  Time::fixedDeltaTime_ = 0.02f;
  Time::timeScale_ = 1.0f;
  Time::time_ = Time::fixedTime_ = Time::unscaledTime_ = 0.0;
  Time::frameCount_ = 0;
  Time::inFixedStep_ = false;
  SceneManager::Clear();
  Assets::Clear();
  Application::Reset();
  // Systems are told last, when objects, time and settings are already back at their starting
  // values.
  for (EngineSystem* sys : std::vector<EngineSystem*>(s.systems)) sys->OnEngineReset();
}

}  // namespace core
