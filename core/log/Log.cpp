/*
 * Sends log lines to stderr and to registered sinks, or parks them in a per-thread hold.
 * Log::Write first looks for a LogHold on the calling thread and, if there is one, stores the line
 * there; otherwise it takes the global lock and passes the line to the outputs. LogCapture is a
 * sink with its own mutex, and LogHold::WriteAll sends held lines back through Log::Write.
 */
#include "core/log/Log.h"

#include <cstdio>
#include <map>
#include <utility>

namespace core {

namespace {

struct LogState {
  std::mutex mutex;
  std::map<int, Log::Sink> sinks;
  int nextToken = 1;
  bool stderrEnabled = true;
};

LogState& State() {
  // Built on first use, so logging from static initialisers elsewhere finds it ready.
  static LogState state;
  return state;
}

// Innermost hold of this thread; outer_ links it to the ones around it.
thread_local LogHold* heldHere = nullptr;

}  // namespace

LogHold::LogHold() : outer_(heldHere) { heldHere = this; }

// Restores the pointer saved by the constructor, so holds must end in reverse order and on the
// thread that made them.
LogHold::~LogHold() { heldHere = outer_; }

std::vector<LogHold::Line> LogHold::Take() { return std::exchange(lines_, {}); }

void LogHold::WriteAll(const std::vector<Line>& lines) {
  for (const Line& line : lines) Log::Write(line.level, line.text);
}

std::string_view Log::LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "info";
}

void Log::Write(LogLevel level, std::string_view message) {
  if (heldHere) {
    heldHere->lines_.push_back({level, std::string(message)});
    return;
  }
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.stderrEnabled) {
    const std::string_view name = level == LogLevel::Info ? std::string_view{} : LevelName(level);
    if (name.empty())
      std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    else
      std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(name.size()), name.data(),
                   static_cast<int>(message.size()), message.data());
  }
  // Sinks run in token order with the lock held, and the mutex is not recursive: a sink must not
  // add or remove sinks, or write a line that is not held.
  for (auto& [token, sink] : s.sinks) sink(level, message);
}

int Log::AddSink(Sink sink) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  const int token = s.nextToken++;
  s.sinks.emplace(token, std::move(sink));
  return token;
}

void Log::RemoveSink(int token) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.sinks.erase(token);
}

void Log::SetStderrEnabled(bool enabled) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.stderrEnabled = enabled;
}

bool Log::StderrEnabled() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  return s.stderrEnabled;
}

// The sink captures this; mutex_ and lines_ are declared before token_, so they exist before the
// first line can arrive.
LogCapture::LogCapture()
    : token_(Log::AddSink([this](LogLevel level, std::string_view text) {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, std::string(text)});
      })) {}

// Waits for the log's lock, so no sink call is still using the members when they are destroyed.
LogCapture::~LogCapture() { Log::RemoveSink(token_); }

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::Texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const Line& l : lines_) out.push_back(l.text);
  return out;
}

bool LogCapture::Contains(std::string_view text) const { return IndexOf(text) >= 0; }

int LogCapture::Count(std::string_view text) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const Line& l : lines_) n += l.text == text ? 1 : 0;
  return n;
}

int LogCapture::IndexOf(std::string_view text, int from) const {
  std::lock_guard lock(mutex_);
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines_.size(); ++i)
    if (lines_[i].text == text) return static_cast<int>(i);
  return -1;
}

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace core
