/*
 * Holds the start and stop queues as function-local statics, whose accessors first hook a reset
 * into the engine. Pushed jobs wait here until the updater drains them. It handles starts before
 * stops, so a job pushed and stopped within one frame still runs its first step.
 */
#include "slicing/EnumeratorExecuteManager.h"

#include <cassert>
#include <stdexcept>

#include "core/engine/Engine.h"
#include "slicing/EnumeratorExecuteUpdater.h"

namespace MeshCutter::Demo {

namespace {

// Jobs queued in one run or test must not start in the next.
class QueueReset final : public core::EngineSystem {
 public:
  void OnEngineReset() override { EnumeratorExecuteManager::Clear(); }
};

void EnsureQueueReset() {
  // Static, so it outlives the call; the flag keeps repeated accessor calls from adding it again.
  static QueueReset system;
  static bool added = false;
  if (!added) {
    core::Engine::AddSystem(system);
    added = true;
  }
}

}  // namespace

std::queue<EnumeratorPtr>& EnumeratorExecuteManager::Queue() {
  EnsureQueueReset();
  static std::queue<EnumeratorPtr> queue;
  return queue;
}

std::queue<EnumeratorPtr>& EnumeratorExecuteManager::StopQueue() {
  EnsureQueueReset();
  static std::queue<EnumeratorPtr> queue;
  return queue;
}

void EnumeratorExecuteManager::Push(EnumeratorPtr job) {
  // Checked first, so a null job neither creates the updater nor enters the queue.
  if (!job) throw std::invalid_argument("EnumeratorExecuteManager.Push: no job");
  EnumeratorExecuteUpdater::Instance();
  Queue().push(std::move(job));
}

EnumeratorPtr EnumeratorExecuteManager::Push(core::Job job) {
  auto enumerator = std::make_shared<Enumerator>(std::move(job));
  Push(enumerator);
  return enumerator;
}

EnumeratorPtr EnumeratorExecuteManager::Pop() {
  assert(!Queue().empty() && "EnumeratorExecuteManager.Pop: callers check IsAny first");
  // Moved out first, because pop() destroys the front element.
  EnumeratorPtr job = std::move(Queue().front());
  Queue().pop();
  return job;
}

bool EnumeratorExecuteManager::IsAny() { return !Queue().empty(); }

void EnumeratorExecuteManager::PushStop(EnumeratorPtr job) {
  if (!job) throw std::invalid_argument("EnumeratorExecuteManager.PushStop: no job");
  StopQueue().push(std::move(job));
}

EnumeratorPtr EnumeratorExecuteManager::PopStop() {
  // With NDEBUG the assert is gone and front() on an empty queue is undefined.
  assert(!StopQueue().empty() && "EnumeratorExecuteManager.PopStop: callers check IsAnyStop first");
  EnumeratorPtr job = std::move(StopQueue().front());
  StopQueue().pop();
  return job;
}

bool EnumeratorExecuteManager::IsAnyStop() { return !StopQueue().empty(); }

void EnumeratorExecuteManager::Clear() {
  // Drops waiting entries only; jobs already started are not stopped.
  Queue() = {};
  StopQueue() = {};
}

}  // namespace MeshCutter::Demo
