#pragma once

#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
  /// opened in memory first. When `work` throws sqlite::Error on a file store
  /// (after waiting out a lock for BusyTimeoutMs), logs one error line naming
  /// what was not saved, moves to memory (copying the file's contents when it
  /// can still be read and is not damaged) and runs `work` once more there.
  /// Other exceptions and in-memory failures propagate. `work` must not call
  /// Run again. `change` names what `work` writes (a key, an event), empty for
  /// reads: what a run changes after it left its file is listed when the store
  /// is closed, so nothing is lost without a word.
  void Run(const std::function<void(sqlite3*)>& work, std::string_view change = {});

  /// How long a statement waits for another connection's lock (another run on
  /// the same file) before the store gives the file up. Default
  /// kBusyTimeoutMs; applies to the open connection and later ones.
  void SetBusyTimeoutMs(int ms);
  int BusyTimeoutMs();
  static constexpr int kBusyTimeoutMs = 5000;

 private:
  PrefsDatabase() = default;
  ~PrefsDatabase();

  void CloseLocked();
  void OpenMemoryLocked();
  void NoteUnsavedLocked(std::string_view change);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string path_;
  bool memory_ = true;
  int busyTimeoutMs_ = kBusyTimeoutMs;
  std::string leftFile_;              // the file this run gave up mid-run, if any
  std::vector<std::string> unsaved_;  // what changed since, in first-change order
};

}  // namespace core::detail
