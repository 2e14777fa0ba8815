/*
 * Runs mesh cuts on a pool of threads and reports each result on the thread that produced it. A
 * request goes from EnqueueTask through the queue to ThreadRun, then CutProc cuts it and Report
 * raises the matching event. The queue lock guards the waiting requests, and the report lock lets
 * one handler call run at a time. Once _stopping is set, nothing more is queued or reported, and
 * threadStop joins the threads.
 */
#include "cutting/CutWorker.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/log/Log.h"

namespace MeshCutter {
namespace {

// hardware_concurrency may return 0 when the count is unknown; the maximum with 1 keeps the
// default pool from having no thread to serve its queue.
int ProcessorCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void LogCutError(std::string_view description) {
  core::Log::Error(std::string("Error occuered in cutting. ") + std::string(description));
}

}  // namespace

CutWorker::CutWorker() : CutWorker(ProcessorCount()) {}

CutWorker::CutWorker(int threadNum) {
  if (threadNum < 0) throw std::invalid_argument("CutWorker: negative thread count");
  thread_count = threadNum;
  SetupThread(threadNum);
}

CutWorker::~CutWorker() { threadStop(); }

void CutWorker::SetupThread(int threadNum) {
  _threadpool.reserve(static_cast<size_t>(threadNum));
  try {
    for (int i = 0; i < threadNum; ++i) {
      std::thread& t = _threadpool.emplace_back([this] { ThreadRun(); });
      // Thread names hold 15 characters; from index 10 on the last digit is cut.
      const std::string name = "Cutting thread" + std::to_string(i);
      pthread_setname_np(t.native_handle(), name.substr(0, 15).c_str());
    }
  } catch (...) {
    // A constructor that throws runs no destructor, and destroying a joinable std::thread
    // terminates the process, so the threads already started are joined first.
    threadStop();
    throw;
  }
}

void CutWorker::Cut(std::unique_ptr<CutterInfo> info) { EnqueueTask(std::move(info)); }

void CutWorker::EnqueueTask(std::unique_ptr<CutterInfo> info) {
  if (!info) return;
  {
    std::lock_guard lock(_queueLock);
    if (_stopping) return;
    _taskQueue.push_back(
        CutTask{[this](std::unique_ptr<CutterInfo> args) { CutProc(std::move(args)); }, std::move(info)});
  }
  _putNotification.Set();
}

void CutWorker::ThreadRun() {
  for (;;) {
    std::optional<CutTask> task;
    {
      std::lock_guard lock(_queueLock);
      if (_stopping) return;
      if (!_taskQueue.empty()) {
        task.emplace(std::move(_taskQueue.front()));
        _taskQueue.pop_front();
      }
    }
    if (!task) {
      // Checked before waiting, so a task queued while this thread was busy
      // is taken at once; a Set nobody waited for stays set.
      if (!_putNotification.Wait()) return;
      continue;
    }
    task->Callback(std::move(task->Args));
  }
}

void CutWorker::CutProc(std::unique_ptr<CutterInfo> info) {
  if (!info) return;
  try {
    // Failure is assumed until the cut yields meshes, so an exception and an empty result take the
    // same route.
    ReportEvent* outcome = &OnFailed;
    {
      std::optional<core::LogHold> hold;
      if (_holdLog) hold.emplace();
      try {
        info->CutterMeshes =
            _meshCut.Cut(info->CutterObject, info->CutterPlane, info->CapMode, nullptr, &info->CapReport);
        if (info->CutterMeshes) outcome = &OnCutted;
      } catch (const std::exception& e) {
        LogCutError(e.what());
      } catch (...) {
        LogCutError("unknown error");
      }
      // Taken before the report, because a handler may move the request away.
      if (hold) info->WorkerLog = hold->Take();
    }
    try {
      Report(*outcome, info);
    } catch (const std::exception& e) {
      // A throwing OnFailed handler is not called again; the outer catch logs it. After a throwing
      // OnCutted handler the request is reported once more as failed, with an empty pointer if
      // that handler had taken it.
      if (outcome == &OnFailed) throw;
      LogCutError(e.what());
      Report(OnFailed, info);
    }
  } catch (const std::exception& e) {
    // A failing OnFailed handler must not take the thread down.
    LogCutError(e.what());
  } catch (...) {
    LogCutError("unknown error");
  }
}

void CutWorker::Report(ReportEvent& event, std::unique_ptr<CutterInfo>& info) {
  std::lock_guard lock(_reportLock);
  if (_stopping) return;
  event.Raise(info);
}

void CutWorker::threadStop() {
  assert(std::none_of(_threadpool.begin(), _threadpool.end(),
                      [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); }) &&
         "CutWorker: threadStop called from a worker thread");
  {
    // Dropped requests die here, outside the lock.
    std::deque<CutTask> dropped;
    std::lock_guard lock(_queueLock);
    // Set under the queue lock, so EnqueueTask either pushes before the swap or sees the flag.
    _stopping = true;
    dropped.swap(_taskQueue);
  }
  _putNotification.Cancel();
  { std::lock_guard wait(_reportLock); }
  for (std::thread& t : _threadpool)
    if (t.joinable()) t.join();
}

}  // namespace MeshCutter
