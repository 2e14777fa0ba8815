#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/engine/Event.h"
#include "cutting/AutoResetSignal.h"
#include "cutting/CutterInfo.h"
#include "cutting/MeshCut.h"

namespace MeshCutter {

/// Runs cuts off the main thread: a pool of threads named "Cutting thread" +
/// index, a first-in-first-out queue under a lock and an auto-reset signal
/// set once per queued request.
///
/// Each request is sliced and capped by MeshCut and reported on the worker
/// thread that ran it: OnCutted when the cut produced pieces (stored in
/// CutterMeshes), OnFailed when it produced none or raised an error (logged
/// at error level as "Error occuered in cutting. " + the error's text; the
/// spelling is the one logs are matched by: keep it). A
/// handler that keeps the request moves it out of the std::unique_ptr it is
/// given; what is left is destroyed on the worker thread. A handler finds an
/// empty pointer when an earlier one took it. Subscribe before the first Cut.
class CutWorker {
 public:
  using ReportEvent = core::Event<std::unique_ptr<CutterInfo>&>;

  ReportEvent OnCutted;
  ReportEvent OnFailed;
  /// Number of worker threads.
  int thread_count = 0;

  /// One thread per processor the system reports (at least one).
  CutWorker();
  /// `threadNum` threads; 0 starts none (requests then wait forever); a
  /// negative count throws std::invalid_argument.
  explicit CutWorker(int threadNum);
  /// Stops the threads (threadStop).
  ~CutWorker();
  CutWorker(const CutWorker&) = delete;
  CutWorker& operator=(const CutWorker&) = delete;

  /// Queues one request and returns at once. A null request, or one queued
  /// after threadStop, is dropped without any event.
  void Cut(std::unique_ptr<CutterInfo> info);

  /// With `hold` set, the lines a cut logs on the worker thread (the
  /// slicer's, the error line) go into the request's WorkerLog instead of
  /// the log. Set it before the first Cut.
  void SetHoldLog(bool hold) { _holdLog = hold; }

  /// Stops all threads, in index order, and joins them. Requests still queued
  /// are dropped; a cut in progress finishes but reports nothing, and a report
  /// already being raised completes before this returns. No event is raised
  /// after it returns. Call it from the owning thread, not from a handler.
  void threadStop();

 private:
  void SetupThread(int threadNum);
  void EnqueueTask(std::unique_ptr<CutterInfo> info);
  void CutProc(std::unique_ptr<CutterInfo> info);
  void ThreadRun();
  void Report(ReportEvent& event, std::unique_ptr<CutterInfo>& info);

  AutoResetSignal _putNotification;
  std::mutex _queueLock;
  std::deque<CutTask> _taskQueue;
  std::vector<std::thread> _threadpool;
  MeshCut _meshCut;
  // Held while a report is raised, so that threadStop can wait out one in
  // progress; no new one starts once _stopping is set.
  std::mutex _reportLock;
  std::atomic<bool> _stopping{false};
  std::atomic<bool> _holdLog{false};
};

}  // namespace MeshCutter
