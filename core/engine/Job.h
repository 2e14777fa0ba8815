#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace core {

/// What a suspended job waits for before its next step.
enum class JobWait { NextFrame, Seconds, EndOfFrame, Inner };

/// A step-wise job: a C++20 coroutine returning Job. Inside it:
///   co_await NextFrame{};          // resume in the next frame's job step
///   co_await WaitForSeconds{t};    // after t seconds of game time
///   co_await EndOfFrame{};         // at the end of this frame
///   co_await OtherJob();           // the inner job runs to its end first
/// Start it with Component::StartJob (or Engine::StartJob); the first step runs at once.
class Job {
 public:
  struct promise_type {
    // A user-declared constructor keeps g++ 12 from initialising the promise
    // from the coroutine's arguments.
    promise_type() {}
    Job get_return_object() { return Job(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        auto parent = h.promise().parent;
        if (parent) {
          parent.promise().child = nullptr;
          return parent;  // the outer job goes on from its co_await
        }
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    JobWait wait = JobWait::NextFrame;
    double resumeAt = 0.0;  // game time, for Seconds
    int waitFrame = 0;      // frame in which the wait began
    std::coroutine_handle<promise_type> parent;
    std::coroutine_handle<promise_type> child;
    std::exception_ptr error;
  };
  using Handle = std::coroutine_handle<promise_type>;

  Job() = default;
  explicit Job(Handle h) : handle_(h) {}
  Job(Job&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
  Job& operator=(Job&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, nullptr);
    }
    return *this;
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    if (handle_) handle_.destroy();
  }

  bool Done() const { return !handle_ || handle_.done(); }
  Handle GetHandle() const { return handle_; }

  // Awaiting a job from another job: it starts at once and runs to its end.
  bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  std::coroutine_handle<> await_suspend(Handle outer) noexcept {
    outer.promise().wait = JobWait::Inner;
    outer.promise().child = handle_;
    handle_.promise().parent = outer;
    return handle_;
  }
  void await_resume() {
    if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
  }

 private:
  Handle handle_;
};

/// Resume in the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Job::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

/// Resume once this much game time (scaled) has passed.
struct WaitForSeconds {
  float seconds = 0.0f;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Job::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

/// Resume at the end of the current frame.
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Job::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

/// Identifies a started job for StopJob; 0 is "no job".
struct JobHandle {
  int id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const JobHandle&) const = default;
};

}  // namespace core
