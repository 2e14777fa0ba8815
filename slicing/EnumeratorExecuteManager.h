#pragma once

#include <memory>
#include <queue>

#include "core/engine/Component.h"
#include "core/engine/Job.h"
#include "core/engine/Object.h"

namespace MeshCutter::Demo {

class EnumeratorExecuteUpdater;

/// A step-wise job handed to the execution queue. Shared, so that whoever
/// pushed it can later ask for this very job to be stopped (PushStop), also
/// before it has started.
class Enumerator {
 public:
  explicit Enumerator(core::Job job) : _job(std::move(job)) {}
  Enumerator(const Enumerator&) = delete;
  Enumerator& operator=(const Enumerator&) = delete;

  /// An updater has started it (its first step has run).
  bool Started() const { return _started; }

 private:
  friend class EnumeratorExecuteUpdater;
  core::Job _job;  // moved into the engine's runner when started
  core::JobHandle _handle;
  core::Ref<core::Component> _runner;  // the updater that started it
  bool _started = false;
};
using EnumeratorPtr = std::shared_ptr<Enumerator>;

/// A global place for plain objects to hand step-wise jobs to: two static
/// first-in-first-out queues, one of jobs to start and one of jobs to stop,
/// drained once per frame by the EnumeratorExecuteUpdater, which runs the
/// started jobs across scene loads. Main thread only; the queues are not
/// locked. They live for the whole process; Engine::Reset empties them.
class EnumeratorExecuteManager {
 public:
  /// Jobs waiting to be started (created empty on first use).
  static std::queue<EnumeratorPtr>& Queue();
  /// Jobs waiting to be stopped (created empty on first use).
  static std::queue<EnumeratorPtr>& StopQueue();

  /// Makes sure the updater exists (creating it when needed), then queues
  /// `job` to be started in the updater's next drain. A null job throws
  /// std::invalid_argument.
  static void Push(EnumeratorPtr job);
  /// Wraps `job` and pushes it; returns the handle that PushStop takes.
  static EnumeratorPtr Push(core::Job job);
  /// Oldest job of the start queue, which must not be empty (IsAny).
  static EnumeratorPtr Pop();
  static bool IsAny();

  /// Queues `job` to be stopped in the updater's next drain. Does not create
  /// the updater: the request waits until one drains the queue. A null job
  /// throws std::invalid_argument.
  static void PushStop(EnumeratorPtr job);
  /// Oldest job of the stop queue, which must not be empty (IsAnyStop).
  static EnumeratorPtr PopStop();
  static bool IsAnyStop();

  /// Drops every waiting job of both queues (Engine::Reset does this).
  static void Clear();
};

}  // namespace MeshCutter::Demo
