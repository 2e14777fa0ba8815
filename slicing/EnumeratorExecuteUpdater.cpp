#include "slicing/EnumeratorExecuteUpdater.h"

#include "core/engine/Engine.h"

namespace MeshCutter::Demo {

void EnumeratorExecuteUpdater::Stop(const EnumeratorPtr& job) {
  if (!job || !job->_started || job->_runner.TryGet() != this) return;
  StopJob(job->_handle);
}

void EnumeratorExecuteUpdater::Run(const EnumeratorPtr& job) {
  if (!job || job->_started) return;  // pushed twice: it runs once
  job->_started = true;
  job->_runner = this;
  job->_handle = StartJob(std::move(job->_job));
}

void EnumeratorExecuteUpdater::Update() {
  // A duplicate still waiting for its removal would take jobs and drop them
  // with itself at the end of the frame.
  if (!IsInstance()) return;
  while (EnumeratorExecuteManager::IsAny()) Run(EnumeratorExecuteManager::Pop());
  while (EnumeratorExecuteManager::IsAnyStop()) Stop(EnumeratorExecuteManager::PopStop());
}

}  // namespace MeshCutter::Demo
