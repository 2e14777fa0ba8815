/*
 * Implements the scene object's activation and component ownership, and forwards component calls
 * for timers and jobs to Engine. An object owns its components, while its place in the hierarchy
 * comes from its Transform, so active state and slot are found by walking parents. State is always
 * changed first and Engine told afterwards, so hooks see the new values.
 */
#include "core/engine/SceneObject.h"

#include <cxxabi.h>

#include <cstdlib>

#include "core/engine/Engine.h"

namespace core {

namespace {
std::string Demangle(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  // __cxa_demangle allocates with malloc, so the buffer needs free; on failure it is null, which
  // free accepts.
  std::free(name);
  // Game code reads better without the namespace in logs.
  const size_t colon = out.rfind("::");
  return colon == std::string::npos ? out : out.substr(colon + 2);
}
}  // namespace

// The Transform is wired by hand instead of through Attach, so Engine gets no OnAttached call for
// it and it has no cloner. It is the first component, and transform_ is a non-owning shortcut to
// it.
SceneObject::SceneObject(std::string name) : Object(std::move(name)) {
  auto t = std::make_unique<Transform>();
  transform_ = t.get();
  t->owner_ = this;
  t->typeName_ = "Transform";
  components_.push_back(std::move(t));
}

SceneObject::~SceneObject() = default;

bool SceneObject::ActiveInHierarchy() const {
  for (const Transform* t = transform_; t; t = t->Parent())
    if (!t->sceneObject().activeSelf_) return false;
  return true;
}

// Engine hears only about a change in the effective state: under an inactive parent the flag flips
// silently and takes effect when that parent is activated.
void SceneObject::SetActive(bool active) {
  if (active == activeSelf_) return;
  const bool wasActive = ActiveInHierarchy();
  activeSelf_ = active;
  const bool isActive = ActiveInHierarchy();
  if (wasActive == isActive) return;
  if (isActive)
    Engine::OnActivated(*this);
  else
    Engine::OnDeactivated(*this);
}

SceneSlot SceneObject::Slot() const { return transform_->Root().sceneObject().slot_; }

void SceneObject::Attach(std::unique_ptr<Component> component, const std::type_info& type,
                         std::function<std::unique_ptr<Component>(const Component&)> cloner) {
  Component& c = *component;
  c.owner_ = this;
  c.typeName_ = Demangle(type);
  c.cloner_ = std::move(cloner);
  components_.push_back(std::move(component));
  // Comes last because the engine may run hooks that need the owner, the type name and the
  // component's place in the list.
  Engine::OnAttached(c);
}

// ---- Component / Behaviour ----

Transform& Component::transform() const { return owner_->transform(); }

bool Component::IsActiveAndEnabled() const {
  // The owner test must stay first, as the later terms dereference it.
  return owner_ && !destroyRequested_ && IsEnabled() && owner_->Slot() != SceneSlot::Template &&
         owner_->ActiveInHierarchy();
}

void Component::Invoke(const std::string& method, float seconds) { Engine::ScheduleInvoke(*this, method, seconds); }
void Component::CancelInvoke(const std::string& method) { Engine::CancelInvoke(*this, &method); }
void Component::CancelInvoke() { Engine::CancelInvoke(*this, nullptr); }
bool Component::IsInvoking(const std::string& method) const { return Engine::IsInvoking(*this, method); }
JobHandle Component::StartJob(Job job) { return Engine::StartJob(std::move(job), this); }
void Component::StopJob(JobHandle handle) { Engine::StopJob(handle); }
void Component::StopAllJobs() { Engine::StopJobsOf(*this); }

void Behaviour::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Engine::OnBehaviourEnabledChanged(*this);
}

}  // namespace core
