#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class LogLevel { Info, Warning, Error };

/// The engine's debug log. Thread-safe: any thread may write; sinks are called
/// under the log's lock, one line at a time, in the order lines were written.
class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;

  static void Info(std::string_view message) { Write(LogLevel::Info, message); }
  static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
  static void Error(std::string_view message) { Write(LogLevel::Error, message); }
  static void Write(LogLevel level, std::string_view message);

  /// Adds a sink; returns a token for RemoveSink. The stderr sink is installed
  /// at start-up and can be removed with SetStderrEnabled(false).
  static int AddSink(Sink sink);
  static void RemoveSink(int token);
  static void SetStderrEnabled(bool enabled);
  static bool StderrEnabled();

  /// "info", "warning" or "error".
  static std::string_view LevelName(LogLevel level);
};

/// Sets the stderr sink for its lifetime and restores the previous state, so
/// a failed assertion or an exception cannot leave the log silenced.
class ScopedStderrLog {
 public:
  explicit ScopedStderrLog(bool enabled) : previous_(Log::StderrEnabled()) { Log::SetStderrEnabled(enabled); }
  ~ScopedStderrLog() { Log::SetStderrEnabled(previous_); }
  ScopedStderrLog(const ScopedStderrLog&) = delete;
  ScopedStderrLog& operator=(const ScopedStderrLog&) = delete;

 private:
  bool previous_;
};

/// While it lives, the lines written on the thread that made it are held here
/// instead of reaching the log, so that another thread can write them later
/// at a place of its choosing (a worker's lines where its result is taken up).
/// Holds nest: the innermost one takes the lines. Lines of other threads are
/// not affected.
class LogHold {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };

  LogHold();
  ~LogHold();
  LogHold(const LogHold&) = delete;
  LogHold& operator=(const LogHold&) = delete;

  /// The lines held so far, leaving none.
  std::vector<Line> Take();
  /// Writes `lines` to the log, in order.
  static void WriteAll(const std::vector<Line>& lines);

 private:
  friend class Log;
  std::vector<Line> lines_;
  LogHold* outer_;
};

/// Collects every line written while it lives (tests read them back).
class LogCapture {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const;
  /// Texts only, in order.
  std::vector<std::string> Texts() const;
  /// True if some line equals `text` exactly.
  bool Contains(std::string_view text) const;
  /// Number of lines equal to `text`.
  int Count(std::string_view text) const;
  /// Index of the first line equal to `text` at or after `from`, or -1.
  int IndexOf(std::string_view text, int from = 0) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  int token_;
};

}  // namespace core
