#pragma once

#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <string>

namespace core::detail {

/// The one SQLite connection behind Prefs; Analytics stores its events in the
/// same database through Run. Every call takes the lock, so any thread may use
/// it (the game uses it from the main thread only).
class PrefsDatabase {
 public:
  static PrefsDatabase& Instance();

  /// Opens `path` (":memory:" for a private in-memory store), closing the
  /// previous connection. Creates the file's directory when it is missing and
  /// `createDirectory` says so. When the file cannot be used (not a database,
  /// damaged, another program's, locked, unwritable, written by a newer
  /// version, in a missing directory) logs one error line, leaves the file
  /// untouched and opens a fresh in-memory store instead; returns false then.
  bool Open(const std::string& path, bool createDirectory);
  void Close();

  /// The file in use, or ":memory:".
  std::string Path();
  bool InMemory();

  /// Runs `work` with the connection under the lock; a store never opened is
  /// opened in memory first. When `work` throws sqlite::Error on a file store,
  /// logs one error line, moves to memory (copying the file's contents when it
  /// can still be read and is not damaged) and runs `work` once more there. Other exceptions and
  /// in-memory failures propagate. `work` must not call Run again.
  void Run(const std::function<void(sqlite3*)>& work);

 private:
  PrefsDatabase() = default;
  ~PrefsDatabase();

  void CloseLocked();
  void OpenMemoryLocked();

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string path_;
  bool memory_ = true;
};

}  // namespace core::detail
